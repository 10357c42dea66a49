// Frame windows: the top-level window with its menu bar and client, modal
// runs, and the frame's standard handling of the system commands.
#include "Internal.hpp"
#include "ui/IEvent.hpp"
#include "ui/IHelpHook.hpp"
#include "ui/IMenuBar.hpp"

#include <QCloseEvent>
#include <QIcon>
#include <QImage>
#include <QMenuBar>
#include <QPixmap>
#include <QWindow>

namespace korv::ui {
namespace {

// Empty unless setDecorationOverride set one. noteDecoration asks for it before it looks at the
// platform, so an override also reaches frames on the offscreen platform.
std::optional<IFrameDecoration>& decorationOverride() {
    static std::optional<IFrameDecoration> d;
    return d;
}
// The last decoration a window manager really gave one of our frames; none
// where nothing decorates them (no window manager, the offscreen platform).
std::optional<IFrameDecoration>& lastDecoration() {
    static std::optional<IFrameDecoration> d;
    return d;
}

// Settles the frame's decoration. Once fd.decorated is set, even to all zeros, decoration()
// answers from it, whenDecorated() runs its function at once and showEvent installs no further
// filter.
void noteDecoration(IFrameWindow* frame, QWindow* window) {
    FrameData& fd = frameData(frame);
    IFrameDecoration d;
    const QString platform = QGuiApplication::platformName();
    if (decorationOverride()) {
        d = *decorationOverride();
    } else if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal")) {
        // No window manager there: the margins such a platform answers are
        // its own guess, and nothing is drawn around the frame.
    } else {
        // Read from _NET_FRAME_EXTENTS or the frame's windows on X11 (Qt's
        // xcb platform): known once the window manager has mapped the window.
        const QMargins m = window->frameMargins();
        d = IFrameDecoration{m.left(), m.top(), m.right(), m.bottom()};
    }
    fd.decorated = d;
    // An all-zero decoration is not remembered for other frames. Otherwise decoration() of a frame
    // not yet exposed would answer zeros instead of falling back to decorationHeight().
    if (d != IFrameDecoration{}) {
        lastDecoration() = d;
    }
    if (fd.onDecorated) {
        // The function runs from a later loop iteration, when the frame may be gone. So the call
        // keeps the handle and looks the window up again instead of holding the frame pointer.
        const IWindowHandle h = frame->handle();
        postCall(nullptr, [h, fn = std::move(fd.onDecorated)] {
            if (IWindow::windowWithHandle(h) != nullptr) {
                fn();
            }
        });
        // A moved-from std::function has an unspecified state, so it is emptied explicitly for the
        // test of fd.onDecorated to stay meaningful.
        fd.onDecorated = nullptr;
    }
}

class FrameWidget : public Bridge<QWidget> {
public:
    explicit FrameWidget(IWindow* w) : Bridge<QWidget>(w) {}

protected:
    void closeEvent(QCloseEvent* e) override {
        // Close goes the way of the system menu's Close; whether the window
        // closes is the frame's standard handling's decision.
        e->ignore();
        if (win != nullptr) {
            // In defaultProcedure kScClose becomes kMsgClose, which dismisses a modal frame with
            // result 2, or hides any other frame and ends the innermost run loop.
            deliver(win, kMsgSysCommand, kScClose, 0);
        }
    }
    void resizeEvent(QResizeEvent* e) override {
        Bridge<QWidget>::resizeEvent(e);
        if (win != nullptr) {
            layoutFrame(static_cast<IFrameWindow*>(win));
        }
    }
    void showEvent(QShowEvent* e) override {
        Bridge<QWidget>::showEvent(e);
        if (win != nullptr) {
            layoutFrame(static_cast<IFrameWindow*>(win));
            // The filter waits on the native window, which the widget has by the time it is shown.
            // Showing the frame again before its first expose does no harm: Qt keeps a filter
            // object installed only once per watched object.
            if (!frameData(static_cast<IFrameWindow*>(win)).decorated &&
                windowHandle() != nullptr) {
                windowHandle()->installEventFilter(this);
            }
        }
    }
    // The first expose: the window manager has mapped the frame, so its
    // decoration is known.
    bool eventFilter(QObject* watched, QEvent* e) override {
        QWindow* window = windowHandle();
        // Qt also sends Expose when a window stops being exposed, hence the isExposed() test. The
        // filter is removed before the decoration is noted, and the event is still passed on to
        // the base class.
        if (watched == window && e->type() == QEvent::Expose && window->isExposed()) {
            window->removeEventFilter(this);
            if (win != nullptr && !frameData(static_cast<IFrameWindow*>(win)).decorated) {
                noteDecoration(static_cast<IFrameWindow*>(win), window);
            }
        }
        return Bridge<QWidget>::eventFilter(watched, e);
    }
};

// Uses the size hint, not the bar's current height, because layoutFrame needs the value before it
// has given the bar its geometry.
int menuHeight(const FrameData& fd) {
    return fd.menuBar != nullptr ? fd.menuBar->sizeHint().height() : 0;
}

// Builds a Qt icon from palette pixels and a one-bit mask. Unusable sizes or missing pixels give a
// null icon, which the constructor records as hasIcon being false; a missing mask makes every
// pixel opaque.
QIcon makeIcon(const korv::res::Icon& icon) {
    if (icon.width == 0 || icon.height == 0 || icon.width > korv::res::kMaxIconSide ||
        icon.height > korv::res::kMaxIconSide || icon.pixels == nullptr) {
        return {};
    }
    QImage img(static_cast<int>(icon.width), static_cast<int>(icon.height), QImage::Format_ARGB32);
    // Mask rows are padded to whole bytes, with the leftmost pixel in the highest bit. For a width
    // of 20 a row takes (20 + 7) / 8 = 3 bytes, so pixel x = 10, y = 2 is bit 5 of byte 2 * 3 + 1
    // = 7.
    const unsigned rowBytes = (icon.width + 7) / 8;
    for (unsigned y = 0; y < icon.height; ++y) {
        for (unsigned x = 0; x < icon.width; ++x) {
            const unsigned bit = 7 - x % 8;
            const unsigned at = y * rowBytes + x / 8;
            const bool andBit = icon.andMask != nullptr && ((icon.andMask[at] >> bit) & 1) != 0;
            // The remainder keeps a pixel value beyond the palette from reading outside it.
            const unsigned char* rgb =
                icon.palette[icon.pixels[y * icon.width + x] % korv::res::kPaletteSize];
            // Where the AND mask is set the desktop shows through (the XOR
            // mask would invert it; an image cannot, so it stays clear).
            img.setPixel(static_cast<int>(x), static_cast<int>(y),
                         andBit ? qRgba(0, 0, 0, 0) : qRgb(rgb[0], rgb[1], rgb[2]));
        }
    }
    return QIcon(QPixmap::fromImage(img));
}

// The frame's focus on showing: the control that was given the focus while
// the frame was hidden, when it can still take it, else the first tab stop.
void focusFirstTabStop(QWidget* top) {
    if (IFrameWindow* f = dynamic_cast<IFrameWindow*>(windowOf(top))) {
        FrameData& fd = frameData(f);
        IWindow* chosen = IWindow::windowWithHandle(fd.focusOnShow);
        // The request is used up even when the control can no longer take the focus, so a later
        // showing does not go back to it.
        fd.focusOnShow = IWindowHandle();
        QWidget* cw = chosen != nullptr ? chosen->impl()->widget.data() : nullptr;
        if (cw != nullptr && cw->window() == top && cw->isVisibleTo(top) && cw->isEnabled() &&
            cw->focusPolicy() != Qt::NoFocus) {
            cw->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
    // Qt's focus chain is a ring, so coming back to top means that every widget was tried. The
    // frame's widget then takes the focus itself.
    for (QWidget* w = top->nextInFocusChain(); w != nullptr && w != top;
         w = w->nextInFocusChain()) {
        if ((w->focusPolicy() & Qt::TabFocus) != 0 && w->isVisibleTo(top) && w->isEnabled() &&
            w->window() == top) {
            w->setFocus(Qt::TabFocusReason);
            return;
        }
    }
    top->setFocus(Qt::OtherFocusReason);
}

} // namespace

// Fixes both the minimum and the maximum size. The program can still resize the frame, because
// each new size passed here replaces the fixed one.
void FrameData::sizingTopLevel(QWidget* widget, int width, int height) {
    // Without a sizing border the user cannot change the frame's size either.
    if ((style & IFrameWindow::sizingBorder) == 0) {
        widget->setFixedSize(width, height);
    }
}

// False only for the client: layoutFrame stretches it over the whole area below the menu bar, so
// moving it with the lower-left corner would be wasted.
bool FrameData::keepsPlace(const IWindow& child) const {
    return child.handle() != client;
}

void FrameData::placed() {
    layoutFrame(&frame);
}

// Puts the menu bar along the top and gives the client the rest. The bar is placed in Qt
// coordinates, the client in the library's, which count up from the bottom: with a 400 by 300
// widget and a 20 high bar, the client gets (0, 0, 400, 280). It is safe to call repeatedly, as an
// unchanged client is not set again.
void layoutFrame(IFrameWindow* frame) {
    FrameData& fd = frameData(frame);
    QWidget* fw = frame->impl()->widget;
    if (fw == nullptr) {
        return;
    }
    const int mh = menuHeight(fd);
    if (fd.menuBar != nullptr) {
        fd.menuBar->setGeometry(0, 0, fw->width(), mh);
    }
    IWindow* client = IWindow::windowWithHandle(fd.client);
    // The client is looked up by handle and may be gone, or may since have been given another
    // parent; in both cases it is left alone.
    if (client != nullptr && client->impl()->widget != nullptr &&
        client->impl()->widget->parentWidget() == fw) {
        // A frame lower than its menu bar gives the client height 0, not a negative one.
        const IRectangle want(0, 0, fw->width(), std::max(0, fw->height() - mh));
        if (client->rect() != want) {
            setRect(client, want);
        }
    }
}

IFrameWindow* frameOf(QWidget* widget) {
    if (widget == nullptr) {
        return nullptr;
    }
    IWindow* w = windowOf(widget->window());
    IFrameWindow* f = dynamic_cast<IFrameWindow*>(w);
    return f;
}

// Finds the nearest help hook, starting at the frame and going up through its owners. The focused
// id is taken once, from the starting frame, so an owner's hook still learns which control the
// user was in. Without a focused control it is 0.
bool requestHelp(IFrameWindow* frame, int request) {
    unsigned long focusedId = 0;
    // The focus of the frame's own window, also while that window is not the
    // active one (then QApplication::focusWidget() names none).
    QWidget* fw = QApplication::focusWidget();
    QWidget* top = frame != nullptr && frame->impl()->widget != nullptr
                       ? frame->impl()->widget->window()
                       : nullptr;
    if (top != nullptr && (fw == nullptr || fw->window() != top)) {
        fw = top->focusWidget();
    }
    if (IWindow* focused = enclosingWindow(fw)) {
        focusedId = focused->id();
    }
    IFrameWindow* f = frame;
    // The limit ends the walk should the owners form a circle.
    for (int hops = 0; f != nullptr && hops < 32; ++hops) {
        // The first hook found decides: when it returns false, owners further up are not asked.
        if (IHelpHook* hook = frameData(f).helpHook) {
            return hook->helpRequested(*f, static_cast<IHelpHook::Request>(request), focusedId);
        }
        IWindow* o = f->owner();
        IFrameWindow* next = dynamic_cast<IFrameWindow*>(o);
        // An owner may be a control and not a frame; the walk then goes on with the frame that
        // holds it. If that is the frame just tried, the walk ends.
        if (next == nullptr && o != nullptr && o->impl()->widget != nullptr) {
            next = frameOf(o->impl()->widget);
        }
        f = next == f ? nullptr : next;
    }
    return false;
}

} // namespace korv::ui

using namespace korv::ui;

IFrameWindow::IFrameWindow(const IResourceId& resourceId, IWindow* parent, IWindow* owner,
                           const IRectangle& initial, Style style, const char* title) {
    ensureApp();
    // The role must exist before the widget does: frameData() casts and dereferences it unchecked,
    // and the widget's events call it.
    impl()->role = std::make_unique<FrameData>(*this);
    FrameData& fd = frameData(this);
    fd.style = style;
    auto* w = new FrameWidget(this);
    // CustomizeWindowHint turns off Qt's default decorations, so the frame gets just the title,
    // menu and buttons that its style bits add below.
    Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint;
    if ((style & titleBar) != 0) {
        flags |= Qt::WindowTitleHint;
    }
    if ((style & systemMenu) != 0) {
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    }
    if ((style & minimizeButton) != 0) {
        flags |= Qt::WindowMinimizeButtonHint;
    }
    if ((style & maximizeButton) != 0) {
        flags |= Qt::WindowMaximizeButtonHint;
    }
    w->setWindowFlags(flags);
    const unsigned long rid = resourceId.id();
    const IResourceLibrary& lib = resourceId.resourceLibrary();
    if ((style & accelerator) != 0 && lib.contains(IResourceLibrary::acceleratorTable, rid)) {
        // Only the address is kept; the table stays the resource library's and must live as long
        // as the frame uses it.
        fd.accel = &lib.loadAccelTable(rid);
    }
    if ((style & minimizedIcon) != 0 && lib.contains(IResourceLibrary::icon, rid)) {
        const QIcon icon = makeIcon(lib.loadIcon(rid));
        fd.hasIcon = !icon.isNull();
        w->setWindowIcon(icon);
    }
    // A title passed in wins over the string resource, even an empty one. The resource is
    // consulted only for frames with a title bar.
    if (title != nullptr) {
        w->setWindowTitle(toQ(title));
    } else if ((style & titleBar) != 0 && lib.contains(IResourceLibrary::string, rid)) {
        w->setWindowTitle(toQ(lib.loadString(rid)));
    }
    createWindow(this, w, rid, parent, owner, initial, style);
    // Made last, because the menu bar is handed this frame, which has its handle and geometry only
    // after createWindow.
    if ((style & menuBar) != 0 && lib.contains(IResourceLibrary::menu, rid)) {
        fd.ownedMenu = std::make_unique<IMenuBar>(resourceId, this);
    }
}

// The menu goes first, while the frame's data is still there for it. Ending the modal loop lets a
// showModally() in progress return; it then finds the handle no longer leads to this frame and
// gives 0.
IFrameWindow::~IFrameWindow() {
    FrameData& fd = frameData(this);
    fd.ownedMenu.reset();
    if (fd.modalLoop != nullptr) {
        fd.modalLoop->exit();
    }
}

IFrameWindow& IFrameWindow::setClient(IWindow* c) {
    FrameData& fd = frameData(this);
    // Kept as a handle, so that client() can look the window up anew each time instead of holding
    // a pointer to a deleted one. Passing nullptr leaves the frame without a client but does not
    // hide or delete the old one.
    fd.client = c != nullptr ? c->handle() : IWindowHandle();
    QWidget* fw = impl()->widget;
    if (c != nullptr && c->impl()->widget != nullptr && fw != nullptr) {
        QWidget* cw = c->impl()->widget;
        if (cw->parentWidget() != fw) {
            // Qt's setParent moves a widget to the new parent's origin and hides it. So the
            // rectangle is read before and set again after, and show() follows. A hidden frame
            // lays its client out when it is shown.
            const IRectangle r = c->rect();
            cw->setParent(fw);
            setRect(c, r);
        }
        cw->show();
        if (fw->isVisible()) {
            layoutFrame(this);
        }
    }
    return *this;
}

IWindow* IFrameWindow::client() const {
    return windowWithHandle(frameData(this).client);
}

// The inverse of layoutFrame: adds the menu bar's height on top of the client area, without the
// window manager's decoration. With a 20 high bar, (10, 10, 410, 290) becomes (10, 10, 410, 310).
IRectangle IFrameWindow::frameRectFor(const IRectangle& c) const {
    return IRectangle(c.left(), c.bottom(), c.right(), c.top() + menuHeight(frameData(this)));
}

namespace {
std::vector<std::function<void(IFrameWindow&)>>& modalCallbacks() {
    static std::vector<std::function<void(IFrameWindow&)>> q;
    return q;
}
} // namespace

// Frames that were already exposed keep the decoration they noted; only those exposed later take
// this one.
void korv::ui::setDecorationOverride(const std::optional<IFrameDecoration>& decoration) {
    decorationOverride() = decoration;
    // What frames were given before no longer says what the next ones get.
    lastDecoration().reset();
}

// Answers with the best knowledge so far: this frame's own decoration, else the last one another
// frame got, else an estimate with just a top edge. The answer can therefore change once the frame
// is exposed.
IFrameDecoration IFrameWindow::decoration() const {
    const FrameData& fd = frameData(this);
    if (fd.decorated) {
        return *fd.decorated;
    }
    if (lastDecoration()) {
        return *lastDecoration();
    }
    return IFrameDecoration{0, decorationHeight(), 0, 0};
}

// Runs fn at once when the decoration is known, else a loop iteration after the first expose. Only
// one function is held: a second call before then replaces the first.
IFrameWindow& IFrameWindow::whenDecorated(std::function<void()> fn) {
    FrameData& fd = frameData(this);
    if (fd.decorated) {
        fn();
    } else {
        fd.onDecorated = std::move(fn);
    }
    return *this;
}

void korv::ui::queueModalCallback(std::function<void(IFrameWindow&)> fn) {
    modalCallbacks().push_back(std::move(fn));
}

// Shows the frame and blocks in a nested loop until dismiss(), a close or the frame's deletion
// ends it. The frame is hidden afterwards, even if it was visible before. The result is not reset
// at the start, so a value from setResult() stands unless dismiss() replaces it.
unsigned long IFrameWindow::showModally() {
    FrameData& fd = frameData(this);
    QWidget* w = impl()->widget;
    if (w == nullptr) {
        throw IInvalidRequest("The frame window has no window to show modally.");
    }
    if (fd.modalLoop != nullptr) {
        throw IInvalidRequest("The frame window is already shown modally.");
    }
    const bool wasVisible = w->isVisible();
    // Qt applies a changed modality only when the window is shown anew, so a visible frame is
    // hidden first.
    if (wasVisible) {
        w->hide();
    }
    w->setWindowModality(Qt::ApplicationModal);
    fd.dismissed = false;
    Loop loop(Loop::modal);
    // Registered before show(), so that a dismiss() or close during showing finds the loop and a
    // second showModally() is refused.
    fd.modalLoop = &loop;
    show(true);
    if (!modalCallbacks().empty()) {
        auto fn = std::move(modalCallbacks().front());
        // One queued callback is used per modal run, oldest first. It is taken off before it runs,
        // so a modal frame opened from inside it gets the next one.
        modalCallbacks().erase(modalCallbacks().begin());
        const IWindowHandle h = handle();
        // The application is the context, so the callback may delete the frame.
        postCall(nullptr, [h, fn] {
            if (auto* f = dynamic_cast<IFrameWindow*>(IWindow::windowWithHandle(h))) {
                fn(*f);
            }
        });
    }
    // The frame may have been dismissed while show() ran, before the loop started. QEventLoop
    // forgets an exit requested before exec(), so the quit flag has to carry it.
    if (fd.dismissed) {
        loop.quit = true;
    }
    // Done in a destructor so that it also happens when runLoop rethrows an exception. It is
    // declared after loop and thus destroyed before it, which keeps modalLoop from pointing at a
    // dead loop. The handle is checked first, because the frame may be deleted by then; self is
    // only compared until that check has passed.
    struct Restore {
        IFrameWindow* self;
        IWindowHandle h;
        ~Restore() {
            if (IWindow::windowWithHandle(h) != self) {
                return;
            }
            FrameData& d = frameData(self);
            d.modalLoop = nullptr;
            if (QWidget* qw = self->impl()->widget) {
                qw->hide();
                qw->setWindowModality(Qt::NonModal);
            }
        }
    } restore{this, handle()};
    runLoop(loop);
    // A frame deleted during its own modal loop has no result left to give.
    return windowWithHandle(restore.h) == this ? frameData(this).result : 0;
}

// Stores the result before ending the loop, since showModally() reads it on return. The loop is
// only told to end, so the caller's code after dismiss() still runs first. A frame that is not
// modal is just hidden; neither kind is deleted.
IFrameWindow& IFrameWindow::dismiss(unsigned long r) {
    FrameData& fd = frameData(this);
    fd.result = r;
    fd.dismissed = true;
    if (fd.modalLoop != nullptr) {
        fd.modalLoop->exit();
    }
    if (impl()->widget != nullptr) {
        impl()->widget->hide();
    }
    return *this;
}

unsigned long IFrameWindow::result() const {
    return frameData(this).result;
}

IFrameWindow& IFrameWindow::setResult(unsigned long r) {
    frameData(this).result = r;
    return *this;
}

bool IFrameWindow::isModal() const {
    return frameData(this).modalLoop != nullptr;
}

IFrameWindow& IFrameWindow::close() {
    sendEvent(kMsgSysCommand, kScClose, 0);
    return *this;
}

// Areas other than the background all set the text colour. A text colour is fitted to the window
// colour in force at the time, so set the background first; setting it later may replace the text
// colour to keep it readable.
IFrameWindow& IFrameWindow::setColor(ColorArea area, const IColor& c) {
    QWidget* w = impl()->widget;
    if (w == nullptr) {
        return *this;
    }
    QPalette p = w->palette();
    const QColor q =
        area == background ? themedBackground(c) : themedInk(c, p.color(QPalette::Window), true);
    if (area == background) {
        // Remembers the colour as the program gave it, so that color() returns it even when a dark
        // scheme shows another.
        frameData(this).background = c;
        p.setColor(QPalette::Window, q);
        keepTextReadable(p, q);
        w->setAutoFillBackground(true);
        // The action bar draws its items' text in ButtonText on this background.
        if (QMenuBar* bar = frameData(this).menuBar) {
            QPalette barPalette = bar->palette();
            barPalette.setColor(QPalette::Window, q);
            keepTextReadable(barPalette, q, QPalette::ButtonText);
            bar->setPalette(barPalette);
        }
    } else {
        p.setColor(QPalette::WindowText, q);
    }
    w->setPalette(p);
    return *this;
}

// The background comes back as it was set, but a text colour is read from the palette and may be
// the adapted one.
IColor IFrameWindow::color(ColorArea area) const {
    QWidget* w = impl()->widget;
    if (area == background && frameData(this).background) {
        return *frameData(this).background;
    }
    if (w == nullptr) {
        return IColor(0, 0, 0);
    }
    return fromQColor(
        w->palette().color(area == background ? QPalette::Window : QPalette::WindowText));
}

IFrameWindow& IFrameWindow::setTitleText(const char* text) {
    if (impl()->widget != nullptr) {
        impl()->widget->setWindowTitle(toQ(text != nullptr ? text : ""));
    }
    return *this;
}

std::string IFrameWindow::titleText() const {
    return impl()->widget != nullptr ? fromQ(impl()->widget->windowTitle()) : std::string();
}

const korv::res::AccelTable* IFrameWindow::acceleratorTable() const {
    return frameData(this).accel;
}

IMenuBar* IFrameWindow::actionBar() const {
    return frameData(this).menuObject;
}
bool IFrameWindow::hasIcon() const {
    return frameData(this).hasIcon;
}
void IFrameWindow::setHelpHook(IHelpHook* hook) {
    frameData(this).helpHook = hook;
}
IHelpHook* IFrameWindow::helpHook() const {
    return frameData(this).helpHook;
}

// On a hidden frame this only leaves the wish for show() to carry out. show() does not clear it,
// so later showings activate the frame again.
IFrameWindow& IFrameWindow::setFocus() {
    frameData(this).wantFocus = true;
    if (QWidget* w = impl()->widget; w != nullptr && w->isVisible()) {
        w->activateWindow();
        focusFirstTabStop(w);
    }
    return *this;
}

IFrameWindow& IFrameWindow::show(Boolean b) {
    IWindow::show(b);
    if (QWidget* w = impl()->widget; b && w != nullptr) {
        // The menu bar or client may have changed while the frame was hidden, when setClient skips
        // the layout.
        layoutFrame(this);
        if (frameData(this).wantFocus) {
            w->activateWindow();
            focusFirstTabStop(w);
        }
    }
    return *this;
}

// What a frame does with an event by default. Commands go to the client and bring back its result;
// a system close is turned into kMsgClose, so there are two separate events at which closing can
// be intercepted. Other system commands end here without reaching the base class.
void IFrameWindow::defaultProcedure(IEvent& event) {
    FrameData& fd = frameData(this);
    switch (event.eventId()) {
    case kMsgCommand:
        // A frame that is its own client would otherwise send itself the command without end.
        if (IWindow* c = client(); c != nullptr && c != this) {
            event.setResult(c->sendEvent(event.eventId(), event.parameter1(), event.parameter2()));
        }
        break;
    case kMsgSysCommand:
        switch (event.parameter1().number1()) {
        case kScClose:
            event.setResult(sendEvent(kMsgClose));
            break;
        case kScHelpKeys:
            event.setResult(requestHelp(this, static_cast<int>(IHelpHook::Request::keys)));
            break;
        case kScHelpIndex:
            event.setResult(requestHelp(this, static_cast<int>(IHelpHook::Request::index)));
            break;
        default:
            break;
        }
        break;
    case kMsgClose:
        // A modal close makes showModally() return 2. Otherwise the frame is only hidden, not
        // deleted, and the innermost run loop is told to end.
        if (fd.modalLoop != nullptr) {
            dismiss(2);
        } else {
            hide();
            quitInnermostRunLoop();
        }
        break;
    default:
        IWindow::defaultProcedure(event);
        break;
    }
}
