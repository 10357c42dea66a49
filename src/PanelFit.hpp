// Fitting a panel laid out in dialog units into less room than its designed
// size, for a screen too small (or too scaled up) to hold it. Where the panel
// fits, nothing changes: the layout stays exactly the designed one. Where it
// does not, chosen spans of each axis give up length, each in proportion to
// what it can spare above the least length it keeps; whatever lies beyond a
// span moves with it. So labels and buttons keep their size and their
// distances, and only the controls that cover a span (the lists, the entry
// field) become smaller.
#pragma once

#include "ui/IRectangle.hpp"

#include <span>
#include <vector>

class IWindow;

// A span of one axis in pixels of the designed layout: the stretch from
// `from` to `to` may shrink down to `least`.
struct FitSpan {
    long from;
    long to;
    long least;
};

// One axis of a fitted layout: where each coordinate of the designed layout
// goes once the spans have given up `cut` pixels between them (no more than
// they can spare: the rest of the cut is not made).
class AxisFit {
public:
    AxisFit(std::span<const FitSpan> spans, long cut);
    long operator()(long v) const;

private:
    struct Shrink {
        FitSpan span;
        long by;
    };
    std::vector<Shrink> shrinks_; // in order along the axis
};

// A panel's controls in the designed layout, taken at their first fit, so
// that every fit starts from that layout: a panel fitted a second time (once
// the window manager's real decoration is known) does not shrink again what
// the first fit shrank.
class FittedControls {
public:
    // Moves and sizes each window from its rectangle in the designed layout
    // to its place in the fitted one; the same windows, in the same order,
    // each time.
    void fit(std::span<IWindow* const> windows, const AxisFit& across, const AxisFit& up);

private:
    std::vector<IRectangle> designed_;
};
