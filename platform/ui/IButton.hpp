// Buttons. In texts, "~" marks the mnemonic letter that follows it ("~~" is a
// tilde); Alt with that letter presses the button unless the frame's
// accelerator table or its menu bar takes the key first.
#pragma once

#include "ui/IColor.hpp"
#include "ui/IControl.hpp"
#include "ui/IResourceLibrary.hpp"

#include <optional>
#include <string>

class IButton : public IControl {
public:
    enum ColorArea { foreground, background, border, disabledForeground };

    ~IButton() override;

    // Texts given as const char* are UTF-8 (invalid bytes show as U+FFFD);
    // resource strings are code page 850.
    IButton& setText(const char* text);
    IButton& setText(const IResourceId& text);
    // The text as given (UTF-8), mnemonic marks included.
    std::string text() const;

    IButton& setColor(ColorArea area, const IColor& color);
    // The colour set for the area, if one was set.
    std::optional<IColor> color(ColorArea area) const;

    // Presses the button as a click would: its owner receives the command.
    IButton& click();

protected:
    IButton();
};
