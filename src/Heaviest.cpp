/*
 * Ranks the processes of a table by CPU share or private memory and selects the heaviest, or the
 * next one down while the last pick is still selected. A pick runs HeaviestOrder and NextHeaviest
 * inside choose, which then selects the line. When the CPU shares are too old, pick refreshes,
 * starts a window timer and returns; the timer event refreshes again and chooses. The flag
 * measuring_ marks the time between, and last_ carries the picked process from one pick to the
 * next.
 */
#include "Heaviest.hpp"

#include "Words.hpp"

#include "ProcessInfo.hpp"

#include "ui/IApplication.hpp"
#include "ui/IEvent.hpp"
#include "ui/IThread.hpp"
#include "ui/IWindow.hpp"
#include "ui/WinServices.hpp"

#include <algorithm>
#include <chrono>
#include <set>
#include <utility>

namespace {

// While a box is answered, the second snapshot waits this long and looks again.
constexpr unsigned long kRetryMs = 250;

std::optional<double> figureOf(const PI_Object& table, int i, Heaviness by) {
    if (by == Heaviness::busiest) {
        return table.CpuShare(i);
    }
    const std::optional<std::uint64_t> bytes = table.PrivateBytes(i);
    return bytes ? std::optional<double>(static_cast<double>(*bytes)) : std::nullopt;
}

} // namespace

std::vector<int> HeaviestOrder(const PI_Object& table, Heaviness by) {
    std::vector<std::pair<double, int>> ranked;
    std::set<std::pair<std::uint32_t, std::uint64_t>> seen;
    for (int i = 0; i < table.GetNumber(); ++i) {
        if (table.IsSelf(i)) {
            continue;
        }
        const std::optional<double> figure = figureOf(table, i, by);
        // The figure is tested first, so a line without one does not mark its process as seen, and
        // a later line of it can still be ranked.
        if (figure && seen.emplace(table.ProcId(i), table.ProcStartTime(i)).second) {
            ranked.emplace_back(*figure, i);
        }
    }
    // With shares 5, 9 and 5 at indexes 0, 1 and 2 the order is 1, 0, 2.
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<int> order;
    order.reserve(ranked.size());
    for (const auto& r : ranked) {
        order.push_back(r.second);
    }
    return order;
}

int NextHeaviest(const PI_Object& table, const std::vector<int>& order, int previous) {
    if (order.empty()) {
        return -1;
    }
    if (previous >= 0 && previous < table.GetNumber()) {
        // By the process, not the line: a process listed twice is ranked by
        // its first line.
        const std::uint32_t pid = table.ProcId(previous);
        const std::uint64_t start = table.ProcStartTime(previous);
        // With order {4, 1, 7}, a previous process found at 1 gives 7, and one found at 7 wraps by
        // 3 % 3 to 4.
        for (std::size_t k = 0; k < order.size(); ++k) {
            if (table.ProcId(order[k]) == pid && table.ProcStartTime(order[k]) == start) {
                return order[(k + 1) % order.size()];
            }
        }
    }
    return order.front();
}

HeaviestPick::HeaviestPick(IWindow& window, PI_Object& table, Panel panel)
    : window_(window), table_(table), panel_(std::move(panel)) {
    handleEventsFor(&window_);
}

HeaviestPick::~HeaviestPick() {
    // The window must still exist here, since its timer and its handler entry are both released
    // through it.
    if (measuring_) {
        WinStopTimer(IThread::current().anchorBlock(), window_.handle(), kTimerId);
    }
    stopHandlingEventsFor(&window_);
}

bool HeaviestPick::recentShares() const {
    const std::optional<double> interval = table_.ShareInterval();
    const auto at = table_.RefreshedAt();
    // Both limits are inclusive: an interval of 3.0 seconds refreshed 2.5 seconds ago still
    // counts, one refreshed 2.6 seconds ago does not.
    if (!interval || !at || *interval > kLongestRecentInterval) {
        return false;
    }
    const std::chrono::duration<double> age = std::chrono::steady_clock::now() - *at;
    return age.count() <= kRecentRefreshSeconds;
}

// The selected line when it is the process this command picked last: the
// user goes on down the ranking. Any other selection starts it afresh.
int HeaviestPick::previousPick(Heaviness by) const {
    const long line = panel_.selection();
    if (!last_ || last_->by != by || line < 0 || line >= table_.GetNumber()) {
        return -1;
    }
    const int i = static_cast<int>(line);
    // An id can be given to a new process, so the start time must match too.
    return table_.ProcId(i) == last_->pid && table_.ProcStartTime(i) == last_->startTime ? i : -1;
}

void HeaviestPick::pick(Heaviness by) {
    if (measuring_) {
        return; // the measurement under way ends in the pick
    }
    const int previous = previousPick(by);
    // Private memory is read from the snapshot at hand, so only Busiest can need a measurement.
    if (by == Heaviness::largest || previous >= 0 || recentShares()) {
        choose(by, previous);
        return;
    }
    // The user stopped waiting for another machine's snapshot: no pick.
    if (!panel_.refresh()) {
        return;
    }
    measuring_ = true;
    panel_.say(korv::words::tr("Measuring what each process uses of the CPU over one second..."));
    WinStartTimer(IThread::current().anchorBlock(), window_.handle(), kTimerId, kMeasureMs);
}

Boolean HeaviestPick::dispatchHandlerEvent(IEvent& event) {
    if (event.eventId() != kMsgTimer || event.parameter1().asUnsignedLong() != kTimerId) {
        return false;
    }
    // A tick that arrives after the measurement ended is consumed without a second pick.
    if (!measuring_) {
        WinStopTimer(IThread::current().anchorBlock(), window_.handle(), kTimerId);
        return true;
    }
    // A box open over the window asks about the list as it is now (a Kill
    // being confirmed): the list is not refilled under it.
    if (IApplication::current().inModalLoop()) {
        WinStartTimer(IThread::current().anchorBlock(), window_.handle(), kTimerId, kRetryMs);
        return true;
    }
    WinStopTimer(IThread::current().anchorBlock(), window_.handle(), kTimerId);
    // Cleared before the refresh, so that a cancelled one leaves the command ready for a new
    // press.
    measuring_ = false;
    if (panel_.refresh()) {
        choose(Heaviness::busiest, -1);
    }
    return true;
}

void HeaviestPick::choose(Heaviness by, int previous) {
    const std::vector<int> order = HeaviestOrder(table_, by);
    const int next = NextHeaviest(table_, order, previous);
    if (next < 0) {
        last_.reset();
        if (by == Heaviness::busiest) {
            panel_.tell(korv::words::tr("KORVELIN - Busiest"),
                        korv::words::tr("The CPU share of no process is known: it is measured "
                                        "between two refreshes."));
        } else {
            panel_.tell(korv::words::tr("KORVELIN - Largest"),
                        korv::words::tr("The private memory of no process is known."));
        }
        return;
    }
    // Kept by id and start time, not by index, because a refresh can move the process to another
    // line.
    last_ = Picked{by, table_.ProcId(next), table_.ProcStartTime(next)};
    panel_.select(next);
}
