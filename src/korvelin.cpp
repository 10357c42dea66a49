#include "korvelin.hpp"

#include "Messages.hpp"

#include "korvdialog.hpp"
#include "korvelin.h"
#include "pi_dialog.hpp"

#include "ui/IApplication.hpp"
#include "ui/IColor.hpp"
#include "ui/IException.hpp"
#include "ui/IMessageBox.hpp"
#include "ui/IProfile.hpp"
#include "ui/IThread.hpp"
#include "ui/WinServices.hpp"
#include "ui/help/HelpSearch.hpp"
#include "ui/help/IHelpWindow.hpp"

#include "os/remote/SshCommand.hpp"
#include "res/Text.hpp"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#ifndef KORV_VERSION
#error "KORV_VERSION must name the program's version"
#endif
#ifndef KORV_HELP_INSTALL_DIR
#error "KORV_HELP_INSTALL_DIR must name the installed help directory"
#endif
#ifndef KORV_HELP_DIR_IN_PREFIX
#error "KORV_HELP_DIR_IN_PREFIX must name the help directory relative to the prefix"
#endif

namespace {

constexpr IColor kWindowGrey(200, 200, 200);

// TRANSLATORS: the text of korvelin --help; keep the options and the program's name as they
// are, and the second column aligned.
constexpr const char* kCommandLineHelp =
    korv::words::noop("usage: korvelin [--host [USER@]HOST | --version | --help]\n"
                      "Shows the running processes as a tree, the details of the one you select,\n"
                      "and ends a process after you confirm. Every other argument is ignored.\n"
                      "  --host HOST show the processes of HOST through ssh (your own ssh\n"
                      "              configuration, keys and agent; never a password)\n"
                      "  --version   print the program's version and end\n"
                      "  --help      print this text and end\n"
                      "The keys and the rest are in korvelin(1) and in the Help menu.\n");

// A resource of the program's own resource library.
IResourceId ownResource(unsigned long id) {
    return IResourceId(id, IApplication::current().userResourceLibrary());
}
constexpr unsigned long kLogoTimerId = 1;

constexpr IWindow::Style kPanelFrameStyle = IWindow::noStyle | IFrameWindow::systemMenu |
                                            IFrameWindow::titleBar | IWindow::clipSiblings |
                                            IFrameWindow::dialogBorder | IWindow::clipChildren;

} // namespace

const IProgramIdentity& KorvelinProgram() {
    static const IProgramIdentity program{
        .name = "KORVELIN",
        .profileName = "korvelin/user.ini",
        .helpDir = KORV_HELP_INSTALL_DIR,
        .helpDirInPrefix = KORV_HELP_DIR_IN_PREFIX,
        .helpSignature = ".korvhelp",
        .textDomain = korv::words::kTextDomain,
    };
    return program;
}

// --- PointerHandler -------------------------------------------------------

PointerHandler::PointerHandler(IPointerHandle* p)
    : pointer(p != nullptr ? new IPointerHandle(*p) : nullptr) {}

PointerHandler::~PointerHandler() {
    delete pointer;
}

PointerHandler& PointerHandler::setPointer(unsigned long systemPointerId) {
    delete pointer;
    pointer = nullptr;
    pointer = new ISystemPointerHandle(systemPointerId);
    return *this;
}

Boolean PointerHandler::dispatchHandlerEvent(IEvent& event) {
    if (event.eventId() == WM_MOUSEMOVE) {
        return mouseMoved(event);
    }
    return false;
}

Boolean PointerHandler::mouseMoved(IEvent&) {
    if (pointer == nullptr) {
        return false;
    }
    WinSetPointer(HWND_DESKTOP, *pointer);
    return true;
}

// --- AHelpHandler ---------------------------------------------------------

AHelpHandler::~AHelpHandler() = default;

Boolean AHelpHandler::keysHelpId(IEvent& event) {
    event.setResult(HP_KEYS);
    return true;
}

// --- LogoHandler ----------------------------------------------------------

LogoHandler::LogoHandler(long ms) : interval(ms) {}

LogoHandler::~LogoHandler() = default;

LogoHandler& LogoHandler::setInterval(long ms) {
    interval = ms;
    return *this;
}

LogoHandler& LogoHandler::handleEventsFor(IWindow* window) {
    if (window != nullptr && interval > 0) {
        WinStartTimer(IThread::current().anchorBlock(), window->handle(), kLogoTimerId,
                      static_cast<unsigned long>(interval));
    }
    IHandler::handleEventsFor(window);
    return *this;
}

LogoHandler& LogoHandler::stopHandlingEventsFor(IWindow* window) {
    if (window != nullptr && interval != 0) {
        // Stopping a timer that never started is harmless.
        WinStopTimer(IThread::current().anchorBlock(), window->handle(), kLogoTimerId);
    }
    IHandler::stopHandlingEventsFor(window);
    return *this;
}

Boolean LogoHandler::dispatchHandlerEvent(IEvent& event) {
    if (event.eventId() == WM_TIMER && event.parameter1().asUnsignedLong() == kLogoTimerId) {
        return tick(event);
    }
    return false;
}

Boolean LogoHandler::tick(IEvent& event) {
    if (auto* frame = dynamic_cast<IFrameWindow*>(event.window())) {
        frame->dismiss(kLogoTimer);
    }
    return true;
}

// --- The logo -------------------------------------------------------------

long LogoDisplayTime() {
    std::string value;
    try {
        value = IProfile::userProfile().elementWithKey("LogoDisplayTime", "PM_ControlPanel");
    } catch (const IException&) {
        // A fresh machine has no profile and no key: show the logo the usual time.
        return kDefaultLogoTime;
    }
    const std::optional<long> ms = korv::text::parseNumber<long>(value);
    if (!ms) {
        return kDefaultLogoTime;
    }
    // The timer counts milliseconds in an int.
    return *ms > INT_MAX ? INT_MAX : *ms;
}

IRectangle KeepOnWorkArea(const IRectangle& frame, const IRectangle& area,
                          const IFrameDecoration& decoration) {
    // The frame with its title bar and borders is what must be seen.
    const long width = frame.width() + decoration.left + decoration.right;
    const long height = frame.height() + decoration.top + decoration.bottom;
    long left = frame.left() - decoration.left;
    long top = frame.top() + decoration.top;
    left = std::max(std::min(left, area.right() - width), area.left());
    top = std::min(std::max(top, area.bottom() + height), area.top());
    left += decoration.left;
    top -= decoration.top;
    return IRectangle(left, top - frame.height(), left + frame.width(), top);
}

ISize FrameRoom(const ISize& want, const IRectangle& area, const IFrameDecoration& decoration,
                long menu) {
    return ISize(
        std::min(want.width(), area.width() - decoration.left - decoration.right),
        std::min(want.height(), area.height() - decoration.top - decoration.bottom - menu));
}

bool ShownWhole(const IFrameWindow& frame) {
    const IRectangle f = frame.rect();
    const IFrameDecoration d = frame.decoration();
    const IRectangle area = frame.workArea();
    return f.left() - d.left >= area.left() && f.right() + d.right <= area.right() &&
           f.bottom() - d.bottom >= area.bottom() && f.top() + d.top <= area.top();
}

namespace {
void PlaceFrame(IFrameWindow& frame, IWindow& panel, const IWindow* over,
                const std::function<void(const ISize&)>& fit) {
    // The desktop less its panels.
    const IRectangle area = frame.workArea();
    const long menu = frame.frameRectFor(IRectangle()).height();
    const ISize room = FrameRoom(panel.size(), area, frame.decoration(), menu);
    if (fit && room != panel.size()) {
        fit(room);
    }
    frame.sizeTo(frame.frameRectFor(panel.rect()).size());
    const IRectangle f = frame.rect();
    // Centres truncated toward zero, as IRectangle::center gives them.
    const IRectangle centre = over != nullptr ? over->rect() : area;
    const IRectangle centred = f.movedBy(centre.center() - f.center());
    frame.moveTo(KeepOnWorkArea(centred, area, frame.decoration()).bottomLeft());
}
} // namespace

void FitAndCenterFrame(IFrameWindow& frame, IWindow& panel, const IWindow* over,
                       const std::function<void(const ISize&)>& fit) {
    PlaceFrame(frame, panel, over, fit);
    // Placed by the decoration this program's frames were given before, or
    // the title bar's height: where the window manager's real one leaves a
    // part of the frame off the work area, once more by that one.
    const IWindowHandle panelHandle = panel.handle();
    frame.whenDecorated([&frame, &panel, panelHandle, over, fit] {
        if (IWindow::windowWithHandle(panelHandle) == &panel && !ShownWhole(frame)) {
            PlaceFrame(frame, panel, over, fit);
        }
    });
}

// The product information panel as the client of its frame, which is fitted
// around it and centred; both the logo and the Help menu show it so.
static void setUpProductFrame(IFrameWindow& frame, Pi_dialogPnl& panel) {
    frame.setClient(&panel);
    FitAndCenterFrame(frame, panel, nullptr, [&panel](const ISize& room) { panel.fitTo(room); });
    panel.setColor(ICanvas::background, IGUIColor(IGUIColor::dialogBackground));
}

int ShowLogoPanel() {
    LogoHandler handler(0);
    const long displayTime = LogoDisplayTime();
    IFrameWindow frame(ownResource(WND_PRODINFO), IWindow::desktopWindow(), nullptr, IRectangle(),
                       kPanelFrameStyle);
    Pi_dialogPnl panel(&frame, &frame);
    setUpProductFrame(frame, panel);
    handler.setInterval(displayTime);
    handler.handleEventsFor(&frame);
    frame.setFocus();
    frame.showModally();
    handler.stopHandlingEventsFor(&frame);
    return static_cast<int>(frame.result());
}

// --- KorvelinWin ----------------------------------------------------------

KorvelinWin::KorvelinWin(IWindow* parent, IWindow* owner)
    : IFrameWindow(ownResource(WND_KORVELIN), parent, owner, IRectangle(),
                   IWindow::noStyle | IFrameWindow::systemMenu | IFrameWindow::minimizeButton |
                       IFrameWindow::dialogBorder | IFrameWindow::titleBar |
                       IFrameWindow::accelerator | IFrameWindow::minimizedIcon),
      actionBar(ownResource(MENU_KORVELIN), this),
      frameTitle(this, ownResource(STR_MAIN_TITLE), IResourceId(0), 0) {
    // Should the panel fail part-way, nothing else holds it.
    auto panelGuard = std::make_unique<KorvdialogPnl>(this, this, PI_Info);
    clientPanel = panelGuard.get();
    ICommandHandler::handleEventsFor(this);
    setupHelp();
    setColor(IFrameWindow::background, kWindowGrey);
    reposition();
    // Placed by an estimate of the window manager's title bar and borders;
    // where what it really gave leaves a part of the frame off the work
    // area, once more by that. Where the frame is seen whole it stays.
    whenDecorated([this] {
        if (!ShownWhole(*this)) {
            reposition();
        }
    });
    clientPanel->setAutoDeleteObject(true);
    panelGuard.release();
    clientPanel->setColor(ICanvas::background, kWindowGrey);
    clientPanel->moveTo(IPoint(0, 0));
    setClient(clientPanel);
    pointerHandler.setPointer(ISystemPointerHandle::arrow);
    pointerHandler.handleEventsFor(client());
    IWindow::setExceptionFunction(&exceptionHandler);
}

KorvelinWin::~KorvelinWin() {
    // The exception function must not outlive the window it reports for.
    if (IWindow::exceptionFunction() == &exceptionHandler) {
        IWindow::setExceptionFunction(nullptr);
    }
    delete clientPanel;
    clientPanel = nullptr;
    delete helpHandler;
    helpHandler = nullptr;
}

void KorvelinWin::reposition() {
    // The frame covers (18, 4) to (389, 264) in dialog units of the desktop.
    // On a screen too small for that (or scaled up), the frame takes the
    // room there is and the panel fits into it, the lists giving up length;
    // KeepOnWorkArea then moves it onto the work area, title bar and all.
    IRectangle frame = DialogUnitsToWindow(IRectangle(18, 4, 389, 264));
    const IRectangle area = workArea();
    const IFrameDecoration decorated = decoration();
    const long menu = frameRectFor(IRectangle()).height();
    const ISize client(frame.width(), frame.height() - menu);
    const ISize room = FrameRoom(client, area, decorated, menu);
    if (room != client) {
        clientPanel->fitTo(room);
        // No smaller than the panel could become, so that nothing is cut.
        const ISize panel = clientPanel->size();
        const ISize size(std::max(room.width(), panel.width()),
                         std::max(room.height(), panel.height()) + menu);
        frame = IRectangle(frame.left(), frame.top() - size.height(), frame.left() + size.width(),
                           frame.top());
    }
    moveSizeTo(KeepOnWorkArea(frame, area, decorated));
}

Boolean KorvelinWin::setupHelp() {
    IMessageBox msgBox(this);
    helpWin = new IHelpWindow(ownResource(HT_KORVELIN), this);
    helpWin->setAutoDeleteObject(true);
    // The current directory, the HELP path, then where the program's help is
    // installed.
    const IProgramIdentity& program = IApplication::current().program();
    const std::vector<std::string> installed =
        korv::help::installedHelpDirs(program.helpDir, program.helpDirInPrefix);
    if (const auto file = korv::help::locateHelpFile("KORVELIN.HLP", "HELP", installed)) {
        helpWin->addLibraries(file->c_str());
    } else {
        // The help window's own page then says which file was looked for and where.
        helpWin->setNoLibraryText(
            korv::help::describeHelpSearch("KORVELIN.HLP", "HELP", installed).c_str());
        msgBox.setTitle(korv::words::tr(korv::messages::kErrorTitle));
        msgBox.show(korv::words::tr("Help file not found ! No help available !"),
                    IMessageBox::warningIcon | IMessageBox::applicationModal |
                        IMessageBox::moveable | IMessageBox::okButton,
                    0);
    }
    helpWin->setTitle(korv::words::tr("Halvane - KORVELIN Help"));
    helpHandler = new AHelpHandler;
    helpHandler->handleEventsFor(static_cast<IFrameWindow*>(this));
    return true;
}

Boolean KorvelinWin::showHelp() {
    helpWin->show(IHelpWindow::general);
    return true;
}

Boolean KorvelinWin::command(ICommandEvent& event) {
    switch (event.commandId()) {
    case MI_EXIT:
        IApplication::current().exit();
    case MI_GENERALHELP:
        return showHelp();
    case MI_KEYSHELP:
        // Alt+K and Alt+I do what the Help menu shows them as the keys of.
        helpWin->show(IHelpWindow::keys);
        return true;
    case MI_HELPINDEX:
        helpWin->show(IHelpWindow::index);
        return true;
    case MI_PRODINFO:
        showProductInfo();
        return true;
    default:
        return false;
    }
}

void KorvelinWin::showProductInfo() {
    // Destroying the frame deletes the panel with it (both delete themselves
    // with their windows); the guard also does so when an exception leaves.
    std::unique_ptr<IFrameWindow> frame(new IFrameWindow(
        ownResource(WND_PRODINFO), IWindow::desktopWindow(), this, IRectangle(), kPanelFrameStyle));
    auto* panel = new Pi_dialogPnl(frame.get(), frame.get());
    setUpProductFrame(*frame, *panel);
    panel->setAutoDeleteObject(true);
    frame->setAutoDeleteObject(true);
    frame->setFocus();
    frame->showModally();
}

KorvelinWin::ExceptionHandler::~ExceptionHandler() = default;

Boolean KorvelinWin::ExceptionHandler::handleException(IException& exception, IEvent& event) {
    // TRANSLATORS: %1 is the exception's own text (in English).
    const std::string text = korv::words::fill(
        korv::words::tr("Encountered an exception:\n\n%1"),
        {exception.textCount() > 0 ? std::string(exception.text(exception.textCount() - 1))
                                   : std::string(korv::words::tr("No error text available"))});
    IMessageBox box(event.window());
    box.setTitle(exception.name());
    return box.show(text.c_str(),
                    IMessageBox::okCancelButton | IMessageBox::informationIcon |
                        IMessageBox::applicationModal | IMessageBox::moveable,
                    0) == IMessageBox::ok;
}

// --- main -----------------------------------------------------------------

std::optional<std::string> CommandLineAnswer(int argc, char** argv) {
    for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--version") {
            return std::string("korvelin " KORV_VERSION "\n");
        }
        if (arg == "--help") {
            return std::string(korv::words::tr(kCommandLineHelp));
        }
    }
    return std::nullopt;
}

std::optional<std::string> StartHost(int argc, char** argv, std::string& problem) {
    std::optional<std::string> host;
    for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--host") {
            if (i + 1 >= argc || argv[i + 1] == nullptr) {
                problem = korv::words::tr("option --host needs a value");
                return std::nullopt;
            }
            host = argv[++i];
        } else if (arg.starts_with("--host=")) {
            host = std::string(arg.substr(7));
        }
    }
    if (host) {
        if (const korv::os::HostProblem why = korv::os::remote::hostProblem(*host);
            why != korv::os::HostProblem::none) {
            problem = korv::messages::hostRefusedLine(*host, why);
            return std::nullopt;
        }
    }
    return host;
}

void KorvelinWin::showHost(const std::string& host) {
    frameTitle.setViewText(host);
}

int KorvelinMain(int argc, char** argv) {
    korv::words::useCatalogs();
    // Asked before anything of the window system starts, so that both are
    // answered where no display can be opened.
    if (const std::optional<std::string> answer = CommandLineAnswer(argc, argv)) {
        std::fputs(answer->c_str(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    std::string problem;
    const std::optional<std::string> host = StartHost(argc, argv, problem);
    if (!problem.empty()) {
        std::fprintf(stderr, "korvelin: %s\n%s", problem.c_str(),
                     korv::words::tr(kCommandLineHelp));
        return 2;
    }
    IApplication::current().setArgs(argc, argv).setProgram(KorvelinProgram());
    try {
        if (ShowLogoPanel() == kLogoClosed) {
            return 0;
        }
        auto* mainWindow = new KorvelinWin(IWindow::desktopWindow(), nullptr);
        mainWindow->setAutoDeleteObject(true);
        mainWindow->setFocus();
        mainWindow->show(true);
        if (host) {
            // After the window shows: a host that fails is told in a box
            // over it, and the lists stay on this machine.
            mainWindow->panel()->connectTo(*host);
        }
        IApplication::current().run();
    } catch (const IException&) {
        // The user chose to end after the exception box, or start-up failed
        // before there was a window to report in: end without a further word.
    }
    return 0;
}
