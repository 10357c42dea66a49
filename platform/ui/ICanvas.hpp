// A plain container window for child controls. Its own mouse moves reach its
// handlers as kMsgMouseMove; Enter pressed in it presses its default push
// button.
#pragma once

#include "ui/IColor.hpp"
#include "ui/IWindow.hpp"

class ICanvas : public IWindow {
public:
    static Style defaultStyle() { return visible; }
    enum ColorArea { background };

    ICanvas(unsigned long id, IWindow* parent, IWindow* owner,
            const IRectangle& initial = IRectangle(), Style style = defaultStyle());
    ~ICanvas() override;

    // Under a dark desktop scheme a colour is shown moved onto the scheme's
    // palette (a background becomes its window colour); a colour of the
    // scheme itself (IGUIColor) is shown as it is.
    ICanvas& setColor(ColorArea area, const IColor& color);
    ICanvas& setColor(ColorArea area, const IGUIColor& color);
    IColor color(ColorArea area) const;
};
