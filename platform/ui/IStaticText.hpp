// Static texts. The horizontal alignment is left unless center or right is
// given (center wins over right); the vertical one top unless vertCenter or
// bottom is given.
#pragma once

#include "ui/IColor.hpp"
#include "ui/IControl.hpp"
#include "ui/IResourceLibrary.hpp"

#include <string>

class IStaticText : public IControl {
public:
    static constexpr Style left = 0;
    static constexpr Style top = 0;
    static constexpr Style center = 0x0100;
    static constexpr Style right = 0x0200;
    static constexpr Style vertCenter = 0x0400;
    static constexpr Style bottom = 0x0800;
    static constexpr Style wordBreak = 0x1000;
    static constexpr Style fillBackground = 0x2000;
    // Visible, background filled, text at the top left.
    static Style defaultStyle() { return visible | fillBackground | left | top; }

    enum Alignment {
        topLeft,
        topCenter,
        topRight,
        centerLeft,
        centerCenter,
        centerRight,
        bottomLeft,
        bottomCenter,
        bottomRight
    };

    IStaticText(unsigned long id, IWindow* parent, IWindow* owner,
                const IRectangle& initial = IRectangle(), Style style = defaultStyle());
    ~IStaticText() override;

    IStaticText& setText(const char* text);
    IStaticText& setText(const IResourceId& text);
    std::string text() const;
    Alignment alignment() const;
};
