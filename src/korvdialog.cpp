#include "korvdialog.hpp"

#include "ProcessInfo.hpp"
#include "ProcessTip.hpp"
#include "find_dialog.hpp"
#include "korvelin.h"
#include "korvelin.hpp"

#include "ui/IApplication.hpp"
#include "ui/IClipboard.hpp"
#include "ui/IColor.hpp"
#include "ui/IFont.hpp"
#include "ui/IMessageBox.hpp"

#include <chrono>
#include <cstdint>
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
// The box shown while the administrator's authentication is asked for.
constexpr IMessageBox::Style kWaitStyle = IMessageBox::cancelButton | IMessageBox::informationIcon |
                                          IMessageBox::applicationModal | IMessageBox::moveable;

constexpr const char* kRetryAsAdministrator = "Retry as administrator";

using korv::os::AdminResult;
using korv::os::AdminStatus;
using korv::os::EndSignal;
namespace kh = korv::os::killhelper;

int helperSignal(EndSignal signal) {
    return signal == EndSignal::atOnce ? kh::kForceSignal : kh::kEndSignal;
}

using korv::os::TreeEndResult;
using korv::os::TreeMember;

// How many descendants the End tree box names; the rest are counted.
constexpr std::size_t kNamesShown = 10;
// How many refused ids the result names; the rest are counted.
constexpr std::size_t kIdsShown = 10;

constexpr const char* kSelfInTree = "This program is part of the tree and ends too.";

bool holdsSelf(const std::vector<TreeMember>& tree) {
    for (const TreeMember& m : tree) {
        if (m.self) {
            return true;
        }
    }
    return false;
}

// "1 process" or "2 processes", with the verb that fits the number.
std::string counted(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + (n == 1 ? one : many);
}

// The one sentence that tells what ending a tree did.
std::string treeEndSentence(const TreeEndResult& r) {
    std::string text = counted(r.ended.size(), " process ended", " processes ended");
    if (r.lateChildren != 0) {
        text +=
            " (" + std::to_string(r.lateChildren) + " of them started after the list was taken)";
    }
    if (r.alreadyEnded != 0) {
        text += "; " + std::to_string(r.alreadyEnded) + " had already ended";
    }
    if (const std::size_t n = r.notPermitted.size(); n != 0) {
        text += "; " + counted(n, " was not permitted (ID ", " were not permitted (IDs ");
        for (std::size_t k = 0; k < n && k < kIdsShown; ++k) {
            text += (k == 0 ? "" : ", ") + std::to_string(r.notPermitted[k].key.pid);
        }
        if (n > kIdsShown) {
            text += " and " + std::to_string(n - kIdsShown) + " more";
        }
        text += ")";
    }
    if (r.failed != 0) {
        text += "; " + std::to_string(r.failed) + " could not be ended";
    }
    return text + ".";
}

// The sentence, or "" when everything went as asked.
std::string treeEndReport(const TreeEndResult& r) {
    if (r.alreadyEnded == 0 && r.notPermitted.empty() && r.failed == 0) {
        return {};
    }
    return treeEndSentence(r);
}

// What the administrator's run did to the members it was given, counted as
// the first run counts them.
TreeEndResult adminTreeResult(const AdminResult& a, const std::vector<TreeMember>& given) {
    TreeEndResult r;
    for (const auto& [pid, result] : a.each) {
        TreeMember m{.key = {pid, 0}, .parentPid = 0, .name = {}, .self = false};
        for (const TreeMember& g : given) {
            if (g.key.pid == pid) {
                m = g;
            }
        }
        switch (result) {
        case korv::os::killSuccess:
            r.ended.push_back(m);
            break;
        case korv::os::killAlreadyEnded:
        case korv::os::killIdReused:
            ++r.alreadyEnded;
            break;
        case korv::os::killNotPermitted:
            r.notPermitted.push_back(m);
            break;
        default:
            ++r.failed;
            break;
        }
    }
    return r;
}

// Shows a failure in `box`, with "Retry as administrator" beside OK when
// `offer`; true when the user chose the retry.
bool askRetryAsAdministrator(IMessageBox& box, const std::string& failure, bool offer) {
    box.setRetryButton(offer ? kRetryAsAdministrator : "");
    const IMessageBox::Response answer = box.show(failure.c_str(), kNoticeStyle);
    box.setRetryButton("");
    return offer && answer == IMessageBox::retry;
}

// Why the administrator's run did not get to end anything: only that when
// the user cancelled it, else `failure` and then why.
std::string adminNotDoneText(const AdminResult& a, const std::string& failure) {
    if (a.status == AdminStatus::cancelled) {
        return korv::os::adminStatusText(a);
    }
    return failure + "\n\n" + korv::os::adminStatusText(a);
}

// What the administrator's run of a Kill did, for the box after it.
std::string adminKillReport(std::uint32_t pid, EndSignal signal, const AdminResult& a) {
    const std::string process = "The process with ID " + std::to_string(pid);
    if (a.status != AdminStatus::done) {
        return adminNotDoneText(a, process + " was not killed.");
    }
    const korv::os::KillResult r = a.each.empty() ? korv::os::killFailed : a.each.front().second;
    if (r == korv::os::killSuccess) {
        return process +
               (signal == EndSignal::atOnce ? " was ended at once" : " was asked to end") +
               ", as administrator.";
    }
    return process + " was not killed, even as administrator.\n\n" + korv::os::killResultText(r);
}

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

KorvdialogPnl::KorvdialogPnl(IWindow* parent, IWindow* owner)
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
      listEvents(*this),
      admin_(std::make_unique<korv::os::AdminEnd>(korv::os::kPkexecPath, KORV_KILL_HELPER_PATH)) {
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
    processListBox.setTipProvider([](unsigned long i) {
        return i < static_cast<unsigned long>(PI_Info.GetNumber())
                   ? ProcTipText(PI_Info, static_cast<int>(i))
                   : std::string();
    });
}

KorvdialogPnl::~KorvdialogPnl() = default;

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
    processListBox.setItemDescriber([](unsigned long line) {
        return line < static_cast<unsigned long>(PI_Info.GetNumber())
                   ? ProcLineDescription(PI_Info, static_cast<int>(line))
                   : std::string();
    });
    processInfoListBox.setLabel(processInfoText);
}

IRectangle KorvdialogPnl::mapDialogRect(const IRectangle& dialogRect) {
    return DialogUnitsToWindow(dialogRect);
}

// Line i of the process list is entry i of the table: the list is filled
// only here, in table order, straight after the refresh.
void KorvdialogPnl::rebuildLists() {
    processListBox.removeAll();
    processInfoListBox.removeAll();
    PI_Info.Refresh();
    for (int i = 0; i < PI_Info.GetNumber(); ++i) {
        // ProcName(i), given in its two parts: the list keeps the blanks
        // of a deep entry as a count.
        processListBox.addAsLast(PI_Info.ProcPath(i), PI_Info.ProcIndent(i));
    }
    // Said where it is in nobody's way: the details list, until a process is
    // selected.
    if (!PI_Info.Notice().empty()) {
        processInfoListBox.addAsLast(PI_Info.Notice().c_str());
    }
    if (!PI_Info.LastError().empty()) {
        IMessageBox box(this);
        box.setTitle("KORVELIN - Refresh");
        box.show(PI_Info.LastError().c_str(), kNoticeStyle);
    }
}

void KorvdialogPnl::greyKillButton() {
    killPushButton.setColor(IButton::foreground, kGreyedForeground);
    killPushButton.setColor(IButton::border, kGreyedBorder);
    killPushButton.disableTabStop();
    killPushButton.setAccessibleDescription("No process is selected: Kill has nothing to act on");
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
// process line's context menu.
void KorvdialogPnl::enableEndTree(bool enable) {
    contextMenu.enableItem(CMD_ENDTREE, enable);
    if (mainWindow != nullptr) {
        mainWindow->menuBar().enableItem(CMD_ENDTREE, enable);
    }
}

Boolean KorvdialogPnl::command(ICommandEvent& event) {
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
        greyKillButton();
        rebuildLists();
        return true;
    case CMD_ENDTREE:
        endTree();
        return true;
    case MI_FIND:
        find(false);
        return true;
    case MI_FINDNEXT:
        find(true);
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
    const int hit = FindFrom(PI_Info, static_cast<int>(processListBox.selection()), findText_);
    if (hit < 0) {
        IMessageBox box(this);
        box.setTitle("KORVELIN - Find");
        const std::string text = "No process matches \"" + findText_ + "\".";
        box.show(text.c_str(), kNoticeStyle);
        return;
    }
    selectLine(hit);
}

void KorvdialogPnl::typeAhead(char32_t key) {
    // The key as UTF-8.
    std::string utf8;
    if (key < 0x80) {
        utf8.push_back(static_cast<char>(key));
    } else if (key < 0x800) {
        utf8 += static_cast<char>(0xC0 | (key >> 6));
        utf8 += static_cast<char>(0x80 | (key & 0x3F));
    } else if (key < 0x10000) {
        utf8 += static_cast<char>(0xE0 | (key >> 12));
        utf8 += static_cast<char>(0x80 | ((key >> 6) & 0x3F));
        utf8 += static_cast<char>(0x80 | (key & 0x3F));
    } else {
        return; // the list reports one UTF-16 unit per key
    }
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::steady_clock::now().time_since_epoch())
                         .count();
    const std::string& prefix = typed_.type(utf8, static_cast<std::uint64_t>(now));
    const long selected = processListBox.selection();
    // A new prefix looks from the line after the selected one, so that the
    // same letter again goes on to the next match; a longer prefix may stay.
    const int from = static_cast<int>(selected) + (prefix.size() == utf8.size() ? 1 : 0);
    const int hit = TypeAheadFrom(PI_Info, from, prefix);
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
        if (i < 0 || i >= PI_Info.GetNumber()) {
            return;
        }
        text = std::string(ProgramPath(PI_Info.ProcPath(static_cast<int>(i))));
    }
    IClipboard::setText(text.c_str());
}

Boolean KorvdialogPnl::ListEvents::dispatchHandlerEvent(IEvent& event) {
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
    IMessageBox box(this);
    box.setTitle("KORVELIN - Kill");
    const long i = processListBox.selection();
    if (i >= 0 && i < PI_Info.GetNumber()) {
        // The process the user saw on the line, by id and start time.
        const korv::os::ProcessKey process = PI_Info.ProcKey(static_cast<int>(i));
        const std::uint32_t pid = process.pid;
        // The end request was sent before and the process is still listed:
        // it ignores the request, so offer to end it at once.
        const bool force = endRequested_.contains(process);
        const std::string question =
            force
                ? "The process with ID " + std::to_string(pid) + " has not ended. End it at once ?"
                : "Your really want to kill the process with ID " + std::to_string(pid) + " ?";
        if (box.show(question.c_str(), IMessageBox::warning, 0) == IMessageBox::enter) {
            const int result = MyKillProcess(process, force ? korv::os::EndSignal::atOnce
                                                            : korv::os::EndSignal::request);
            if (result == korv::os::killSuccess && !force) {
                endRequested_.insert(process);
            }
            if (result != korv::os::killSuccess) {
                const std::string failure = "The process with ID " + std::to_string(pid) +
                                            " was not killed.\n\n" +
                                            korv::os::killResultText(result);
                // Another user's process: root may end it, if the user can
                // authenticate as the administrator.
                const bool offerAdmin = result == korv::os::killNotPermitted && admin_->available();
                if (askRetryAsAdministrator(box, failure, offerAdmin)) {
                    const EndSignal signal = force ? EndSignal::atOnce : EndSignal::request;
                    const AdminResult a =
                        endAsAdministrator(std::span(&process, 1), signal,
                                           "the process with ID " + std::to_string(pid));
                    const bool ended = a.status == AdminStatus::done && !a.each.empty() &&
                                       a.each.front().second == korv::os::killSuccess;
                    if (ended && !force) {
                        endRequested_.insert(process);
                    }
                    box.show(adminKillReport(pid, signal, a).c_str(),
                             ended ? kDoneStyle : kNoticeStyle);
                }
            }
        }
    }
    rebuildLists();
    greyKillButton();
    // The process list has the focus when the main window opens, so that a
    // key pressed right after start acts on the list, not on Exit.
    processListBox.setFocus();
}

void KorvdialogPnl::endTree() {
    IMessageBox box(this);
    box.setTitle("KORVELIN - Kill");
    const long i = processListBox.selection();
    if (i >= 0 && i < PI_Info.GetNumber()) {
        const std::uint32_t pid = PI_Info.ProcId(static_cast<int>(i));
        std::vector<TreeMember> tree = PI_Info.Source().treeOf(pid);
        if (!tree.empty() && endedTree && endedTree->root == tree.front().key) {
            forceEndTree(box, std::move(tree));
        } else if (tree.size() == 1) {
            kill(); // no descendants: the ordinary Kill, box and all
            return;
        } else if (!tree.empty()) {
            askEndTree(box, tree);
        }
    }
    rebuildLists();
    greyKillButton();
}

void KorvdialogPnl::askEndTree(IMessageBox& box, const std::vector<TreeMember>& tree) {
    const TreeMember& root = tree.front();
    const std::size_t descendants = tree.size() - 1;
    std::string question = "End the process with ID " + std::to_string(root.key.pid) + " and its " +
                           std::to_string(descendants) + " descendants ?\n";
    for (std::size_t k = 1; k < tree.size() && k <= kNamesShown; ++k) {
        question += "\n" + ProgramFileName(tree[k].name);
    }
    if (descendants > kNamesShown) {
        question += "\n... and " + std::to_string(descendants - kNamesShown) + " more";
    }
    if (holdsSelf(tree)) {
        question += std::string("\n\n") + kSelfInTree;
    }
    if (box.show(question.c_str(), IMessageBox::warning, 0) != IMessageBox::enter) {
        return;
    }
    const TreeEndResult r = PI_Info.Source().endTree(tree, korv::os::EndSignal::request);
    endedTree = EndedTree{root.key, r.ended};
    noteEndRequested(r.ended);
    reportTreeEnd(box, r, EndSignal::request);
}

// A second End tree of a process whose tree was sent the end request and
// still runs: the members left are its tree now and those signalled before
// that still run elsewhere (a member whose parent ended was adopted away).
void KorvdialogPnl::forceEndTree(IMessageBox& box, std::vector<TreeMember> tree) {
    korv::os::ProcessSource& source = PI_Info.Source();
    for (const TreeMember& m : endedTree->signalled) {
        bool listed = false;
        for (const TreeMember& t : tree) {
            listed = listed || t.key == m.key;
        }
        if (listed) {
            continue;
        }
        std::vector<TreeMember> now = source.treeOf(m.key.pid);
        if (!now.empty() && now.front().key == m.key) {
            tree.push_back(std::move(now.front()));
        }
    }
    std::string question = "The tree of the process with ID " +
                           std::to_string(endedTree->root.pid) + " has not ended. End it at once ?";
    if (holdsSelf(tree)) {
        question += std::string("\n\n") + kSelfInTree;
    }
    if (box.show(question.c_str(), IMessageBox::warning, 0) != IMessageBox::enter) {
        return;
    }
    const TreeEndResult r = source.endTree(tree, korv::os::EndSignal::atOnce);
    endedTree->signalled = r.ended;
    reportTreeEnd(box, r, EndSignal::atOnce);
}

void KorvdialogPnl::reportTreeEnd(IMessageBox& box, const TreeEndResult& r, EndSignal signal) {
    const std::string report = treeEndReport(r);
    if (report.empty()) {
        return;
    }
    if (!askRetryAsAdministrator(box, report, !r.notPermitted.empty() && admin_->available())) {
        return;
    }
    // One run of the helper for all of them; it takes at most kMaxTargets,
    // and the rest are told as not permitted still.
    std::vector<korv::os::ProcessKey> targets;
    for (const TreeMember& m : r.notPermitted) {
        if (targets.size() < kh::kMaxTargets) {
            targets.push_back(m.key);
        }
    }
    const AdminResult a = endAsAdministrator(
        targets, signal, counted(targets.size(), " process", " processes") + " of the tree");
    if (a.status != AdminStatus::done) {
        const std::string text =
            adminNotDoneText(a, "The processes that were not permitted were not ended.");
        box.show(text.c_str(), kNoticeStyle);
        return;
    }
    TreeEndResult admin = adminTreeResult(a, r.notPermitted);
    for (std::size_t k = targets.size(); k < r.notPermitted.size(); ++k) {
        admin.notPermitted.push_back(r.notPermitted[k]);
    }
    // A second End tree ends at once what still runs of them, too, and so
    // does a Kill of one of them.
    if (signal == EndSignal::request) {
        noteEndRequested(admin.ended);
    }
    if (endedTree) {
        endedTree->signalled.insert(endedTree->signalled.end(), admin.ended.begin(),
                                    admin.ended.end());
    }
    const std::string text = "As administrator: " + treeEndSentence(admin);
    box.show(text.c_str(), treeEndReport(admin).empty() ? kDoneStyle : kNoticeStyle);
}

void KorvdialogPnl::noteEndRequested(const std::vector<TreeMember>& members) {
    for (const TreeMember& m : members) {
        endRequested_.insert(m.key);
    }
}

korv::os::AdminResult
KorvdialogPnl::endAsAdministrator(std::span<const korv::os::ProcessKey> targets, EndSignal signal,
                                  const std::string& what) {
    if (std::optional<AdminResult> r = admin_->start(targets, helperSignal(signal))) {
        return *r;
    }
    // pkexec asks through the desktop's authentication agent, in a window of
    // its own; meanwhile this box keeps the window drawn and lets the user
    // stop waiting for an answer that does not come.
    IMessageBox wait(this);
    wait.setTitle("KORVELIN - Kill");
    const std::string text =
        "Waiting for the administrator's authentication to end " + what + "...";
    if (wait.showUntilReadable(text.c_str(), kWaitStyle, admin_->readyFd()) == IMessageBox::ready) {
        return admin_->finish();
    }
    return admin_->cancel();
}

Boolean KorvdialogPnl::selected(IControlEvent& event) {
    switch (event.controlId()) {
    case LB_PROCESSES: {
        const long i = processListBox.selection();
        // With no line selected there is no process to show or to kill.
        if (i < 0 || i >= PI_Info.GetNumber()) {
            processInfoListBox.removeAll();
            greyKillButton();
            return true;
        }
        armKillButton();
        processInfoListBox.removeAll();
        for (const std::string& line : ProcDetailLines(PI_Info, static_cast<int>(i))) {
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
