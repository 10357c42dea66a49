// The base of controls: windows that report to their owner.
#pragma once

#include "ui/IFont.hpp"
#include "ui/IWindow.hpp"

class IStaticText;

class IControl : public IWindow {
public:
    // Tab moves the focus between the tab stops of a window in creation order.
    static constexpr Style tabStop = 0x00020000UL;
    static constexpr Style group = 0x00010000UL;

    ~IControl() override;

    IControl& enableTabStop(Boolean enable = true);
    IControl& disableTabStop() { return enableTabStop(false); }
    bool isTabStop() const;

    // Names the control after its label for screen readers: the label's text
    // without "~" marks and without a trailing ":" and blanks ("Processes :"
    // names it "Processes").
    IControl& setLabel(const IStaticText& label);

    // The control keeps its own copy of the font.
    IControl& setFont(const IFont& font);
    IFont font() const;

protected:
    IControl();
};
