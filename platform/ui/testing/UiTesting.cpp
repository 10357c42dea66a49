// The session of a test: the window system, the desktop it reports,
// posted calls, timers, and finding windows.
#include "ui/testing/UiTesting.hpp"

#include "../impl/Internal.hpp"
#include "ui/IEvent.hpp"
#include "ui/IFont.hpp"
#include "ui/IFrameWindow.hpp"
#include "ui/IListBox.hpp"

#include <QApplication>

namespace korv::uitest {

using namespace korv::ui;

void init() {
    ensureApp();
}

void processEvents() {
    ensureApp();
    // Posted events go first, then whatever else is pending, without waiting for new events. The
    // rethrow comes last, so an exception from a handler reaches the caller.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    rethrowPending();
}

void rethrowPending() {
    // The full qualification is needed: the bare name would find this very function and recurse
    // without end.
    korv::ui::rethrowPending();
}

void setDesktopSize(const ISize& size) {
    setDesktopSizeOverride(size);
}

void setWorkArea(const IRectangle& area) {
    setWorkAreaOverride(area);
}

void setWindowManagerDecoration(const std::optional<IFrameDecoration>& decoration) {
    setDecorationOverride(decoration);
}

void setSystemFontMetrics(unsigned long avg, unsigned long maxHeight) {
    IFont::setTestMetrics("System Proportional", avg, maxHeight);
}

void onNextModal(std::function<void(IFrameWindow&)> fn) {
    queueModalCallback(std::move(fn));
}

void post(std::function<void()> fn) {
    postCall(nullptr, std::move(fn));
}

std::vector<TimerRecord> timers() {
    std::vector<TimerRecord> out;
    for (const TimerInfo& t : runningTimers()) {
        out.push_back({t.window, t.id, t.ms});
    }
    return out;
}

// Delivers the tick directly instead of waiting for the clock, and leaves the running timer as it
// is.
bool fireTimer(IWindow& window, unsigned long id) {
    const auto& ts = window.impl()->timers;
    const auto it = ts.find(id);
    // An entry alone is not enough; its timer must exist and be active.
    if (it == ts.end() || !it->second || !it->second->isActive()) {
        return false;
    }
    // The handler may stop the timer and so change the map, which is why the iterator is not used
    // after this.
    deliver(&window, kMsgTimer, id, 0);
    rethrowPending();
    return true;
}

IWindow* findChild(IWindow& parent, unsigned long id) {
    return parent.windowWithId(id);
}

std::vector<std::string> listItems(const IListBox& list) {
    std::vector<std::string> out;
    for (unsigned long i = 0; i < list.count(); ++i) {
        out.push_back(list.itemText(i));
    }
    return out;
}

IWindow* focusWindow() {
    // The focus may be on an inner Qt widget, so the library window around it is looked up.
    return enclosingWindow(QApplication::focusWidget());
}

unsigned long currentPointer() {
    return korv::ui::currentPointer();
}

} // namespace korv::uitest
