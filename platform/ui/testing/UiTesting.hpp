// A harness for tests of windows built from the library. Link korv_ui_testing.
// Run under QT_QPA_PLATFORM=offscreen.
#pragma once

#include "ui/IColor.hpp"
#include "ui/IFrameWindow.hpp"
#include "ui/IMessageBox.hpp"
#include "ui/IRectangle.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

class IWindow;
class IFrameWindow;
class IListBox;

namespace korv::uitest {

// Makes sure the window system is up (tests may call it first).
void init();
// Runs the pending events (posted commands, queued callbacks) once.
void processEvents();
// Rethrows an exception that a window event raised while no message loop ran
// (the harness's own deliveries call it already).
void rethrowPending();

// The desktop's size as the library reports it; ISize() restores the screen's.
void setDesktopSize(const ISize& size);
// The work area (IWindow::workArea) every window reports; IRectangle()
// restores the screen's (the whole desktop while its size is set).
void setWorkArea(const IRectangle& area);
// The decoration a window manager gives each frame when it is first shown
// (IFrameWindow::decoration, whenDecorated); nullopt: none, as on the
// offscreen platform. Either forgets the decoration frames were given before.
void setWindowManagerDecoration(const std::optional<IFrameDecoration>& decoration);
// The metrics "System Proportional" reports (IFont::setTestMetrics).
void setSystemFontMetrics(unsigned long avgCharWidth, unsigned long maxCharHeight);

// Message boxes: while an object of this class lives, message boxes are not
// shown; each is recorded and answered from the queue (when the queue is
// empty, as if the box were closed: cancel, or its only button). A box shown
// until a descriptor is readable waits for it (poll) and answers ready when
// the queue is empty or holds ready next; any other answer is taken from the
// queue at once, as the user's button before the descriptor was readable.
struct MessageBoxRecord {
    std::string title;
    std::string text;
    unsigned long style;
    unsigned long helpId;
    IWindow* owner;
    std::string retryButton; // the label of the retry button, "" when none
    bool waited = false;     // shown until a descriptor was readable
};
class MessageBoxAnswers {
public:
    MessageBoxAnswers();
    MessageBoxAnswers(const MessageBoxAnswers&) = delete;
    MessageBoxAnswers& operator=(const MessageBoxAnswers&) = delete;
    ~MessageBoxAnswers();
    MessageBoxAnswers& answer(IMessageBox::Response response);
    const std::vector<MessageBoxRecord>& shown() const { return shown_; }

private:
    friend struct MessageBoxHook;
    std::vector<IMessageBox::Response> queue_;
    std::vector<MessageBoxRecord> shown_;
};

// Presses the button of the message box that is shown for real (no
// MessageBoxAnswers alive), as the user would; false when none is shown.
// retry presses the button added with setRetryButton.
bool pressMessageBoxButton(IMessageBox::Response response);
// Where that box is on the desktop (library coordinates, origin lower left);
// an empty rectangle when none is shown.
IRectangle shownMessageBoxRect();

// Calls fn(frame) once the next frame shown modally runs its modal loop (for
// example to press a button or close it). Calls queue up.
void onNextModal(std::function<void(IFrameWindow&)> fn);
// Calls fn when the next message loop (run, a modal loop) next runs events.
void post(std::function<void()> fn);

// Timers started with WinStartTimer and still running.
struct TimerRecord {
    IWindow* window;
    unsigned long id;
    unsigned long milliseconds;
};
std::vector<TimerRecord> timers();
// Delivers one tick of a running timer now; false when it does not run.
bool fireTimer(IWindow& window, unsigned long id);

// Keyboard: the key goes to the focus widget of the window's top-level
// window, as from the keyboard (accelerators and mnemonics apply).
enum Modifier : unsigned { none = 0, shift = 1, control = 2, alt = 4 };
// key: an ASCII letter, digit or '\t', '\r', ' ', 0x1B (Escape); or one below.
inline constexpr unsigned keyF1 = 0x10001;
inline constexpr unsigned keyF3 = 0x1000C;
inline constexpr unsigned keyF10 = 0x1000A;
inline constexpr unsigned keyUp = 0x10002;
inline constexpr unsigned keyDown = 0x10003;
inline constexpr unsigned keyHome = 0x10004;
inline constexpr unsigned keyEnd = 0x10005;
inline constexpr unsigned keyPageUp = 0x10006;
inline constexpr unsigned keyPageDown = 0x10007;
inline constexpr unsigned keyLeft = 0x10008;
inline constexpr unsigned keyRight = 0x10009;
inline constexpr unsigned keyPadEnter = 0x1000B; // Enter of the numeric keypad
inline constexpr unsigned keyMenu = 0x1000D;     // the menu (context menu) key
void sendKey(IWindow& window, unsigned key, unsigned modifiers = none);
// Mouse moves to a point of the window (its coordinates, origin lower left).
void moveMouse(IWindow& window, const IPoint& point);
// The user's click on a button or a list item.
void click(IWindow& button);
void clickItem(IListBox& list, unsigned long index, unsigned modifiers = none);
void doubleClickItem(IListBox& list, unsigned long index);
// A click on the empty part of the list, below its last line (the list must
// be high enough to have one).
void clickBelowItems(IListBox& list);
// A turn of the mouse wheel over the list: dx across (the horizontal wheel),
// dy up and down, in steps of one notch (positive: right or up).
void turnWheel(IListBox& list, int dx, int dy);

// The list's horizontal scroll bar, in pixels.
struct ScrollBarState {
    bool shown;
    int value;
    int maximum;
    int pageStep; // the width of the part of the lines that is in view
};
ScrollBarState horizontalScrollBar(const IListBox& list);
// The width line `index` takes as the list draws it (its whole text).
int lineWidth(const IListBox& list, unsigned long index);
// The lines the list shows from top to bottom (their indexes).
std::vector<unsigned long> visibleLines(const IListBox& list);
// The user's right click on a list item (a context menu request).
void rightClickItem(IListBox& list, unsigned long index);
// Chooses the item with this id of the pop-up menu that is open; false when
// no open pop-up menu has it.
bool choosePopupMenuItem(unsigned long id);
// Whether the item with this id of a pop-up menu, open or not, can be
// chosen; none when no pop-up menu has it.
std::optional<bool> popupMenuItemEnabled(unsigned long id);
// The system menu's Close on a frame (the close box of the title bar).
void closeWindow(IFrameWindow& frame);
// Chooses a menu item of the frame's menu bar; false when there is none.
bool chooseMenuItem(IFrameWindow& frame, unsigned long id);
// The check mark of the menu bar's item with this id as the menu draws it;
// none when the item is no toggle, or there is no such item.
std::optional<bool> menuItemCheckMark(IFrameWindow& frame, unsigned long id);
// The text (its resource text, "~" marks included) of the action bar item
// whose menu is open, "" when none is.
std::string openMenu(IFrameWindow& frame);

// Colours: a dark palette for the whole application (light text on dark
// windows, as dark desktop themes give), or the default one back.
void useDarkPalette(bool dark);
// Renders the window's top-level window as on the screen and answers, inside
// the window, 4 pixels in from its edges (past borders and frames), its
// background (the most frequent colour there), its text (the pixel that
// differs most from it) and their contrast ratio (WCAG 2: 1 to 21). For a
// frame, only its action bar is measured.
struct RenderedLooks {
    IColor background;
    IColor text;
    double contrast;
};
RenderedLooks renderedLooks(IWindow& window);
// renderedLooks(window).contrast.
double textContrast(IWindow& window);

// What a screen reader learns (QAccessible): the role by its AT-SPI name
// ("frame", "panel", "filler", "list", "list item", "push button", "label",
// "menu bar", "menu item", "separator", "popup menu"), the name and the
// description.
struct AccessibleInfo {
    std::string role, name, description;
    bool operator==(const AccessibleInfo&) const = default;
};
AccessibleInfo accessibleInfo(IWindow& window);
std::vector<AccessibleInfo> accessibleListItems(IListBox& list);
// Every item of the frame's action bar and of its menus, depth first.
std::vector<AccessibleInfo> accessibleMenuItems(IFrameWindow& frame);

// Texts that do not fit (Fit.cpp). A text is cut where the toolkit's layout
// of it in the control's font (word wrap included where the control wraps)
// needs more room than the control gives it: a label's, a push button's
// inside its bevel, the menu bar's items in its row, a menu wider than the
// screen. Two controls with texts whose rectangles cover each other overlap.
struct TextMisfit {
    std::string control;  // its kind and id: "push button 1003", "label 1011", "menu bar"
    std::string text;     // as shown, its mnemonic marked with "~" as in the resources
    std::string overlaps; // the control it covers, "" where the text is cut
    int shortAcross = 0;  // pixels missing across (overlapping, for an overlap)
    int shortUp = 0;      // pixels missing up and down
};
// Each text of the frame or box measured may first be replaced by what
// this makes of it (its "~" form in, its "~" form out), as a translation
// would: an accelerator hint after a tab is left alone.
using Retext = std::function<std::string(const std::string&)>;
// The shown window's top-level window, with its menu bar and menus.
std::vector<TextMisfit> misfitTexts(IWindow& window, const Retext& retext = {});
// The message box shown for real now (none: empty).
std::vector<TextMisfit> misfitTextsOfShownMessageBox(const Retext& retext = {});
// The pop-up menu that is open now.
std::vector<TextMisfit> misfitTextsOfOpenPopupMenu(const Retext& retext = {});
// Closes the message box shown for real, as Escape does; false when none is.
bool dismissShownMessageBox();
// Presses the button that accepts the message box shown for real (OK or
// Enter, in whatever language it is written); false when none is shown.
bool acceptShownMessageBox();
// Closes the open pop-up menu; false when none is.
bool closeOpenPopupMenu();
// Whether a font here can draw the script of the language (a catalog's name:
// "ja", "zh_CN", "ru", ...); where none can, Qt would draw empty boxes, and
// the widths measured would say nothing about the translation.
bool fontsCanWrite(const std::string& language);

IWindow* findChild(IWindow& parent, unsigned long id);
std::vector<std::string> listItems(const IListBox& list);

// The widget styles the toolkit offers here, and a switch between them for
// the whole application ("" goes back to the one it started with).
std::vector<std::string> widgetStyles();
void useWidgetStyle(const std::string& name);
// The window as it is drawn now, pixel by pixel.
std::vector<unsigned> drawnPixels(IWindow& window);
// The window that has the keyboard focus, nullptr when none of ours.
IWindow* focusWindow();
// The pointer last set with WinSetPointer.
unsigned long currentPointer();

} // namespace korv::uitest
