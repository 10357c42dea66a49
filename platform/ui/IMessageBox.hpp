// Modal message boxes. show() returns when the user has answered.
//
// Severities and the styles they stand for:
//   information -> informationIcon | okButton
//   warning     -> warningIcon | enterCancelButton (Enter is the default)
//   error       -> errorIcon | okCancelButton
//   critical    -> errorIcon | okButton
// every one modal to the application and moveable.
#pragma once

#include "ui/IResourceLibrary.hpp"

#include <string>

class IWindow;

class IMessageBox {
public:
    using Style = unsigned long;
    // Buttons: one value in the low 4 bits.
    static constexpr Style okButton = 0x0000;
    static constexpr Style okCancelButton = 0x0001;
    static constexpr Style cancelButton = 0x0006;
    static constexpr Style enterButton = 0x0007;
    static constexpr Style enterCancelButton = 0x0008;
    // Icons: one value in bits 4 to 6.
    static constexpr Style noIcon = 0x0000;
    static constexpr Style queryIcon = 0x0010;
    static constexpr Style warningIcon = 0x0020;
    static constexpr Style informationIcon = 0x0030;
    static constexpr Style errorIcon = 0x0040;
    // Modality and the rest.
    static constexpr Style applicationModal = 0x0800;
    static constexpr Style systemModal = 0x1000;
    static constexpr Style helpButton = 0x2000;
    static constexpr Style moveable = 0x4000;

    enum Severity { information = 0, warning = 1, error = 2, critical = 3 };
    // retry answers the button added with setRetryButton; ready a box shown
    // with showUntilReadable whose descriptor became readable.
    enum Response { unknown = 0, ok = 1, cancel = 2, retry = 4, enter = 9, ready = 10 };

    static Style styleFor(Severity severity);

    // owner nullptr or the desktop: the box belongs to no window.
    explicit IMessageBox(IWindow* owner);
    ~IMessageBox();

    IMessageBox& setTitle(const char* title);
    IMessageBox& setTitle(const IResourceId& title);
    const std::string& title() const { return title_; }

    // One more button, after those of the style, that answers retry; label is
    // its text (UTF-8, "" takes it away again). The style's first button stays
    // the default, and closing the box answers what it answered before.
    IMessageBox& setRetryButton(const char* label);
    const std::string& retryButton() const { return retry_; }

    // Texts are UTF-8 (invalid bytes show as U+FFFD). Closing the box without
    // a button answers cancel when the box has a Cancel button, else its only
    // button.
    Response show(const char* text, Style style, unsigned long helpId = 0);
    Response show(const char* text, Severity severity, unsigned long helpId = 0);
    Response show(const IResourceId& text, Style style, unsigned long helpId = 0);
    // Shows the box until the user answers or the descriptor fd becomes
    // readable (then it closes by itself and answers ready), for a wait that
    // the user may stop. The window keeps repainting meanwhile; fd stays open.
    Response showUntilReadable(const char* text, Style style, int fd);

private:
    Response showBox(const char* text, Style style, unsigned long helpId, int fd);

    IWindow* owner_;
    std::string title_;
    std::string retry_;
};
