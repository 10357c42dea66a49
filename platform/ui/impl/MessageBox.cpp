/*
 * Asks the user something in a modal box and returns which button answered. The show forms and
 * showUntilReadable all end in showBox, which gives the request to an installed answerer or else
 * builds a QMessageBox and runs an event loop until the box finishes or a watched descriptor
 * becomes readable. The answerer is shared by all boxes, while owner, title and retry label belong
 * to one IMessageBox and carry over from one call to the next.
 */
#include "Internal.hpp"
#include "ui/IMessageBox.hpp"

#include <QMessageBox>

#include <QPushButton>
#include <QSocketNotifier>
#include <algorithm>

namespace korv::ui {
namespace {
// Returns a reference to the one pointer, so that setBoxAnswerer can write the slot showBox reads.
// It starts as null, which means real boxes.
BoxAnswerer*& answerer() {
    static BoxAnswerer* a = nullptr;
    return a;
}
} // namespace
// The answerer is not owned and must live as long as it is installed. Passing null brings back
// boxes on the screen.
void setBoxAnswerer(BoxAnswerer* a) {
    answerer() = a;
}
} // namespace korv::ui

using namespace korv::ui;

IMessageBox::Style IMessageBox::styleFor(Severity severity) {
    const Style common = applicationModal | moveable;
    switch (severity) {
    case information:
        return informationIcon | okButton | common;
    case warning:
        return warningIcon | enterCancelButton | common;
    case error:
        return errorIcon | okCancelButton | common;
    case critical:
        return errorIcon | okButton | common;
    }
    // Reached for a value outside the enumeration, which is treated as information.
    return informationIcon | okButton | common;
}

IMessageBox::IMessageBox(IWindow* owner) : owner_(owner) {}
IMessageBox::~IMessageBox() = default;

IMessageBox& IMessageBox::setTitle(const char* title) {
    title_ = title != nullptr ? title : "";
    return *this;
}

// An empty or null label means no retry button, which is also how a label set earlier is taken
// away.
IMessageBox& IMessageBox::setRetryButton(const char* label) {
    retry_ = label != nullptr ? label : "";
    return *this;
}

IMessageBox& IMessageBox::setTitle(const IResourceId& title) {
    title_ = title.resourceLibrary().loadString(title.id());
    return *this;
}

IMessageBox::Response IMessageBox::show(const char* text, Severity severity, unsigned long helpId) {
    return show(text, styleFor(severity), helpId);
}

IMessageBox::Response IMessageBox::show(const IResourceId& text, Style style,
                                        unsigned long helpId) {
    // Held in a local so that the pointer passed on stays valid while the box is up.
    const std::string s = text.resourceLibrary().loadString(text.id());
    return show(s.c_str(), style, helpId);
}

IMessageBox::Response IMessageBox::show(const char* text, Style style, unsigned long helpId) {
    // A descriptor of -1 means there is none to watch.
    return showBox(text, style, helpId, -1);
}

// Answers ready if fd can be read before the user chooses. Nothing is read from fd here; that is
// left to the caller.
IMessageBox::Response IMessageBox::showUntilReadable(const char* text, Style style, int fd) {
    return showBox(text, style, 0, fd);
}

IMessageBox::Response IMessageBox::showBox(const char* text, Style style, unsigned long helpId,
                                           int fd) {
    const std::string body = text != nullptr ? text : "";
    // Asked before ensureApp and before a widget is made, so an answered request shows nothing on
    // the screen.
    if (BoxAnswerer* a = answerer()) {
        return static_cast<Response>(
            a->answer(BoxRequest{owner_, title_, body, style, helpId, retry_, fd}));
    }

    ensureApp();
    QWidget* parent = nullptr;
    if (owner_ != nullptr && owner_ != IWindow::desktopWindow() &&
        owner_->impl()->widget != nullptr) {
        parent = owner_->impl()->widget->window();
    }
    QMessageBox box(parent);
    box.setWindowTitle(toQ(title_));
    box.setText(toQ(body));
    // Without this Qt guesses the format, and a text that looks like markup would be rendered
    // instead of shown as written.
    box.setTextFormat(Qt::PlainText);
    // The style is a set of bit fields: 0x0070 selects the icon and 0x000F the buttons. An icon
    // value not listed gives a box without one, and a button value not listed gives a lone OK.
    switch (style & 0x0070) {
    case queryIcon:
        box.setIcon(QMessageBox::Question);
        break;
    case warningIcon:
        box.setIcon(QMessageBox::Warning);
        break;
    case informationIcon:
        box.setIcon(QMessageBox::Information);
        break;
    case errorIcon:
        box.setIcon(QMessageBox::Critical);
        break;
    default:
        break;
    }
    // The order of adding matters: the first button becomes the default and the last one answers
    // Esc. With okCancelButton, Return gives ok and Esc gives cancel; with a single button both
    // give the same.
    std::vector<std::pair<QPushButton*, Response>> buttons;
    const auto add = [&](const char* label, QMessageBox::ButtonRole role, Response r) {
        buttons.emplace_back(box.addButton(toQ(label), role), r);
    };
    switch (style & 0x000F) {
    case okCancelButton:
        add(tr("OK"), QMessageBox::AcceptRole, ok);
        add(tr("Cancel"), QMessageBox::RejectRole, cancel);
        break;
    case cancelButton:
        add(tr("Cancel"), QMessageBox::RejectRole, cancel);
        break;
    case enterButton:
        add(tr("Enter"), QMessageBox::AcceptRole, enter);
        break;
    case enterCancelButton:
        add(tr("Enter"), QMessageBox::AcceptRole, enter);
        add(tr("Cancel"), QMessageBox::RejectRole, cancel);
        break;
    default:
        add(tr("OK"), QMessageBox::AcceptRole, ok);
        break;
    }
    box.setDefaultButton(buttons.front().first);
    Response escape = buttons.back().second;
    box.setEscapeButton(buttons.back().first);
    // After the escape button was chosen, so that Esc and the close box keep
    // answering what they answer without it.
    if (!retry_.empty()) {
        add(retry_.c_str(), QMessageBox::ActionRole, retry);
    }
    // Modal to the application whatever the style asks: the desktop has no
    // system-modal windows to offer.
    box.setWindowModality(Qt::ApplicationModal);
    // A box is placed over its owner; an owner that is not placed yet (a
    // window still being built) would put it in a corner of the desktop, so
    // then it goes in the middle of the desktop.
    if (parent == nullptr || !parent->isVisible()) {
        // Sized before it is shown, since centring needs the size. On a desktop 1920 wide, a box
        // 400 wide goes to x = 760; one wider than the desktop is held at 0, so its left edge
        // stays in view.
        box.adjustSize();
        const ISize desk = desktopSize();
        const QSize size = box.sizeHint().expandedTo(box.size());
        box.move(std::max(0, (static_cast<int>(desk.width()) - size.width()) / 2),
                 std::max(0, (static_cast<int>(desk.height()) - size.height()) / 2));
    }
    Loop loop(Loop::box);
    QObject::connect(&box, &QMessageBox::finished, &box, [&loop] { loop.exit(); });
    bool readable = false;
    std::unique_ptr<QSocketNotifier> notifier;
    if (fd >= 0) {
        notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        QObject::connect(notifier.get(), &QSocketNotifier::activated, &box,
                         [&readable, &loop, &notifier] {
                             // The descriptor stays readable until someone reads it, so the
                             // notifier would otherwise go on firing.
                             notifier->setEnabled(false);
                             readable = true;
                             loop.exit();
                         });
    }
    box.show();
    runLoop(loop);
    // Readiness wins even if a button was chosen as well. A box still open goes away when it is
    // destroyed on return.
    if (readable) {
        return ready;
    }
    QAbstractButton* clicked = box.clickedButton();
    for (auto& [b, r] : buttons) {
        if (b == clicked) {
            return r;
        }
    }
    // The box was closed without one of its listed buttons, so it answers as Esc does.
    return escape;
}
