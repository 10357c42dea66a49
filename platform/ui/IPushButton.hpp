// Push buttons: a click sends kMsgCommand with the button's id (source
// kCmdSrcPushButton) to the button's owner.
#pragma once

#include "ui/IButton.hpp"

class IPushButton : public IButton {
public:
    // The panel's default button: Enter in the panel presses it.
    static constexpr Style defaultButton = 0x0400;
    static Style defaultStyle() { return visible; }

    IPushButton(unsigned long id, IWindow* parent, IWindow* owner,
                const IRectangle& initial = IRectangle(), Style style = defaultStyle());
    ~IPushButton() override;

    bool isDefault() const;
    IPushButton& enableDefault(Boolean enable = true);
};
