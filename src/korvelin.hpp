// The application shell: the main window, its handlers, and the start-up logo.
#pragma once

#include "ui/ICommandHandler.hpp"
#include "ui/IFrameWindow.hpp"
#include "ui/IHandler.hpp"
#include "ui/IMenuBar.hpp"
#include "ui/IPointerHandle.hpp"
#include "ui/ITitle.hpp"

#include <functional>
#include <optional>
#include <string>

class IHelpWindow;
class KorvdialogPnl;
struct IProgramIdentity;

// What the window library is told of this program at start: its name, its
// user profile, where its help is installed and how its help files begin.
const IProgramIdentity& KorvelinProgram();

// Sets the arrow pointer while the mouse moves over the window it handles.
class PointerHandler : public IHandler {
public:
    explicit PointerHandler(IPointerHandle* pointer = nullptr);
    ~PointerHandler() override;
    PointerHandler& setPointer(unsigned long systemPointerId);
    Boolean dispatchHandlerEvent(IEvent& event) override;
    virtual Boolean mouseMoved(IEvent& event);

private:
    IPointerHandle* pointer;
};

// Names help panel 1000 whenever the keys help is asked for.
class AHelpHandler : public IHelpHandler {
public:
    ~AHelpHandler() override;
    Boolean keysHelpId(IEvent& event) override;
};

// Ends the logo's modal frame with result 1 when timer 1 fires.
class LogoHandler : public IHandler {
public:
    explicit LogoHandler(long interval);
    ~LogoHandler() override;
    // Takes effect when the handler is next attached to a window.
    LogoHandler& setInterval(long interval);
    LogoHandler& handleEventsFor(IWindow* window) override;
    LogoHandler& stopHandlingEventsFor(IWindow* window) override;
    Boolean dispatchHandlerEvent(IEvent& event) override;
    Boolean tick(IEvent& event);

private:
    long interval;
};

// Logo results.
inline constexpr int kLogoOk = 0;
inline constexpr int kLogoTimer = 1;
inline constexpr int kLogoClosed = 2;
// The time the logo stays when the user profile names none.
inline constexpr long kDefaultLogoTime = 25000;

// How long the logo stays, in milliseconds: the whole number stored under
// "LogoDisplayTime" of "PM_ControlPanel" in the user profile, or
// kDefaultLogoTime when the profile, the key or a whole number is missing.
long LogoDisplayTime();
// Shows the product information panel as the start-up logo; answers the logo result.
int ShowLogoPanel();
// Sizes frame around its client panel and centres it on the desktop's work
// area (IWindow::workArea), or on the window `over` when one is given, kept on
// the work area as KeepOnWorkArea does. Where the frame would not fit the
// work area, `fit` (when given) is first asked to lay the panel out for the
// client room there is (the panel's fitTo). Placed by the decoration the
// frame is expected to get; once the window manager has decorated it, placed
// again by the real one where that leaves a part of it off the work area.
void FitAndCenterFrame(IFrameWindow& frame, IWindow& panel, const IWindow* over = nullptr,
                       const std::function<void(const ISize&)>& fit = nullptr);
// The client room a frame has on `area` when its decoration (title bar and
// borders) and its menu bar, `menu` pixels, must fit too: `want` where that
// fits, else as much of it as fits.
ISize FrameRoom(const ISize& want, const IRectangle& area, const IFrameDecoration& decoration,
                long menu);
// Where a top-level frame goes so that it can be seen: frame itself when it
// lies inside area with the window system's decoration around it; otherwise
// frame moved, never resized, the least that brings it inside. A frame larger
// than area keeps its top left corner, and so its title bar, inside. Desktop
// coordinates, y up.
IRectangle KeepOnWorkArea(const IRectangle& frame, const IRectangle& area,
                          const IFrameDecoration& decoration);
// Whether the frame with its decoration (IFrameWindow::decoration) lies
// inside its work area.
bool ShownWhole(const IFrameWindow& frame);

class KorvelinWin : public IFrameWindow, public ICommandHandler {
public:
    KorvelinWin(IWindow* parent, IWindow* owner);
    ~KorvelinWin() override;

    Boolean command(ICommandEvent& event) override;
    virtual void reposition();
    Boolean setupHelp();
    Boolean showHelp();

    KorvdialogPnl* panel() const { return clientPanel; }
    // Names the machine the lists show in the title, after the program's
    // name; "" for this one.
    void showHost(const std::string& host);
    IMenuBar& menuBar() { return actionBar; }
    IHelpWindow* helpWindow() const { return helpWin; }

    class ExceptionHandler : public IWindow::ExceptionFn {
    public:
        ~ExceptionHandler() override;
        Boolean handleException(IException& exception, IEvent& event) override;
    };

private:
    void showProductInfo();

    IHelpWindow* helpWin = nullptr;
    AHelpHandler* helpHandler = nullptr;
    IMenuBar actionBar;
    ITitle frameTitle;
    PointerHandler pointerHandler;
    ExceptionHandler exceptionHandler;
    KorvdialogPnl* clientPanel = nullptr;
};

// The program: logo, main window, message loop; or the answer to --version or
// --help on standard output, without a display.
int KorvelinMain(int argc, char** argv);
// What the program prints on standard output instead of opening its window:
// its version for --version, its usage for --help (the first of the two on
// the command line decides); nothing for every other command line, whose
// arguments are ignored.
std::optional<std::string> CommandLineAnswer(int argc, char** argv);
// The host of "--host HOST" (or "--host=HOST") on the command line, if any;
// `problem` says what is wrong when the option has no value or names a host
// that ssh would take for an option.
std::optional<std::string> StartHost(int argc, char** argv, std::string& problem);
