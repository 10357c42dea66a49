#include "korvdialog.hpp"

#include "Messages.hpp"
#include "PanelFit.hpp"

#include "EndFlows.hpp"
#include "Heaviest.hpp"
#include "ProcessActions.hpp"
#include "ProcessDetails.hpp"
#include "ProcessFigures.hpp"
#include "ProcessInfo.hpp"
#include "ProcessTip.hpp"
#include "RemoteSnapshot.hpp"
#include "find_dialog.hpp"
#include "korvelin.h"
#include "korvelin.hpp"

#include "ui/IApplication.hpp"
#include "ui/IClipboard.hpp"
#include "ui/IColor.hpp"
#include "ui/IFont.hpp"
#include "ui/IMessageBox.hpp"
#include "ui/IThread.hpp"
#include "ui/WinServices.hpp"

#include "res/TextCodec.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <poll.h>
#include <string>
#include <string_view>

namespace {

constexpr IColor kGreyedForeground(140, 140, 140);
constexpr IColor kGreyedBorder(180, 180, 180);
constexpr IColor kArmedForeground(0, 0, 0);
constexpr IColor kArmedBorder(130, 130, 130);

// A box that tells of a failure and has only an OK button.
constexpr IMessageBox::Style kNoticeStyle = IMessageBox::okButton | IMessageBox::warningIcon |
                                            IMessageBox::applicationModal | IMessageBox::moveable;
// A box that tells that something went as asked.
constexpr IMessageBox::Style kDoneStyle = IMessageBox::okButton | IMessageBox::informationIcon |
                                          IMessageBox::applicationModal | IMessageBox::moveable;
// The box shown while the administrator's authentication, or another
// machine's snapshot, is waited for.
constexpr IMessageBox::Style kWaitStyle = IMessageBox::cancelButton | IMessageBox::informationIcon |
                                          IMessageBox::applicationModal | IMessageBox::moveable;

// The live refresh: its timer on the panel (the command's own number, so
// that no other timer of the panel is taken for it) and its period.
constexpr unsigned long kLiveTimerId = MI_LIVEREFRESH;
constexpr unsigned long kLivePeriodMs = 2000;

// Counts a command being carried out for as long as it runs, however it ends.
class BusyWhile {
public:
    explicit BusyWhile(int& count) : count_(++count) {}
    ~BusyWhile() { --count_; }
    BusyWhile(const BusyWhile&) = delete;
    BusyWhile& operator=(const BusyWhile&) = delete;

private:
    int& count_;
};

// The end flows' boxes: message boxes of the panel, titled as Kill is, or as
// the action they belong to (in English: translated here).
class EndBoxes : public EndPrompts {
public:
    explicit EndBoxes(IWindow* owner, const char* title = korv::messages::kKillTitle)
        : owner_(owner), title_(korv::words::tr(title)), box_(owner) {
        box_.setTitle(title_);
    }

    bool confirm(const std::string& question) override {
        return box_.show(question.c_str(), IMessageBox::warning, 0) == IMessageBox::enter;
    }
    void tell(const std::string& text, bool done) override {
        box_.show(text.c_str(), done ? kDoneStyle : kNoticeStyle);
    }
    bool offer(const std::string& failure, const std::string& retry) override {
        box_.setRetryButton(retry.c_str());
        const IMessageBox::Response answer = box_.show(failure.c_str(), kNoticeStyle);
        box_.setRetryButton("");
        return !retry.empty() && answer == IMessageBox::retry;
    }
    bool waitUntilReadable(const std::string& text, int fd) override {
        IMessageBox wait(owner_);
        wait.setTitle(title_);
        return wait.showUntilReadable(text.c_str(), kWaitStyle, fd) == IMessageBox::ready;
    }

private:
    IWindow* owner_;
    const char* title_;
    IMessageBox box_;
};

} // namespace

IRectangle DialogUnitsToWindow(const IRectangle& r) {
    const IFont font("System Proportional", 0);
    const auto w = static_cast<std::uint32_t>(font.avgCharWidth());
    const auto h = static_cast<std::uint32_t>(font.maxCharHeight());
    const auto x = [w](long v) {
        return static_cast<long>((static_cast<std::uint32_t>(v) * w) >> 2);
    };
    const auto y = [h](long v) {
        return static_cast<long>((static_cast<std::uint32_t>(v) * h) >> 3);
    };
    // IRectangle sorts its corners: lower left the smaller value of each axis.
    return IRectangle(x(r.left()), y(r.bottom()), x(r.right()), y(r.top()));
}

KorvdialogPnl::KorvdialogPnl(IWindow* parent, IWindow* owner, PI_Object& table)
    : ICanvas(ID_PROCESS_PANEL, parent, owner, IRectangle(), IWindow::noStyle),
      killPushButton(PB_KILL, this, this, mapDialogRect(IRectangle(51, 97, 91, 111)),
                     IPushButton::defaultStyle()),
      exitPushButton(PB_EXIT, this, this, mapDialogRect(IRectangle(95, 97, 135, 111)),
                     IPushButton::defaultStyle() | IControl::tabStop),
      helpPushButton(PB_HELP, this, this, mapDialogRect(IRectangle(321, 97, 361, 111)),
                     IPushButton::defaultStyle() | IControl::tabStop | IPushButton::defaultButton),
      processesText(ST_PROCESSES, this, this, mapDialogRect(IRectangle(7, 224, 59, 232)),
                    IStaticText::defaultStyle() | IStaticText::top | IStaticText::left),
      processInfoText(ST_PROCINFO, this, this, mapDialogRect(IRectangle(7, 81, 67, 89)),
                      IStaticText::defaultStyle() | IStaticText::top | IStaticText::left),
      processInfoListBox(LB_PROCINFO, this, this, mapDialogRect(IRectangle(7, 5, 358, 79)),
                         IListBox::defaultStyle() | IControl::tabStop),
      processListBox(LB_PROCESSES, this, this, mapDialogRect(IRectangle(7, 116, 358, 219)),
                     IListBox::defaultStyle() | IControl::tabStop),
      refreshPushButton(PB_REFRESH, this, this, mapDialogRect(IRectangle(7, 97, 47, 111)),
                        IPushButton::defaultStyle() | IControl::tabStop),
      mainWindow(dynamic_cast<KorvelinWin*>(parent)),
      contextMenu(IResourceId(MENU_PROCESS_POPUP, IApplication::current().userResourceLibrary()),
                  this),
      listEvents(*this), table_(table),
      ends_(table,
            std::make_unique<korv::os::AdminEnd>(korv::os::kPkexecPath, KORV_KILL_HELPER_PATH)) {
    ICommandHandler::handleEventsFor(this);
    ISelectHandler::handleEventsFor(this);
    sizeTo(mapDialogRect(IRectangle(0, 0, 367, 235)).size());
    setupControls();
    rebuildLists();
    greyKillButton();
    // The process list has the focus when the main window opens, so that a
    // key pressed right after start acts on the list, not on Exit.
    processListBox.setFocus();
    listEvents.handleEventsFor(this);
    // Refresh every 2 seconds is a toggle, off at start.
    if (mainWindow != nullptr) {
        mainWindow->menuBar().uncheckItem(MI_LIVEREFRESH);
    }
    processListBox.setTipProvider([this](unsigned long i) {
        return i < static_cast<unsigned long>(table_.GetNumber())
                   ? ProcTipText(table_, static_cast<int>(i))
                   : std::string();
    });
    heaviest_ = std::make_unique<HeaviestPick>(
        *this, table_,
        HeaviestPick::Panel{
            .refresh =
                [this] {
                    if (!rebuildLists()) {
                        return false;
                    }
                    greyKillButton();
                    return true;
                },
            .selection = [this] { return processListBox.selection(); },
            .select = [this](int line) { selectLine(line); },
            .say = [this](const char* line) { processInfoListBox.addAsLast(line); },
            .tell =
                [this](const char* title, const std::string& text) {
                    IMessageBox box(this);
                    box.setTitle(title);
                    box.show(text.c_str(), kDoneStyle);
                },
        });
}

KorvdialogPnl::~KorvdialogPnl() {
    if (live_) {
        WinStopTimer(IThread::current().anchorBlock(), handle(), kLiveTimerId);
    }
    // The table outlives the panel: it must not keep a source that goes.
    if (remote_ && local_ != nullptr) {
        table_.SetSource(*local_);
    }
}

void KorvdialogPnl::fitTo(const ISize& room) {
    // Dialog units to pixels on one axis, as mapDialogRect converts corners.
    const auto x = [this](long u) { return mapDialogRect(IRectangle(u, 0, u, 0)).left(); };
    const auto y = [this](long u) { return mapDialogRect(IRectangle(0, u, 0, u)).bottom(); };
    const ISize full = mapDialogRect(IRectangle(0, 0, 367, 235)).size();
    // Across: the gap between Exit and Help, so that the lists narrow and
    // Help stays at their right edge. Up: the details list (5 to 79) and the
    // process list (116 to 219), each keeping a few lines.
    const FitSpan across[] = {{x(135), x(321), x(8)}};
    const FitSpan up[] = {{y(5), y(79), y(32)}, {y(116), y(219), y(40)}};
    const AxisFit fitX(across, full.width() - room.width());
    const AxisFit fitY(up, full.height() - room.height());
    IWindow* const controls[] = {&killPushButton, &exitPushButton,   &helpPushButton,
                                 &processesText,  &processInfoText,  &processInfoListBox,
                                 &processListBox, &refreshPushButton};
    fitted_.fit(controls, fitX, fitY);
    sizeTo(ISize(fitX(full.width()), fitY(full.height())));
}

void KorvdialogPnl::setupControls() {
    IResourceLibrary& lib = IApplication::current().userResourceLibrary();
    killPushButton.setText(IResourceId(STR_KILL, lib));
    exitPushButton.setText(IResourceId(STR_EXIT, lib));
    helpPushButton.setText(IResourceId(STR_HELP, lib));
    processesText.setText(IResourceId(STR_PROCESSES, lib));
    processInfoText.setText(IResourceId(STR_PROCINFO, lib));
    refreshPushButton.setText(IResourceId(STR_REFRESH, lib));
    // Screen readers name the lists after the labels above them.
    processListBox.setLabel(processesText);
    // The tree depth is only leading blanks on the screen; say it. Line i is
    // entry i of the table (see rebuildLists), built when a reader asks.
    processListBox.setItemDescriber([this](unsigned long line) {
        return line < static_cast<unsigned long>(table_.GetNumber())
                   ? ProcLineDescription(table_, static_cast<int>(line))
                   : std::string();
    });
    processInfoListBox.setLabel(processInfoText);
}

IRectangle KorvdialogPnl::mapDialogRect(const IRectangle& dialogRect) {
    return DialogUnitsToWindow(dialogRect);
}

// Line i of the process list is entry i of the table: the list is filled
// only here, in table order, straight after the refresh.
bool KorvdialogPnl::awaitSnapshot(korv::os::ProcessSource& source, Snapshot snapshot) {
    if (snapshot == Snapshot::fresh) {
        source.abandonSnapshot();
    }
    const int fd = source.beginSnapshot();
    if (fd < 0) {
        return true; // this machine's: taken as the table refreshes
    }
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, 0) == 1) {
        return true;
    }
    IMessageBox wait(this);
    wait.setTitle(korv::words::tr(korv::messages::kConnectingTitle));
    if (wait.showUntilReadable(korv::messages::connectingTo(source.host()).c_str(), kWaitStyle,
                               fd) == IMessageBox::ready) {
        return true;
    }
    source.abandonSnapshot();
    return false;
}

bool KorvdialogPnl::rebuildLists(Snapshot snapshot) {
    // Before anything changes: a cancelled wait leaves the lists as they are.
    if (remote_ && !awaitSnapshot(*remote_, snapshot)) {
        return false;
    }
    processListBox.removeAll();
    processInfoListBox.removeAll();
    table_.Refresh();
    // Another machine that cannot be reached, or whose answer does not read:
    // said, and this machine's processes shown instead of none.
    std::string lost;
    if (remote_ && !table_.LastError().empty()) {
        lost = table_.LastError() + "\n\n" +
               korv::words::tr("The lists show this machine's processes.");
        leaveRemote();
        table_.Refresh();
    }
    for (int i = 0; i < table_.GetNumber(); ++i) {
        // ProcName(i), given in its two parts: the list keeps the blanks
        // of a deep entry as a count.
        // A paused process is marked, so that the user does not forget it.
        if ((table_.ProcFlags(i) & korv::os::sb::kFlagStopped) != 0) {
            processListBox.addAsLast(std::string(table_.ProcPath(i)) + korv::words::tr(kPausedMark),
                                     table_.ProcIndent(i));
        } else {
            processListBox.addAsLast(table_.ProcPath(i), table_.ProcIndent(i));
        }
    }
    // Said where it is in nobody's way: the details list, until a process is
    // selected.
    if (!table_.Notice().empty()) {
        processInfoListBox.addAsLast(table_.Notice().c_str());
    }
    if (!lost.empty()) {
        IMessageBox box(this);
        box.setTitle(korv::words::tr(korv::messages::kConnectTitle));
        box.show(lost.c_str(), kNoticeStyle);
    }
    if (!table_.LastError().empty()) {
        IMessageBox box(this);
        box.setTitle(korv::words::tr(korv::messages::kRefreshTitle));
        box.show(table_.LastError().c_str(), kNoticeStyle);
    }
    return true;
}

void KorvdialogPnl::connect() {
    const std::optional<std::string> host = AskConnectHost(mainWindow, host_);
    if (!host) {
        return;
    }
    if (host->empty()) {
        host_.clear();
        if (remote_) {
            leaveRemote();
            greyKillButton();
            rebuildLists();
        }
        return;
    }
    connectTo(*host);
}

void KorvdialogPnl::connectTo(const std::string& host) {
    host_ = host;
    std::string problem;
    std::unique_ptr<korv::os::ProcessSource> source =
        makeRemote_ ? makeRemote_(host, problem) : RemoteSourceFor(host, problem);
    if (!source) {
        IMessageBox box(this);
        box.setTitle(korv::words::tr(korv::messages::kConnectTitle));
        box.show(problem.c_str(), kNoticeStyle);
        return;
    }
    // The first snapshot is waited for before the view changes: a cancel
    // leaves the lists on what they showed.
    if (!awaitSnapshot(*source, Snapshot::fresh)) {
        return;
    }
    leaveRemote();
    local_ = &table_.Source();
    remote_ = std::move(source);
    table_.SetSource(*remote_);
    if (mainWindow != nullptr) {
        mainWindow->showHost(host);
    }
    greyKillButton();
    rebuildLists(Snapshot::begun);
    processListBox.setFocus();
}

void KorvdialogPnl::leaveRemote() {
    // The ids and start times of one machine say nothing of another's.
    ends_.forget();
    if (remote_ && local_ != nullptr) {
        table_.SetSource(*local_);
    }
    remote_.reset();
    if (mainWindow != nullptr) {
        mainWindow->showHost("");
    }
}

void KorvdialogPnl::greyKillButton() {
    killPushButton.setColor(IButton::foreground, kGreyedForeground);
    killPushButton.setColor(IButton::border, kGreyedBorder);
    killPushButton.disableTabStop();
    killPushButton.setAccessibleDescription(
        korv::words::tr("No process is selected: Kill has nothing to act on"));
    enableEndTree(false);
}

void KorvdialogPnl::armKillButton() {
    killPushButton.setColor(IButton::foreground, kArmedForeground);
    killPushButton.setColor(IButton::border, kArmedBorder);
    killPushButton.enableTabStop(true);
    killPushButton.setAccessibleDescription("");
    enableEndTree(true);
}

// End tree is greyed exactly when Kill is, in the Process menu and in the
// process line's context menu; so are Pause, Continue and Lower priority.
void KorvdialogPnl::enableEndTree(bool enable) {
    for (const unsigned long id : {CMD_ENDTREE, MI_PAUSE, MI_CONTINUE, MI_LOWERPRIORITY}) {
        contextMenu.enableItem(id, enable);
        if (mainWindow != nullptr) {
            mainWindow->menuBar().enableItem(id, enable);
        }
    }
}

Boolean KorvdialogPnl::command(ICommandEvent& event) {
    const BusyWhile busy(busy_);
    switch (event.commandId()) {
    case PB_HELP:
        if (mainWindow != nullptr) {
            mainWindow->showHelp();
        }
        return true;
    case PB_EXIT:
        IApplication::current().exit();
    case PB_KILL:
        kill();
        return true;
    case PB_REFRESH:
        if (rebuildLists()) {
            greyKillButton();
        }
        return true;
    case CMD_ENDTREE:
        endTree();
        return true;
    case MI_PAUSE:
        act(korv::os::ProcessAction::pause);
        return true;
    case MI_CONTINUE:
        act(korv::os::ProcessAction::resume);
        return true;
    case MI_LOWERPRIORITY:
        act(korv::os::ProcessAction::lowerPriority);
        return true;
    case MI_LIVEREFRESH:
        setLiveRefresh(!live_);
        return true;
    case MI_FIND:
        find(false);
        return true;
    case MI_BUSIEST:
        heaviest_->pick(Heaviness::busiest);
        return true;
    case MI_LARGEST:
        heaviest_->pick(Heaviness::largest);
        return true;
    case MI_FINDNEXT:
        find(true);
        return true;
    case MI_CONNECT:
        connect();
        return true;
    case MI_COPY:
        // The context menu belongs to the process list; Ctrl+C copies from
        // the list that has the focus.
        copy(event.source() == ICommandEvent::menu);
        return true;
    default:
        return false;
    }
}

void KorvdialogPnl::selectLine(int index) {
    // select() reports the selection as the user's would, so selected()
    // shows the details and arms Kill.
    processListBox.select(static_cast<unsigned long>(index));
    processListBox.setFocus();
}

void KorvdialogPnl::find(bool again) {
    if (!again || !searched_) {
        const std::optional<std::string> text = AskFindText(mainWindow, findText_);
        if (!text) {
            return;
        }
        findText_ = *text;
        searched_ = true;
    }
    const int hit = FindFrom(table_, static_cast<int>(processListBox.selection()), findText_);
    if (hit < 0) {
        IMessageBox box(this);
        box.setTitle(korv::words::tr(korv::messages::kFindTitle));
        // TRANSLATORS: %1 is what the user looked for.
        const std::string text =
            korv::words::fill(korv::words::tr("No process matches \"%1\"."), {findText_});
        box.show(text.c_str(), kNoticeStyle);
        return;
    }
    selectLine(hit);
}

void KorvdialogPnl::typeAhead(char32_t key) {
    if (key >= 0x10000) {
        return; // the list reports one UTF-16 unit per key
    }
    std::string utf8;
    korv::text::appendUtf8(utf8, key);
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::steady_clock::now().time_since_epoch())
                         .count();
    const std::string& prefix = typed_.type(utf8, static_cast<std::uint64_t>(now));
    const long selected = processListBox.selection();
    // A new prefix looks from the line after the selected one, so that the
    // same letter again goes on to the next match; a longer prefix may stay.
    const int from = static_cast<int>(selected) + (prefix.size() == utf8.size() ? 1 : 0);
    const int hit = TypeAheadFrom(table_, from, prefix);
    if (hit >= 0 && hit != selected) {
        selectLine(hit);
    }
}

void KorvdialogPnl::copy(bool processLine) {
    std::string text;
    if (!processLine && processInfoListBox.hasFocus()) {
        for (unsigned long k = 0; k < processInfoListBox.count(); ++k) {
            text += processInfoListBox.itemText(k) + "\n";
        }
    } else {
        const long i = processListBox.selection();
        if (i < 0 || i >= table_.GetNumber()) {
            return;
        }
        text = std::string(ProgramPath(table_.ProcPath(static_cast<int>(i))));
    }
    IClipboard::setText(text.c_str());
}

Boolean KorvdialogPnl::ListEvents::dispatchHandlerEvent(IEvent& event) {
    if (event.eventId() == WM_TIMER && event.parameter1().asUnsignedLong() == kLiveTimerId) {
        panel_.liveTick();
        return true;
    }
    if (event.parameter1().number1() != LB_PROCESSES) {
        return false;
    }
    switch (event.eventId()) {
    case kMsgChar:
        panel_.typeAhead(static_cast<char32_t>(event.parameter2().asUnsignedLong()));
        return true;
    case kMsgContextMenu:
        panel_.contextMenu.show(&panel_.processListBox,
                                IPoint(event.parameter2().number1(), event.parameter2().number2()));
        return true;
    default:
        return false;
    }
}

void KorvdialogPnl::kill() {
    EndBoxes boxes(this);
    ends_.kill(static_cast<int>(processListBox.selection()), boxes);
    rebuildLists();
    greyKillButton();
    // The process list has the focus when the main window opens, so that a
    // key pressed right after start acts on the list, not on Exit.
    processListBox.setFocus();
}

void KorvdialogPnl::endTree() {
    EndBoxes boxes(this);
    if (!ends_.endTree(static_cast<int>(processListBox.selection()), boxes)) {
        kill(); // no descendants: the ordinary Kill, box and all
        return;
    }
    rebuildLists();
    greyKillButton();
}

void KorvdialogPnl::act(korv::os::ProcessAction action) {
    EndBoxes boxes(this, WordsOf(action).title);
    ends_.act(static_cast<int>(processListBox.selection()), action, boxes);
    // The line shows what came of it (paused or not, the new priority), and
    // stays selected for the next step.
    refreshInPlace();
}

void KorvdialogPnl::refreshInPlace(Snapshot snapshot) {
    const long i = processListBox.selection();
    std::optional<korv::os::ProcessKey> chosen;
    if (i >= 0 && i < table_.GetNumber()) {
        chosen = table_.ProcKey(static_cast<int>(i));
    }
    const IListBox::ScrollPosition listAt = processListBox.scrollPosition();
    const IListBox::ScrollPosition detailsAt = processInfoListBox.scrollPosition();
    if (!rebuildLists(snapshot)) {
        return;
    }
    int found = -1;
    for (int k = 0; chosen && k < table_.GetNumber(); ++k) {
        if (table_.ProcKey(k) == *chosen) {
            found = k;
            break;
        }
    }
    if (found >= 0) {
        // As the user's selection: the details are shown and Kill is armed.
        processListBox.select(static_cast<unsigned long>(found));
        processInfoListBox.setScrollPosition(detailsAt);
    } else {
        greyKillButton();
        if (chosen) {
            const std::string gone =
                korv::words::fill(korv::words::tr("The process with ID %1 has ended."),
                                  {std::to_string(chosen->pid)});
            processInfoListBox.add(0, gone.c_str());
        }
    }
    processListBox.setScrollPosition(listAt);
}

void KorvdialogPnl::setLiveRefresh(bool on) {
    live_ = on;
    if (mainWindow != nullptr) {
        mainWindow->menuBar().checkItem(MI_LIVEREFRESH, on);
    }
    if (!on) {
        // Off, nothing wakes the program while it waits for the user.
        WinStopTimer(IThread::current().anchorBlock(), handle(), kLiveTimerId);
        return;
    }
    WinStartTimer(IThread::current().anchorBlock(), handle(), kLiveTimerId, kLivePeriodMs);
    // At once, so that the shares of the first tick are over its 2 seconds.
    refreshInPlace();
    stopLiveOnFailure();
}

void KorvdialogPnl::liveTick() {
    // A command's box or frame is open: its snapshot stays as it is.
    if (busy_ != 0 || !live_) {
        return;
    }
    // Another machine's snapshot is begun on one tick and shown on the first
    // tick after it has come: the window never waits for the connection.
    if (remote_) {
        const int fd = remote_->beginSnapshot();
        pollfd ready{fd, POLLIN, 0};
        if (fd >= 0 && ::poll(&ready, 1, 0) != 1) {
            return;
        }
    }
    const BusyWhile busy(busy_);
    refreshInPlace(Snapshot::begun);
    stopLiveOnFailure();
}

void KorvdialogPnl::stopLiveOnFailure() {
    if (!table_.LastError().empty()) {
        // The box that told it has been closed; refreshing on would only
        // tell it again every 2 seconds.
        setLiveRefresh(false);
    }
}

Boolean KorvdialogPnl::selected(IControlEvent& event) {
    switch (event.controlId()) {
    case LB_PROCESSES: {
        const long i = processListBox.selection();
        // With no line selected there is no process to show or to kill.
        if (i < 0 || i >= table_.GetNumber()) {
            processInfoListBox.removeAll();
            greyKillButton();
            return true;
        }
        armKillButton();
        processInfoListBox.removeAll();
        for (const std::string& line : ProcDetailLines(table_, static_cast<int>(i))) {
            processInfoListBox.addAsLast(line.c_str());
        }
        // What it costs, after the lines the details always had.
        for (const std::string& line : ProcFigureLines(table_, static_cast<int>(i))) {
            processInfoListBox.addAsLast(line.c_str());
        }
        return true;
    }
    case LB_PROCINFO:
        return true;
    default:
        return false;
    }
}
