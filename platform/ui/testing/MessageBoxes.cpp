// Message boxes answered from a queue instead of shown, and the buttons
// of a box that is shown.
#include "ui/testing/UiTesting.hpp"

#include "../impl/Internal.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>

#include <cerrno>
#include <poll.h>

namespace korv::uitest {

using namespace korv::ui;

// Stands in for the message boxes: the library hands it each request, and it records the request
// with its owner and picks the answer from the owner's queue. An owner must be set while it is
// installed, as it is used unchecked.
struct MessageBoxHook : BoxAnswerer {
    MessageBoxAnswers* owner = nullptr;
    unsigned long answer(const BoxRequest& r) override {
        // Recorded before any waiting, so the record is there whichever way the answer is found.
        owner->shown_.push_back(
            {r.title, r.text, r.style, r.helpId, r.owner, r.retryButton, r.waitFd >= 0});
        auto& queue = owner->queue_;
        // With a descriptor and cancel next in the queue this branch is skipped, and cancel is
        // returned below without waiting.
        if (r.waitFd >= 0 && (queue.empty() || queue.front() == IMessageBox::ready)) {
            if (!queue.empty()) {
                queue.erase(queue.begin());
            }
            pollfd p{r.waitFd, POLLIN, 0};
            // Waits without a time limit and starts again only when a signal interrupted the call.
            while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
            }
            return IMessageBox::ready;
        }
        if (!queue.empty()) {
            const IMessageBox::Response answer = queue.front();
            queue.erase(queue.begin());
            return answer;
        }
        // The low four bits select the set of buttons; the other style bits must not disturb the
        // comparison.
        switch (r.style & 0x000F) {
        case IMessageBox::okCancelButton:
        case IMessageBox::enterCancelButton:
        case IMessageBox::cancelButton:
            return IMessageBox::cancel;
        case IMessageBox::enterButton:
            return IMessageBox::enter;
        default:
            return IMessageBox::ok;
        }
    }
};

namespace {
// A static object outlives the MessageBoxAnswers objects, so the pointer given to setBoxAnswerer
// stays valid.
MessageBoxHook& hook() {
    static MessageBoxHook h;
    return h;
}
} // namespace

MessageBoxAnswers::MessageBoxAnswers() {
    hook().owner = this;
    setBoxAnswerer(&hook());
}

MessageBoxAnswers::~MessageBoxAnswers() {
    // When a newer object has taken over the hook, the end of an older one must not remove it.
    if (hook().owner == this) {
        setBoxAnswerer(nullptr);
        hook().owner = nullptr;
    }
}

MessageBoxAnswers& MessageBoxAnswers::answer(IMessageBox::Response response) {
    // Answers are used in the order they were added, and returning the object lets calls be
    // chained.
    queue_.push_back(response);
    return *this;
}

bool pressMessageBoxButton(IMessageBox::Response response) {
    const char* label = response == IMessageBox::ok       ? "OK"
                        : response == IMessageBox::cancel ? "Cancel"
                        : response == IMessageBox::enter  ? "Enter"
                                                          : "";
    for (QWidget* top : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(top);
        if (box == nullptr || !box->isVisible()) {
            continue;
        }
        for (QAbstractButton* b : box->buttons()) {
            // The retry button has a label of the caller's choosing, so it is found by its role;
            // the others are found by their exact label.
            if (response == IMessageBox::retry ? box->buttonRole(b) == QMessageBox::ActionRole
                                               : b->text() == QLatin1String(label)) {
                b->click();
                return true;
            }
        }
    }
    return false;
}

IRectangle shownMessageBoxRect() {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(top);
        if (box == nullptr || !box->isVisible()) {
            continue;
        }
        const QRect g = box->geometry();
        const long h = static_cast<long>(desktopSize().height());
        // QRect::bottom is the last row inside, hence the extra 1. On a desktop 1000 high, a box
        // with top 100 and height 200 has bottom 299, which gives 700 to 900.
        return IRectangle(g.left(), h - 1 - g.bottom(), g.right() + 1, h - g.top());
    }
    return IRectangle();
}

} // namespace korv::uitest
