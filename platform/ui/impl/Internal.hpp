// Internals of the window class library: the Qt side. Only the library's own
// .cpp files include this header.
#pragma once

#include "ui/IButton.hpp"
#include "ui/IColor.hpp"
#include "ui/IException.hpp"
#include "ui/IFont.hpp"
#include "ui/IFrameWindow.hpp"
#include "ui/IMenuBar.hpp"
#include "ui/IPointerHandle.hpp"
#include "ui/IWindow.hpp"

#include <QApplication>
#include <QColor>
#include <QEventLoop>
#include <QPalette>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QListView;
class QMenuBar;
class IListBox;
class QMouseEvent;

namespace korv::ui {

// Pointer handles of the system pointers: kSystemPointerBase + identifier, so
// that 0 stays "no pointer".
inline constexpr HPOINTER kSystemPointerBase = 0x100;
constexpr HPOINTER systemPointer(ISystemPointerHandle::Identifier id) {
    return kSystemPointerBase + id;
}

// The QApplication, created on first use with the arguments of setArgs.
QApplication* ensureApp();

// Texts: library texts (const char*) are UTF-8, sanitised; resource strings
// arrive already converted.
QString toQ(std::string_view utf8);
std::string fromQ(const QString& text);
// A text in the user's language: looked up in the program's text domain
// (IProgramIdentity::textDomain), as written where it has none or the
// catalog lacks it. The library's own texts are marked with it, so that the
// program's translation template takes them up.
const char* tr(const char* english);
// A resource's text: what comes before a menu item's "\t" is translated, its
// accelerator hint after it is kept (the toolkit names the keys).
std::string translatedResourceText(const std::string& utf8);
// "~" marks a mnemonic ("~~" a tilde); Qt uses "&" ("&&" an ampersand).
QString mnemonicToQt(std::string_view tildeText);
// The mnemonic letter of a text in tilde form, upper case (in any script);
// 0 when none.
char32_t mnemonicOf(std::string_view tildeText);
// A typed character as mnemonicOf gives it: upper case.
char32_t mnemonicKey(char32_t ch);
QFont qtFont(const IFont& font);

// Desktop geometry as the library reports it.
ISize desktopSize();
void setDesktopSizeOverride(const ISize& size);
// The available area of the screen that widget is on (the primary screen for
// nullptr) in desktop coordinates; the whole desktop while its size is
// overridden, or the work area override when one is set.
IRectangle desktopWorkArea(const QWidget* widget);
void setWorkAreaOverride(const IRectangle& area);
// The decoration every frame is given when it is first exposed, in place of
// the window manager's (nullopt: the window manager's).
void setDecorationOverride(const std::optional<IFrameDecoration>& decoration);

// Message loops. Every loop the library runs is one of these, so an escaping
// exception can end all of them.
struct Loop {
    enum Kind { run, modal, box };
    explicit Loop(Kind k) : kind(k) {}
    Kind kind;
    QEventLoop loop;
    bool quit = false;
    void exit() {
        quit = true;
        loop.exit(0);
    }
};
// Runs l until it is told to exit, then rethrows a pending exception.
void runLoop(Loop& l);
std::vector<Loop*>& loops();
void quitAllLoops();
void quitInnermostRunLoop();

// The boundary between Qt's callbacks and library code: runs fn; any
// exception is kept, every loop is told to end, and the loop that was running
// rethrows it when it returns. The whole way of an exception out of a
// handler is told once, above offerException in Window.cpp.
void boundary(const std::function<void()>& fn);
void deliver(IWindow* window, unsigned long msg, unsigned long p1, unsigned long p2);
void deliverTo(IWindowHandle handle, unsigned long msg, unsigned long p1, unsigned long p2);
void rethrowPending();
bool hasPending();
// Queued call, run by the next loop iteration (inside boundary). The call is
// dropped when context has gone.
void postCall(QObject* context, std::function<void()> fn);

// The IWindow that a widget belongs to (through the bridge mark).
class BridgeMark {
public:
    virtual ~BridgeMark() = default;
    IWindow* win = nullptr;
};
IWindow* windowOf(const QWidget* widget);
// The mark of the keyboard focus that every focusable control draws itself
// over what its style drew: a dotted frame just inside `rect`, in `color`.
// Some styles draw none until the keyboard moved the focus (Fusion), so a
// focus set at start would otherwise not show.
void drawFocusMark(QWidget* on, const QRect& rect, const QColor& color);
// The view of a list box, after it was told of every line appended.
QListView* announcedListView(const IListBox& list);
// Sends kMsgControl with notify code `code` from a control to its owner.
void notifyOwner(IWindow* control, unsigned long code);
// Sends the control's owner msg with the control's id (its low 16 bits) and
// p2; a control without an owner sends nothing.
void tellOwner(IWindow* control, unsigned long msg, unsigned long p2);
// The IWindow of widget or of the nearest parent widget that has one.
IWindow* enclosingWindow(const QWidget* widget);
void widgetDestroyed(IWindow* win);
void dispatchMouseMove(IWindow* win, QWidget* widget, QMouseEvent* e);

// A Qt widget class that reports to its IWindow.
template <class Base> class Bridge : public Base, public BridgeMark {
public:
    template <class... A>
    explicit Bridge(IWindow* w, A&&... args) : Base(std::forward<A>(args)...) {
        win = w;
        this->setMouseTracking(true);
    }
    ~Bridge() override {
        IWindow* w = win;
        win = nullptr;
        if (w != nullptr) {
            { widgetDestroyed(w); }
        }
    }

protected:
    void mouseMoveEvent(QMouseEvent* e) override {
        Base::mouseMoveEvent(e);
        if (win != nullptr) {
            { dispatchMouseMove(win, this, e); }
        }
    }
};

// What a kind of window adds to the base window's bookkeeping. The base
// (Window.cpp) calls these on every window and knows no subclass; a kind that
// needs more registers its own role when it is made (the frame: FrameData).
struct WindowRole {
    virtual ~WindowRole() = default;
    // A top-level window is about to be given this size.
    virtual void sizingTopLevel(QWidget* widget, int width, int height) {
        (void)widget, (void)width, (void)height;
    }
    // Whether child keeps its place relative to the window's lower-left corner
    // when the window's height changes; the frame lays out its client itself.
    virtual bool keepsPlace(const IWindow& child) const {
        (void)child;
        return true;
    }
    // The window's geometry was set.
    virtual void placed() {}
    // control, inside this top-level window, was given the focus while the
    // window was hidden.
    virtual void focusedWhileHidden(IWindowHandle control) { (void)control; }
};

struct FrameData : WindowRole {
    explicit FrameData(IFrameWindow& f) : frame(f) {}
    void sizingTopLevel(QWidget* widget, int width, int height) override;
    bool keepsPlace(const IWindow& child) const override;
    void placed() override;
    void focusedWhileHidden(IWindowHandle control) override { focusOnShow = control; }

    IFrameWindow& frame;
    IWindowHandle client;
    // What the window manager did, once the frame was first exposed.
    std::optional<IFrameDecoration> decorated;
    std::function<void()> onDecorated;
    QMenuBar* menuBar = nullptr;
    IMenuBar* menuObject = nullptr;
    const korv::res::AccelTable* accel = nullptr;
    Loop* modalLoop = nullptr;
    bool dismissed = false;
    unsigned long result = 0;
    IHelpHook* helpHook = nullptr;
    bool hasIcon = false;
    bool wantFocus = false;
    IWindowHandle focusOnShow; // a control given the focus while the frame was hidden
    IWindow::Style style = 0;
    std::optional<IColor> background;
    std::unique_ptr<IMenuBar> ownedMenu; // the menu of the menuBar style
};

struct ButtonData {
    std::string text;
    std::map<int, IColor> colors;
};

} // namespace korv::ui

struct IWindow::Impl {
    explicit Impl(IWindow* s) : self(s) {}
    IWindow* self;
    QPointer<QWidget> widget;
    unsigned long id = 0;
    IWindowHandle handle;
    IWindowHandle parent;
    IWindowHandle owner;
    bool topLevel = false;
    bool autoDelete = false;
    bool destroying = false;
    std::vector<IWindow*> children;
    std::map<unsigned long, QPointer<QTimer>> timers;
    // What the window's kind adds (a frame's FrameData); none for most.
    std::unique_ptr<korv::ui::WindowRole> role;
    std::unique_ptr<korv::ui::ButtonData> button;
    std::optional<IFont> font;
    std::optional<IColor> background;
    bool tabStop = false;
    bool isControl = false;
};

namespace korv::ui {
// The window's widget as the Qt class its constructor made, nullptr when the
// widget has gone or is of another class.
template <class W> W* widgetAs(const IWindow* w) {
    return qobject_cast<W*>(w->impl()->widget.data());
}
// A point inside widget: the library counts y up from the bottom row, Qt down
// from the top row.
inline QPoint toQtPoint(const QWidget* widget, const IPoint& p) {
    return {static_cast<int>(p.x()), widget->height() - 1 - static_cast<int>(p.y())};
}
inline IPoint fromQtPoint(const QWidget* widget, const QPoint& p) {
    return IPoint(p.x(), widget->height() - 1 - p.y());
}
// Gives the palette a text colour (role, WindowText unless told) that reads
// on a background forced on a window (WCAG AA, 4.5:1): its own when that
// reads, else black or white, whichever reads better. Child windows inherit
// it; lists and buttons keep their own roles (Text on Base, ButtonText on
// Button), and so their palette's colours.
void keepTextReadable(QPalette& palette, const QColor& background,
                      QPalette::ColorRole role = QPalette::WindowText);
// The colours a program gives are chosen for a light desktop scheme. Under a
// light palette they are used as given. Under a dark one (its window
// darker than its text) they are moved onto the palette, so that the whole
// window keeps one theme: a background becomes the palette's window colour,
// and a text or border colour keeps its place between black (the text) and
// white as a place between the palette's text and window colours; a text
// colour then moves toward the text colour until it reads on `background`.
// So two looks that differ in the light scheme differ in the dark one too.
QColor themedBackground(const IColor& c);
QColor themedInk(const IColor& c, const QColor& background, bool text);
// The WCAG 2 contrast ratio of two colours, 1 to 21.
double contrastRatio(const QColor& a, const QColor& b);
// Whether text in this colour reads on that background (4.5:1 or more).
bool readsOn(const QColor& text, const QColor& background);

inline QColor toQColor(const IColor& c) {
    return QColor(c.redMix(), c.greenMix(), c.blueMix());
}
inline IColor fromQColor(const QColor& q) {
    return IColor(static_cast<unsigned char>(q.red()), static_cast<unsigned char>(q.green()),
                  static_cast<unsigned char>(q.blue()));
}
// The first window below w (depth first, in creation order) that pred
// accepts, nullptr when none.
IWindow* firstDescendant(const IWindow* w, const std::function<bool(IWindow*)>& pred);
// Creates the window's bookkeeping around widget: handle, parent, owner,
// geometry and the style bits common to all windows.
void createWindow(IWindow* self, QWidget* widget, unsigned long id, IWindow* parent, IWindow* owner,
                  const IRectangle& rect, IWindow::Style style);
// Sets the geometry in the library's coordinates; children of a resized
// window keep their places relative to its lower-left corner.
void setRect(IWindow* w, const IRectangle& rect);
// The role of a window: its kind's, or one that adds nothing.
inline WindowRole& roleOf(const IWindow* w) {
    static WindowRole none;
    WindowRole* r = w->impl()->role.get();
    return r != nullptr ? *r : none;
}
// The frame part of a frame window's data: the role every IFrameWindow
// registers when it is made.
inline FrameData& frameData(const IFrameWindow* f) {
    return static_cast<FrameData&>(*f->impl()->role);
}

// Installed once on the application: the keyboard filter of KeyFilter.cpp
// and the accessibility bridge of Accessible.cpp.
void installKeyFilter(QApplication* app);
void installAccessibility();

void layoutFrame(IFrameWindow* frame);
QWidget* parentWidgetFor(IWindow* parent);
// A new control's focus as its style asks: with IControl::tabStop Tab and a
// click reach it, without it only a click does.
void applyTabStopStyle(IWindow* control, QWidget* widget, IWindow::Style style);
// The frame of the top-level window that holds widget, nullptr when none.
IFrameWindow* frameOf(QWidget* widget);
// Walks the frame and its owners for one with a help hook.
bool requestHelp(IFrameWindow* frame, int request);
void markRejected(IException& e);
bool isRejected(const IException& e);
// For the test harness.
// What a message box was asked to show, for the test harness's answerer.
struct BoxRequest {
    IWindow* owner;
    const std::string& title;
    const std::string& text;
    unsigned long style;
    unsigned long helpId;
    const std::string& retryButton; // "" when it has none
    int waitFd;                     // -1 unless shown until it is readable
};
struct BoxAnswerer {
    virtual ~BoxAnswerer() = default;
    virtual unsigned long answer(const BoxRequest& request) = 0;
};
void setBoxAnswerer(BoxAnswerer* a);
void queueModalCallback(std::function<void(IFrameWindow&)> fn);
struct TimerInfo {
    IWindow* window;
    unsigned long id;
    unsigned long ms;
};
std::vector<TimerInfo> runningTimers();
std::vector<IWindow*> allWindows();
unsigned long currentPointer();
} // namespace korv::ui
