/*
 * Shrinks a laid-out panel along both axes. One AxisFit for each axis settles how much every span
 * gives up and then maps designed coordinates to fitted ones; FittedControls sends the four edges
 * of each remembered rectangle through those two maps.
 */
#include "PanelFit.hpp"

#include "ui/IWindow.hpp"

#include <algorithm>

AxisFit::AxisFit(std::span<const FitSpan> spans, long cut) {
    long spare = 0;
    for (const FitSpan& s : spans) {
        spare += std::max(0L, s.to - s.from - s.least);
    }
    const long give = std::clamp(cut, 0L, spare);
    long given = 0;
    for (std::size_t i = 0; i < spans.size(); ++i) {
        const long own = std::max(0L, spans[i].to - spans[i].from - spans[i].least);
        // Shares rounded down; the last span takes what rounding left over,
        // which its own spare always covers.
        long by = spare > 0 ? give * own / spare : 0;
        // With a cut of 10 and three spans that can each spare 5, the first two get 10 * 5 / 15 =
        // 3 and the last gets 10 - 6 = 4.
        if (i + 1 == spans.size()) {
            by = std::min(own, give - given);
        }
        given += by;
        shrinks_.push_back({spans[i], by});
    }
}

// Testing the span's end first means a span of zero length never reaches the division.
long AxisFit::operator()(long v) const {
    long moved = 0;
    for (const Shrink& s : shrinks_) {
        if (v >= s.span.to) {
            moved += s.by;
        } else if (v > s.span.from) {
            // Inside the span: its part of the shrink, in proportion.
            moved += (v - s.span.from) * s.by / (s.span.to - s.span.from);
        }
    }
    return v - moved;
}

void FittedControls::fit(std::span<IWindow* const> windows, const AxisFit& across,
                         const AxisFit& up) {
    if (designed_.empty()) {
        for (const IWindow* w : windows) {
            designed_.push_back(w->rect());
        }
    }
    for (std::size_t i = 0; i < windows.size() && i < designed_.size(); ++i) {
        const IRectangle& r = designed_[i];
        windows[i]->moveSizeTo(
            IRectangle(across(r.left()), up(r.bottom()), across(r.right()), up(r.top())));
    }
}
