// IWindow: bookkeeping, geometry, event dispatch, message loops, timers and
// the pointer.
#include "Internal.hpp"
#include "ui/IEvent.hpp"
#include "ui/IHandler.hpp"
#include "ui/IPointerHandle.hpp"
#include "ui/WinServices.hpp"

#include <QCursor>
#include <QMouseEvent>
#include <QStyle>

#include <algorithm>
#include <cstdio>

namespace {

// Finds a live window by handle. The desktop is not entered here. Being a function-local static,
// the map is built on first use, so a window made during static initialisation already finds it.
std::map<unsigned long, IWindow*>& registry() {
    static std::map<unsigned long, IWindow*> r;
    return r;
}
// Handles only count up, starting just above the desktop's. A handle kept after its window is gone
// therefore finds nothing in the registry, instead of a newer window.
unsigned long& nextHandle() {
    static unsigned long n = HWND_DESKTOP + 1;
    return n;
}
IWindow::ExceptionFn*& exceptionFn() {
    static IWindow::ExceptionFn* fn = nullptr;
    return fn;
}
std::exception_ptr& pendingException() {
    static std::exception_ptr p;
    return p;
}
// The last exception a boundary wrote: one that a loop rethrew and that
// reaches an outer boundary is not written again.
std::exception_ptr& lastWritten() {
    static std::exception_ptr p;
    return p;
}
HPOINTER& pointerSlot() {
    static HPOINTER p = 0;
    return p;
}
// The widget whose mouse move is being dispatched, null at other times. A QPointer, because a
// handler may destroy the widget before the move is finished.
QPointer<QWidget>& mouseWidget() {
    static QPointer<QWidget> w;
    return w;
}

// The desktop: no widget of its own; its rectangle is the screen's.
class DesktopWindow : public IWindow {
public:
    DesktopWindow() = default;
};

// The height that a window's y is counted up from: the desktop's for a
// top-level window, its parent widget's otherwise.
long originHeight(const IWindow::Impl& d) {
    if (d.topLevel) {
        return korv::ui::desktopSize().height();
    }
    const QWidget* parent = d.widget != nullptr ? d.widget->parentWidget() : nullptr;
    return parent != nullptr ? parent->height() : 0;
}

// The way of an exception out of a handler, the one place that says it:
//
// 1. Offered. IWindow::sendEvent catches an IException that a handler raised
//    and calls offerException, which offers it to the exception function
//    (IWindow::setExceptionFunction) once. When that answers true the event
//    counts as handled and dispatch goes on as if nothing had happened.
// 2. Rejected. Otherwise (no function, or it answered false) offerException
//    marks the exception rejected, adds the place (a location and a text
//    naming the window and the event), writes it to stderr and sendEvent
//    rethrows it. A rejected exception passes every outer sendEvent (a
//    handler that sent an event) unoffered and is never written again.
//    Exceptions of other types are neither offered nor rejected.
// 3. Rethrown. At the boundary between Qt's callbacks and the library
//    (boundary(): events delivered by Qt, queued calls, timers) any
//    exception stops: one that was not written yet is written to stderr, the
//    first one is kept as pending, nothing else is run, and every message
//    loop is told to end. Each loop (runLoop) rethrows the pending exception
//    when it returns, so it comes out of ICurrentApplication::run(),
//    IFrameWindow::showModally() or IMessageBox::show(), never through Qt.
//
// Answers true when the exception function handled e (step 1); false when
// the caller is to rethrow it (step 2).
bool offerException(IException& e, const IWindow& window, IEvent& event) {
    // A nested sendEvent has already offered, marked and written this exception; answering false
    // lets it travel on unchanged.
    if (korv::ui::isRejected(e)) {
        return false;
    }
    if (IWindow::ExceptionFn* fn = exceptionFn(); fn != nullptr && fn->handleException(e, event)) {
        return true;
    }
    korv::ui::markRejected(e);
    e.addLocation(IExceptionLocation(__FILE__, "IWindow::sendEvent", __LINE__));
    char where[160];
    std::snprintf(where, sizeof where,
                  "Raised while window %lu handled event 0x%04lX (0x%08lX, 0x%08lX).", window.id(),
                  event.eventId(), event.parameter1().asUnsignedLong(),
                  event.parameter2().asUnsignedLong());
    e.addText(where);
    std::fprintf(stderr, "%s", e.report().c_str());
    return false;
}

// Step 3's report of the exception being handled, unless it was written at
// step 2 or by an inner boundary.
void reportEscaping() {
    // Two exception_ptrs are equal only when they refer to the same exception object, so a second
    // exception with the same text is still written.
    if (std::current_exception() == lastWritten()) {
        return;
    }
    lastWritten() = std::current_exception();
    try {
        // Rethrowing inside the handler is the way to learn the type of the current exception; the
        // catches below end it again here.
        throw;
    } catch (const IException& e) {
        if (!korv::ui::isRejected(e)) {
            std::fprintf(stderr, "%s", e.report().c_str());
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Exception raised while a window event was handled: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "Unknown exception raised while a window event was handled.\n");
    }
}

} // namespace

namespace korv::ui {

std::vector<Loop*>& loops() {
    static std::vector<Loop*> l;
    return l;
}

// The loop is listed before it starts so that quitAllLoops() can reach it, and is not started at
// all when it was already told to quit or an exception is waiting. It must leave the list before
// rethrowPending(), which may throw and would otherwise leave a pointer to a finished loop behind.
// It is erased by its address, not by its place in the list.
void runLoop(Loop& l) {
    ensureApp();
    loops().push_back(&l);
    if (!l.quit && !hasPending()) {
        l.loop.exec();
    }
    std::erase(loops(), &l);
    rethrowPending();
}

void quitAllLoops() {
    for (Loop* l : loops()) {
        l->exit();
    }
}

// Searches from the newest loop back and passes over loops of another kind. With the list run,
// run, modal, the second one is told to end and the other two keep their state.
void quitInnermostRunLoop() {
    auto& ls = loops();
    for (auto it = ls.rbegin(); it != ls.rend(); ++it) {
        if ((*it)->kind == Loop::run) {
            (*it)->exit();
            return;
        }
    }
}

bool hasPending() {
    return static_cast<bool>(pendingException());
}

void rethrowPending() {
    if (pendingException()) {
        // The slot is emptied before the throw. If it stayed set, boundary() would go on refusing
        // every call and runLoop() would not start another loop.
        std::exception_ptr p = pendingException();
        pendingException() = nullptr;
        std::rethrow_exception(p);
    }
}

void boundary(const std::function<void()>& fn) {
    // While an exception is on its way out of the loops, nothing else runs.
    if (pendingException()) {
        return;
    }
    try {
        fn();
    } catch (...) {
        reportEscaping();
        // Only the first exception is kept for the loops to rethrow; a later one has been reported
        // by now and goes no further.
        if (!pendingException()) {
            pendingException() = std::current_exception();
        }
        quitAllLoops();
    }
}

// Entry for events that come from Qt: sendEvent() may throw, and the boundary keeps that from
// passing through Qt's code. A null window is ignored, which is what makes deliverTo() harmless
// for a handle whose window has gone.
void deliver(IWindow* window, unsigned long msg, unsigned long p1, unsigned long p2) {
    if (window == nullptr) {
        return;
    }
    boundary([&] { window->sendEvent(msg, p1, p2); });
}

void deliverTo(IWindowHandle handle, unsigned long msg, unsigned long p1, unsigned long p2) {
    deliver(IWindow::windowWithHandle(handle), msg, p1, p2);
}

// Runs fn later, from the event loop, inside a boundary. Qt drops the queued call if context is
// destroyed first, so pass the object that fn depends on. With a null context the application
// object is used, and fn must then check for itself that what it uses still exists, as postEvent()
// does.
void postCall(QObject* context, std::function<void()> fn) {
    ensureApp();
    QMetaObject::invokeMethod(
        context != nullptr ? context : QCoreApplication::instance(),
        [f = std::move(fn)] { boundary(f); }, Qt::QueuedConnection);
}

// Null for a widget that is not one of the library's, and also for one whose IWindow is already
// being destroyed, since the destructor clears the mark.
IWindow* windowOf(const QWidget* widget) {
    const auto* mark = dynamic_cast<const BridgeMark*>(widget);
    return mark != nullptr ? mark->win : nullptr;
}

IWindow* enclosingWindow(const QWidget* widget) {
    for (const QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
        if (IWindow* iw = windowOf(w)) {
            return iw;
        }
    }
    return nullptr;
}

// Depth first: a child is tested before its own descendants, and those before the next sibling.
// The window w itself is not tested.
IWindow* firstDescendant(const IWindow* w, const std::function<bool(IWindow*)>& pred) {
    for (IWindow* c : w->impl()->children) {
        if (pred(c)) {
            return c;
        }
        if (IWindow* r = firstDescendant(c, pred)) {
            return r;
        }
    }
    return nullptr;
}

// Handles the case where the widget goes before its IWindow. When the IWindow goes first, its
// destructor has set destroying and deletes the widget itself, so acting here would delete the
// window twice. The timers are Qt children of the widget, so only their entries are dropped. The
// delete comes last because nothing of win or d may be used after it.
void widgetDestroyed(IWindow* win) {
    IWindow::Impl& d = *win->impl();
    if (d.destroying) {
        return;
    }
    d.widget = nullptr;
    d.timers.clear();
    if (d.autoDelete) {
        delete win;
    }
}

void dispatchMouseMove(IWindow* win, QWidget* widget, QMouseEvent* e) {
    const IPoint p = fromQtPoint(widget, e->position().toPoint());
    // Packs the point as two 16-bit halves, x low and y high: (10, 20) gives 0x0014000A. The mask
    // keeps a negative coordinate within its half, so x = -1 becomes 0xFFFF and does not spill
    // into y.
    const unsigned long p1 = (static_cast<unsigned long>(p.x()) & 0xFFFF) |
                             ((static_cast<unsigned long>(p.y()) & 0xFFFF) << 16);
    // The former value is put back afterwards because a handler may run a nested loop that
    // dispatches further moves. While deliver() runs, WinSetPointer() changes the cursor of this
    // widget.
    QPointer<QWidget> previous = mouseWidget();
    mouseWidget() = widget;
    deliver(win, kMsgMouseMove, p1, 0);
    mouseWidget() = previous;
    e->accept();
}

QWidget* parentWidgetFor(IWindow* parent) {
    if (parent == nullptr || parent == IWindow::desktopWindow()) {
        return nullptr;
    }
    return parent->impl()->widget;
}

void createWindow(IWindow* self, QWidget* widget, unsigned long id, IWindow* parent, IWindow* owner,
                  const IRectangle& rect, IWindow::Style style) {
    IWindow::Impl& d = *self->impl();
    d.widget = widget;
    d.id = id;
    // A widget that is a window in Qt's sense counts as top-level even when a parent was given.
    // Its parent is then the desktop, it is not added to the given parent's children, and its y is
    // counted from the desktop's height.
    if (parent == nullptr || parent == IWindow::desktopWindow() ||
        parent->impl()->widget == nullptr || widget->isWindow()) {
        d.topLevel = true;
        d.parent = IWindowHandle(HWND_DESKTOP);
    } else {
        d.parent = parent->handle();
        parent->impl()->children.push_back(self);
    }
    d.owner = owner != nullptr ? owner->handle() : IWindowHandle();
    // Comes after topLevel has been decided, because setRect() takes the height it counts from
    // according to that flag.
    setRect(self, rect);
    if ((style & IWindow::disabled) != 0) {
        widget->setEnabled(false);
    }
    // A child is shown or hidden explicitly, so that one without the visible style stays hidden
    // when its parent is shown. A top-level widget starts hidden and needs a call only to be
    // shown.
    if (!d.topLevel) {
        widget->setVisible((style & IWindow::visible) != 0);
    } else if ((style & IWindow::visible) != 0) {
        widget->show();
    }
}

// Turns a rectangle counted from the bottom into Qt's, counted from the top. In a parent 400 high,
// bottom 50 and top 150 give y = 400 - 150 = 250 and height 100. Negative sizes become 0, and a
// window without a widget is left alone.
void setRect(IWindow* w, const IRectangle& r) {
    IWindow::Impl& d = *w->impl();
    QWidget* wd = d.widget;
    if (wd == nullptr) {
        return;
    }
    const int oldH = wd->height();
    const long base = originHeight(d);
    const int width = static_cast<int>(std::max(0L, r.width()));
    const int height = static_cast<int>(std::max(0L, r.height()));
    WindowRole& role = roleOf(w);
    if (d.topLevel) {
        role.sizingTopLevel(wd, width, height);
    }
    wd->setGeometry(static_cast<int>(r.left()), static_cast<int>(base - r.top()), width, height);
    // Uses the height the widget really took, which its size limits may have changed from the one
    // asked for. Qt keeps a child's distance from the top, so the child is moved by the difference
    // to keep its distance from the bottom. When a parent grows from 400 to 450, a child at y 250
    // with height 100 moves to 300 and stays 50 above the bottom.
    const int dh = wd->height() - oldH;
    if (dh != 0) {
        for (IWindow* c : d.children) {
            QWidget* cw = c->impl()->widget;
            // Skips children without a widget, those placed inside some other widget, windows of
            // their own, and those the role does not want shifted.
            if (cw == nullptr || cw->parentWidget() != wd || cw->isWindow() ||
                !role.keepsPlace(*c)) {
                continue;
            }
            cw->move(cw->x(), cw->y() + dh);
        }
    }
    role.placed();
}

// A snapshot in handle order. Stopped timers, and entries whose QTimer Qt has already destroyed,
// are left out.
std::vector<TimerInfo> runningTimers() {
    std::vector<TimerInfo> out;
    for (auto& [h, w] : registry()) {
        for (auto& [id, t] : w->impl()->timers) {
            if (t && t->isActive()) {
                out.push_back({w, id, static_cast<unsigned long>(t->interval())});
            }
        }
    }
    return out;
}

std::vector<IWindow*> allWindows() {
    std::vector<IWindow*> out;
    for (auto& [h, w] : registry()) {
        out.push_back(w);
    }
    return out;
}

unsigned long currentPointer() {
    return pointerSlot();
}

} // namespace korv::ui

using namespace korv::ui;

// ---------------------------------------------------------------- IWindow

IWindow::ExceptionFn::~ExceptionFn() = default;

// Hands back the former function so that a caller can put it back later. The pointer is only
// stored, so the function object must outlive its time here.
IWindow::ExceptionFn* IWindow::setExceptionFunction(ExceptionFn* fn) {
    ExceptionFn* old = exceptionFn();
    exceptionFn() = fn;
    return old;
}

IWindow::ExceptionFn* IWindow::exceptionFunction() {
    return exceptionFn();
}

namespace {
// Tells the IWindow constructor that the desktop itself is being built. That constructor otherwise
// calls desktopWindow(), which would enter the initialisation of the same static a second time.
bool constructingDesktop = false;
}

IWindow* IWindow::desktopWindow() {
    // Never destroyed: windows may outlive static destruction order.
    static IWindow* desktop = [] {
        constructingDesktop = true;
        IWindow* d = new DesktopWindow();
        constructingDesktop = false;
        return d;
    }();
    return desktop;
}

IWindow* IWindow::windowWithHandle(const IWindowHandle& handle) {
    if (handle.asUnsigned() == HWND_DESKTOP) {
        return desktopWindow();
    }
    const auto it = registry().find(handle.asUnsigned());
    return it != registry().end() ? it->second : nullptr;
}

IWindow::IWindow() : impl_(std::make_unique<Impl>(this)) {
    if (constructingDesktop) {
        impl_->handle = IWindowHandle(HWND_DESKTOP);
        return;
    }
    // Makes sure the desktop exists before the first ordinary window gets its handle.
    desktopWindow();
    impl_->handle = IWindowHandle(nextHandle()++);
    registry()[impl_->handle.asUnsigned()] = this;
}

// The order matters. The destroying flag comes first, so that widgetDestroyed() does nothing when
// the widget goes. Handlers, parent and registry then forget this window, and its children lose
// their parent handle. The widget is deleted last, after its mark is cleared, so that windowOf()
// no longer leads from it to a half-destroyed window.
IWindow::~IWindow() {
    Impl& d = *impl_;
    d.destroying = true;
    for (IHandler* h : handlers_) {
        std::erase(h->windows_, this);
    }
    handlers_.clear();
    if (IWindow* p = windowWithHandle(d.parent); p != nullptr && p != this) {
        std::erase(p->impl_->children, this);
    }
    registry().erase(d.handle.asUnsigned());
    for (IWindow* c : d.children) {
        c->impl_->parent = IWindowHandle();
    }
    if (QWidget* w = d.widget) {
        if (auto* mark = dynamic_cast<BridgeMark*>(w)) {
            mark->win = nullptr;
        }
        d.widget = nullptr;
        delete w;
    }
}

unsigned long IWindow::id() const {
    return impl_->id;
}
// Stored as a handle and looked up on each call, so a parent that has been destroyed gives null
// and not a dangling pointer. owner() works the same way.
IWindow* IWindow::parent() const {
    return windowWithHandle(impl_->parent);
}
IWindow* IWindow::owner() const {
    return windowWithHandle(impl_->owner);
}
IWindowHandle IWindow::handle() const {
    return impl_->handle;
}

// Searches depth first, so when ids repeat, one inside an earlier child's subtree is found before
// a later sibling.
IWindow* IWindow::windowWithId(unsigned long wantedId) const {
    for (IWindow* c : impl_->children) {
        if (c->id() == wantedId) {
            return c;
        }
        if (IWindow* r = c->windowWithId(wantedId)) {
            return r;
        }
    }
    return nullptr;
}

// A copy, so the caller may create or destroy children while going through it.
std::vector<IWindow*> IWindow::children() const {
    return impl_->children;
}

// The reverse of setRect(): in a parent 400 high, a widget at y 250 with height 100 has its bottom
// at 400 - 350 = 50. Without a widget the result is a default rectangle.
IRectangle IWindow::rect() const {
    if (this == desktopWindow()) {
        return IRectangle(IPoint(0, 0), desktopSize());
    }
    const QWidget* w = impl_->widget;
    if (w == nullptr) {
        return IRectangle();
    }
    const QRect g = w->geometry();
    const long bottom = originHeight(*impl_) - (g.y() + g.height());
    return IRectangle(g.x(), bottom, g.x() + g.width(), bottom + g.height());
}

IWindow& IWindow::setAccessibleName(const char* name) {
    if (QWidget* w = impl_->widget) {
        w->setAccessibleName(toQ(name != nullptr ? name : ""));
    }
    return *this;
}

IWindow& IWindow::setAccessibleDescription(const char* description) {
    if (QWidget* w = impl_->widget) {
        w->setAccessibleDescription(toQ(description != nullptr ? description : ""));
    }
    return *this;
}

std::string IWindow::accessibleDescription() const {
    const QWidget* w = impl_->widget;
    return w != nullptr ? fromQ(w->accessibleDescription()) : std::string();
}

IRectangle IWindow::workArea() const {
    return korv::ui::desktopWorkArea(this == desktopWindow() ? nullptr : impl_->widget.data());
}

long IWindow::decorationHeight() const {
    const QWidget* w = impl_->widget;
    if (w == nullptr || !impl_->topLevel) {
        return 0;
    }
    // The real distance between frame and contents is known only once the window is on screen;
    // until then the style's title bar height serves as an estimate.
    if (w->testAttribute(Qt::WA_WState_Created) && w->isVisible()) {
        return w->geometry().top() - w->frameGeometry().top();
    }
    return w->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, w);
}

ISize IWindow::size() const {
    return rect().size();
}
IPoint IWindow::position() const {
    return rect().bottomLeft();
}

// Keeps the bottom left corner, so the window grows upwards: in a parent 400 high, going from
// height 100 to 150 at bottom 50 moves Qt's y from 250 to 200.
IWindow& IWindow::sizeTo(const ISize& s) {
    setRect(this, IRectangle(position(), s));
    return *this;
}

IWindow& IWindow::moveTo(const IPoint& p) {
    setRect(this, IRectangle(p, size()));
    return *this;
}

IWindow& IWindow::moveSizeTo(const IRectangle& r) {
    setRect(this, r);
    return *this;
}

IWindow& IWindow::show(Boolean b) {
    if (impl_->widget != nullptr) {
        impl_->widget->setVisible(b);
    }
    return *this;
}

// Asks for the window's own state, not whether it can be seen: a shown child of a frame that is
// still hidden counts as visible.
bool IWindow::isVisible() const {
    return impl_->widget != nullptr && !impl_->widget->isHidden();
}

IWindow& IWindow::setFocus() {
    if (QWidget* w = impl_->widget) {
        if (impl_->topLevel) {
            w->activateWindow();
        }
        // A control of a window that is not shown yet may take the focus
        // when the window is shown (a frame's role keeps it), instead of
        // the window's first tab stop.
        if (IWindow* top = windowOf(w->window());
            top != nullptr && top != this && !w->window()->isVisible()) {
            roleOf(top).focusedWhileHidden(handle());
        }
        w->setFocus(Qt::OtherFocusReason);
    }
    return *this;
}

bool IWindow::hasFocus() const {
    return impl_->widget != nullptr && impl_->widget->hasFocus();
}

IWindow& IWindow::enable(Boolean b) {
    if (impl_->widget != nullptr) {
        impl_->widget->setEnabled(b);
    }
    return *this;
}

bool IWindow::isEnabled() const {
    return impl_->widget != nullptr && impl_->widget->isEnabled();
}

// Takes effect in widgetDestroyed(): when set, the IWindow is deleted along with its widget, so it
// must have been created with new.
IWindow& IWindow::setAutoDeleteObject(Boolean b) {
    impl_->autoDelete = b;
    return *this;
}

bool IWindow::autoDeleteObject() const {
    return impl_->autoDelete;
}

const std::vector<IHandler*>& IWindow::handlers() const {
    return handlers_;
}

void IWindow::defaultProcedure(IEvent&) {}

// Asks the handlers from the back of the list to the front until one handles the event, and falls
// back on defaultProcedure(). A handler may destroy this window or change the list, so the loop
// runs over a copy and keeps the handle by value. A handler added during dispatch first sees the
// next event.
unsigned long IWindow::sendEvent(unsigned long eventId, unsigned long p1, unsigned long p2) {
    IEvent event(this, eventId, p1, p2);
    const IWindowHandle self = handle();
    const std::vector<IHandler*> snapshot = handlers_;
    for (auto it = snapshot.rbegin(); it != snapshot.rend(); ++it) {
        if (windowWithHandle(self) != this) {
            return event.result(); // the window went away during dispatch
        }
        // Passes over a handler that an earlier one removed. It may no longer exist, so only its
        // address is compared. The check must follow the one above, since handlers_ belongs to the
        // window.
        if (std::find(handlers_.begin(), handlers_.end(), *it) == handlers_.end()) {
            continue;
        }
        bool handled = false;
        try {
            handled = (*it)->dispatchHandlerEvent(event);
        } catch (IException& e) {
            if (offerException(e, *this, event)) {
                return event.result();
            }
            throw;
        }
        if (handled) {
            return event.result();
        }
    }
    if (windowWithHandle(self) == this) {
        defaultProcedure(event);
    }
    return event.result();
}

void IWindow::postEvent(unsigned long eventId, unsigned long p1, unsigned long p2) {
    const IWindowHandle h = handle();
    // Carries the handle instead of the pointer: if the window is destroyed before the queued call
    // runs, the event is dropped.
    postCall(nullptr, [h, eventId, p1, p2] {
        if (IWindow* w = IWindow::windowWithHandle(h)) {
            w->sendEvent(eventId, p1, p2);
        }
    });
}

// ---------------------------------------------------------------- services

unsigned long WinStartTimer(HAB, HWND hwnd, unsigned long idTimer, unsigned long timeoutMs) {
    IWindow* w = IWindow::windowWithHandle(IWindowHandle(hwnd));
    if (w == nullptr || w->impl()->widget == nullptr || idTimer == 0) {
        return 0;
    }
    QPointer<QTimer>& slot = w->impl()->timers[idTimer];
    if (!slot) {
        // The widget owns the timer, which thus ends with it. The callback keeps only the handle
        // and looks the window up at each timeout.
        slot = new QTimer(w->impl()->widget);
        QObject::connect(slot, &QTimer::timeout, slot, [hwnd, idTimer] {
            deliverTo(IWindowHandle(hwnd), kMsgTimer, idTimer, 0);
        });
    }
    // QTimer takes its milliseconds as an int; a longer time is cut to the largest int, about 24.8
    // days, because it could turn negative in the cast.
    slot->start(static_cast<int>(std::min<unsigned long>(timeoutMs, 0x7FFFFFFF)));
    return idTimer;
}

// True only if the timer was still running. An entry whose timer had stopped or was already
// destroyed is removed too, but gives false.
bool WinStopTimer(HAB, HWND hwnd, unsigned long idTimer) {
    IWindow* w = IWindow::windowWithHandle(IWindowHandle(hwnd));
    if (w == nullptr) {
        return false;
    }
    auto& timers = w->impl()->timers;
    const auto it = timers.find(idTimer);
    if (it == timers.end()) {
        return false;
    }
    const bool wasRunning = it->second && it->second->isActive();
    delete it->second.data();
    timers.erase(it);
    return wasRunning;
}

namespace {
std::optional<Qt::CursorShape> shapeOf(HPOINTER p) {
    switch (p) {
    case korv::ui::systemPointer(ISystemPointerHandle::arrow):
        return Qt::ArrowCursor;
    case korv::ui::systemPointer(ISystemPointerHandle::text):
        return Qt::IBeamCursor;
    case korv::ui::systemPointer(ISystemPointerHandle::wait):
        return Qt::WaitCursor;
    case korv::ui::systemPointer(ISystemPointerHandle::move):
        return Qt::SizeAllCursor;
    case korv::ui::systemPointer(ISystemPointerHandle::sizeNWSE):
        return Qt::SizeFDiagCursor;
    case korv::ui::systemPointer(ISystemPointerHandle::sizeNESW):
        return Qt::SizeBDiagCursor;
    case korv::ui::systemPointer(ISystemPointerHandle::sizeWE):
        return Qt::SizeHorCursor;
    case korv::ui::systemPointer(ISystemPointerHandle::sizeNS):
        return Qt::SizeVerCursor;
    case korv::ui::systemPointer(ISystemPointerHandle::illegal):
        return Qt::ForbiddenCursor;
    default:
        return std::nullopt;
    }
}
} // namespace

// Accepts only the desktop's handle and pointers that shapeOf() knows; otherwise the current
// pointer stays as it was. The cursor changes at once only during a mouse move, on the widget that
// received it. At other times just the value is stored for WinQueryPointer().
bool WinSetPointer(HWND hwndDesktop, HPOINTER pointer) {
    if (hwndDesktop != HWND_DESKTOP) {
        return false;
    }
    const auto shape = shapeOf(pointer);
    if (!shape) {
        return false;
    }
    pointerSlot() = pointer;
    if (QWidget* w = mouseWidget()) {
        w->setCursor(*shape);
    }
    return true;
}

HPOINTER WinQueryPointer(HWND) {
    return pointerSlot();
}
