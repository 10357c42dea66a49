// Busiest and Largest: the process that uses the most CPU or the most
// memory of its own, selected in one key; the same key again goes on to the
// next one down. The ranking is a pure function of the table; the flow that
// measures first when no recent CPU shares exist is HeaviestPick.
#pragma once

#include "ui/IHandler.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class IWindow;
class PI_Object;

enum class Heaviness {
    busiest, // the highest CPU share between the last two snapshots
    largest, // the most private memory
};

// The table's processes ranked by `by`, heaviest first, as table indexes:
// each process once (the first line of one listed twice), ties in table
// order; this program's own process and those whose figure is not known are
// not ranked.
std::vector<int> HeaviestOrder(const PI_Object& table, Heaviness by);

// The entry to select: the one after `previous` (the entry the same command
// selected last, -1 for none) in `order` when it is ranked, wrapping to the
// heaviest after the last; else the heaviest; -1 when nothing is ranked.
int NextHeaviest(const PI_Object& table, const std::vector<int>& order, int previous);

// The CPU shares of the table's last two snapshots say what is busy now: the
// last refresh was at most this long ago...
inline constexpr double kRecentRefreshSeconds = 2.5;
// ...and the two snapshots were taken this far apart, or closer.
inline constexpr double kLongestRecentInterval = 3.0;
// How long Busiest measures when they do not.
inline constexpr unsigned long kMeasureMs = 1000;

// The Busiest and Largest commands of the process panel. Busiest without a
// recent interval takes a snapshot, waits kMeasureMs on a timer of the
// window (the window keeps painting and taking keys) and takes another.
// Pressed again while its last pick is still selected, a command goes on to
// the next one down by the same figures, without measuring again.
class HeaviestPick : public IHandler {
public:
    // What the pick needs of the panel.
    struct Panel {
        std::function<bool()> refresh;        // a new snapshot into the lists; false: cancelled
        std::function<long()> selection;      // the selected line, -1 for none
        std::function<void(int)> select;      // selects a line as a click would
        std::function<void(const char*)> say; // adds a line to the details list
        std::function<void(const char* title, const std::string&)> tell; // a notice box
    };
    // Timer id on `window`: the command's own number, so that no other
    // timer of the panel is taken for it.
    static constexpr unsigned long kTimerId = 5010;

    HeaviestPick(IWindow& window, PI_Object& table, Panel panel);
    ~HeaviestPick() override;

    void pick(Heaviness by);
    bool measuring() const { return measuring_; }
    Boolean dispatchHandlerEvent(IEvent& event) override;

private:
    void choose(Heaviness by, int previous);
    bool recentShares() const;
    int previousPick(Heaviness by) const;

    IWindow& window_;
    PI_Object& table_;
    Panel panel_;
    bool measuring_ = false;
    // The process the last pick selected.
    struct Picked {
        Heaviness by;
        std::uint32_t pid;
        std::uint64_t startTime;
    };
    std::optional<Picked> last_;
};
