// The program's windows under the offscreen platform, over a fake process source.
#include "ProcessInfo.hpp"
#include "korvdialog.hpp"
#include "korvelin.h"
#include "korvelin.hpp"
#include "pi_dialog.hpp"

#include "../common/PkexecStandIn.hpp"
#include "../common/TempDir.hpp"

#include "os/AdminEnd.hpp"
#include "os/fake/FakeProcessSource.hpp"
#include "ui/IApplication.hpp"
#include "ui/IButton.hpp"
#include "ui/IClipboard.hpp"
#include "ui/IEntryField.hpp"
#include "ui/IException.hpp"
#include "ui/IFrameWindow.hpp"
#include "ui/IListBox.hpp"
#include "ui/IPointerHandle.hpp"
#include "ui/WinServices.hpp"
#include "ui/help/HelpSearch.hpp"
#include "ui/help/IHelpWindow.hpp"
#include "ui/testing/UiTesting.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;
namespace uitest = korv::uitest;
using korv::os::FakeProcessSource;
using Lines = std::vector<std::string>;

namespace {

// One source serves the whole test run; it is made at the first call. What a test sets in it is
// still there for the next one, so tests first reset the parts they rely on, and a value such as
// the self id is put back after use.
FakeProcessSource& fake() {
    static FakeProcessSource f;
    return f;
}

// Gives the four lines that tests address by number: 0 is /sbin/init, 1 is /bin/sh under it, 2 is
// /usr/bin/edit under that, and 3 is /usr/bin/sleep, a root of its own without children. The fake
// records a kill and goes on reporting the process, so the lines stay after one. Tests that end
// trees reset treeEnds and the tree result themselves.
void standardSnapshot() {
    FakeProcessSource& f = fake();
    f.clear();
    f.kills.clear();
    f.killSignals.clear();
    f.setKillResult(korv::os::killSuccess);
    f.addProcess(1, 0, "/sbin/init");
    f.addProcess(17, 1, "/bin/sh");
    // The two threads differ in system id and priority (70023 at 120, 70024 at 139), so details
    // that repeated the process's own figures for each thread would not match.
    FakeProcessSource::Process edit{
        70023, 17, "/usr/bin/edit", std::uint16_t{120}, {{1, 70023, 120}, {2, 70024, 139}}, 0};
    f.addProcess(edit);
    f.addProcess(400000, 0, "/usr/bin/sleep");
    // Modules are filed under the program's path, not under a process id, so processes that run
    // the same program share them.
    f.addModule("/usr/bin/edit", {"/lib/x86_64-linux-gnu/libc.so.6"});
}

// A process with one thread at priority 120, started at `start` (clock ticks
// after boot, as the snapshot takes it); its program "/usr/bin/p<pid>" unless
// named.
void addStarted(std::uint32_t pid, std::uint32_t parent, std::uint64_t start,
                std::string module = {}) {
    FakeProcessSource::Process p;
    p.pid = pid;
    p.parentPid = parent;
    p.module = module.empty() ? "/usr/bin/p" + std::to_string(pid) : std::move(module);
    p.priority = 120;
    p.threads = {{1, pid, 120}};
    p.startTime = start;
    fake().addProcess(p);
}

// Reads the names from the table itself, indentation included. Comparing the list box with them
// shows a list left behind after the table was refreshed. The tests add a count or literal names,
// since the two would also agree if neither had changed.
Lines tableNames() {
    Lines out;
    for (int i = 0; i < PI_Info.GetNumber(); ++i) {
        out.emplace_back(PI_Info.ProcName(i));
    }
    return out;
}

// Looks a control up by id and returns it in its own type. dynamic_cast of a null pointer is null,
// so a missing control and one of another type both end in the exception, which GoogleTest reports
// as a failure of the running test. An ASSERT macro cannot stand here, because it returns without
// a value.
template <class T> T& child(IWindow& parent, unsigned long id) {
    auto* w = dynamic_cast<T*>(uitest::findChild(parent, id));
    if (w == nullptr) {
        throw std::runtime_error("no child " + std::to_string(id));
    }
    return *w;
}

// Sets an environment variable for a scope, or removes it when value is nullptr, and puts back
// what was there when the scope ends. Two objects for the same name must end in the reverse order
// of their making, which nested scopes give: a test's own HELP or USER_INI lies over the fixture's
// and uncovers it again.
class Env {
public:
    Env(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            // Copied before setenv, which may change or release the storage that getenv points to.
            // had_ keeps a variable that was set but empty apart from one that was not set.
            old_ = old;
            had_ = true;
        }
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~Env() {
        if (had_) {
            setenv(name_.c_str(), old_.c_str(), 1);
        } else {
            unsetenv(name_.c_str());
        }
    }

private:
    std::string name_;
    std::string old_;
    bool had_ = false;
};

using korv::test::TempDir;

// Runs in a directory and with a HELP path where no help file is found, and
// with no user profile, so nothing outside the test shapes the windows.
class AppTest : public ::testing::Test {
protected:
    // Runs after the members are made, so HELP and USER_INI already have the fixture's values. The
    // font metrics, the desktop size and the snapshot are set anew here, which undoes what an
    // earlier test changed. The work area is not, so TearDown resets it.
    void SetUp() override {
        IApplication::current().setProgram(KorvelinProgram());
        uitest::init();
        // A dialog unit is a quarter of the character width across and an eighth of the character
        // height up. With 6 by 16 that makes 1.5 by 2 pixels.
        uitest::setSystemFontMetrics(6, 16);
        uitest::setDesktopSize(ISize(1024, 768));
        standardSnapshot();
        PI_Info.SetSource(fake());
        oldCwd_ = fs::current_path();
        fs::current_path(dir_.path());
    }
    void TearDown() override {
        // Leaves the temporary directory before dir_ is destroyed with the fixture; otherwise the
        // process would still be standing in it.
        fs::current_path(oldCwd_);
        uitest::setWorkArea(IRectangle());
    }

    TempDir dir_;
    Env help_{"HELP", nullptr};
    Env profile_{"USER_INI", "/nonexistent/user.ini"};
    // Records the message boxes and answers them from a queue. A box that finds no answer queued
    // is recorded too and does not hold up the test, as the warning about the missing help file
    // shows in tests that prepare nothing for it.
    uitest::MessageBoxAnswers boxes_;
    fs::path oldCwd_;
};

// A frame to hold a panel on its own.
IFrameWindow* hostFrame() {
    return new IFrameWindow(IResourceId(9999), IWindow::desktopWindow(), nullptr, IRectangle(),
                            IFrameWindow::titleBar);
}

// --- Geometry ---------------------------------------------------------------

TEST_F(AppTest, ProcessPanelGeometryInDialogUnits) {
    std::unique_ptr<IFrameWindow> frame(hostFrame());
    KorvdialogPnl panel(frame.get(), frame.get(), PI_Info);
    EXPECT_EQ(panel.size(), ISize(550, 470));
    const struct {
        unsigned long id;
        IRectangle rect;
    } cases[] = {
        {PB_KILL, {76, 194, 136, 222}},    {LB_PROCESSES, {10, 232, 537, 438}},
        {LB_PROCINFO, {10, 10, 537, 158}}, {ST_PROCESSES, {10, 448, 88, 464}},
        {PB_REFRESH, {10, 194, 70, 222}},  {PB_HELP, {481, 194, 541, 222}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(uitest::findChild(panel, c.id)->rect(), c.rect) << "control " << c.id;
    }
    // Halves are cut off, not rounded: 1 and 3 units across are 1.5 and 4.5 pixels and become 1
    // and 4.
    EXPECT_EQ(panel.mapDialogRect(IRectangle(1, 1, 3, 1)), IRectangle(1, 2, 4, 2));
    // The corners may come in the wrong order: 358 and 7 across are 537 and 10.5 pixels, and the
    // result has the smaller one, 10, on the left. Up, 219 and 116 become 438 and 232 and change
    // places in the same way.
    EXPECT_EQ(panel.mapDialogRect(IRectangle(358, 219, 7, 116)), IRectangle(10, 232, 537, 438));
}

TEST_F(AppTest, ProductPanelGeometryInDialogUnits) {
    // With 7 by 15 neither direction comes out even: a unit is 1.75 by 1.875 pixels. The left edge
    // of Ok at 134 is 234.5 and becomes 234, its top at 17 is 31.875 and becomes 31, and the
    // panel's height of 150 is 281.25 and becomes 281.
    uitest::setSystemFontMetrics(7, 15);
    std::unique_ptr<IFrameWindow> frame(hostFrame());
    Pi_dialogPnl panel(frame.get(), frame.get());
    EXPECT_EQ(panel.size(), ISize(525, 281));
    EXPECT_EQ(uitest::findChild(panel, ST_PRODUCT)->rect(), IRectangle(1, 241, 523, 273));
    EXPECT_EQ(uitest::findChild(panel, PB_OK)->rect(), IRectangle(234, 5, 304, 31));
    EXPECT_EQ(child<IStaticText>(panel, ST_PRODUCT).text(), "KORVELIN v1.2");
    EXPECT_EQ(child<IPushButton>(panel, PB_OK).text(), "Ok");
}

TEST_F(AppTest, MainWindowPlacementTitleAndClient) {
    // With 8 by 16 a dialog unit is 2 pixels both ways, so the expected frame holds no cut-off
    // fraction.
    uitest::setSystemFontMetrics(8, 16);
    KorvelinWin win(IWindow::desktopWindow(), nullptr);
    EXPECT_EQ(win.rect(), IRectangle(36, 8, 778, 528));
    EXPECT_EQ(win.titleText(), "Halvane - KORVELIN v1.2");
    EXPECT_EQ(win.client(), win.panel());
    // The panel's id is 1001, and so is that of its Help button. The search below starts from the
    // panel and has to look among its children.
    EXPECT_EQ(win.panel()->id(), static_cast<unsigned long>(ID_PROCESS_PANEL));
    EXPECT_EQ(uitest::findChild(*win.panel(), PB_HELP)->id(), 1001u);
}

// --- The process list --------------------------------------------------------

TEST_F(AppTest, PanelAfterConstructionShowsTheTable) {
    // Constructing the panel is enough to fill the list; the test sends no refresh. Each level of
    // the tree adds two blanks before the path.
    std::unique_ptr<IFrameWindow> frame(hostFrame());
    KorvdialogPnl panel(frame.get(), frame.get(), PI_Info);
    auto& list = child<IListBox>(panel, LB_PROCESSES);
    EXPECT_EQ(uitest::listItems(list),
              (Lines{"/sbin/init", "  /bin/sh", "    /usr/bin/edit", "/usr/bin/sleep"}));
    EXPECT_EQ(uitest::listItems(list), tableNames());
    EXPECT_EQ(list.selection(), -1);
    EXPECT_EQ(child<IListBox>(panel, LB_PROCINFO).count(), 0u);
    auto& kill = child<IPushButton>(panel, PB_KILL);
    // Kill without a selection shows in two ways: in its grey colours and in being no tab stop.
    // Later tests read either sign to learn whether Kill is armed.
    EXPECT_EQ(kill.color(IButton::foreground), IColor(140, 140, 140));
    EXPECT_EQ(kill.color(IButton::border), IColor(180, 180, 180));
    EXPECT_FALSE(kill.isTabStop());
    EXPECT_TRUE(child<IPushButton>(panel, PB_HELP).isDefault());
    EXPECT_EQ(kill.text(), "Ki~ll");
    EXPECT_EQ(child<IStaticText>(panel, ST_PROCINFO).text(), "Process Info :");
}

TEST_F(AppTest, EmptySnapshotGivesAnEmptyList) {
    // Emptied before the panel is built, since its construction fills the list.
    fake().clear();
    std::unique_ptr<IFrameWindow> frame(hostFrame());
    KorvdialogPnl panel(frame.get(), frame.get(), PI_Info);
    EXPECT_EQ(child<IListBox>(panel, LB_PROCESSES).count(), 0u);
}

TEST_F(AppTest, SelectingAProcessShowsItsDetailsAndArmsKill) {
    std::unique_ptr<IFrameWindow> frame(hostFrame());
    KorvdialogPnl panel(frame.get(), frame.get(), PI_Info);
    auto& list = child<IListBox>(panel, LB_PROCESSES);
    auto& details = child<IListBox>(panel, LB_PROCINFO);
    uitest::clickItem(list, 2);
    EXPECT_EQ(uitest::listItems(details),
              (Lines{"Process Name :", "  /usr/bin/edit", "Process ID : 70023",
                     "Process Priority : 120", "Parent Process :   /bin/sh, ID : 17", "",
                     "Threads :", "  Number : 2", "  ThreadId : 1, ThreadSysId : 70023, Prty 120",
                     "  ThreadId : 2, ThreadSysId : 70024, Prty 139", "",
                     "Modules :", "  /lib/x86_64-linux-gnu/libc.so.6", ""}));
    auto& kill = child<IPushButton>(panel, PB_KILL);
    EXPECT_EQ(kill.color(IButton::foreground), IColor(0, 0, 0));
    EXPECT_EQ(kill.color(IButton::border), IColor(130, 130, 130));
    EXPECT_TRUE(kill.isTabStop());

    // A selection in the details list changes nothing.
    const Lines before = uitest::listItems(details);
    uitest::clickItem(details, 3);
    EXPECT_EQ(uitest::listItems(details), before);
}

TEST_F(AppTest, TheSelectedProcessStaysSelectedAndKillStillAsks) {
    std::unique_ptr<IFrameWindow> frame(hostFrame());
    KorvdialogPnl panel(frame.get(), frame.get(), PI_Info);
    frame->show();
    auto& list = child<IListBox>(panel, LB_PROCESSES);
    auto& details = child<IListBox>(panel, LB_PROCINFO);
    uitest::clickItem(list, 2);
    const Lines shown = uitest::listItems(details);
    ASSERT_EQ(shown.at(1), "  /usr/bin/edit");
    uitest::clickBelowItems(list);
    uitest::clickItem(list, 2, uitest::control);
    EXPECT_EQ(list.selection(), 2);
    EXPECT_EQ(uitest::listItems(details), shown);
    EXPECT_TRUE(child<IPushButton>(panel, PB_KILL).isTabStop());
    // Cancel is enough here: the id in the question shows which process Kill would have acted on.
    boxes_.answer(IMessageBox::cancel);
    uitest::click(child<IPushButton>(panel, PB_KILL));
    ASSERT_EQ(boxes_.shown().size(), 1u);
    EXPECT_EQ(boxes_.shown()[0].text, "Your really want to kill the process with ID 70023 ?");
}

// Deep in a chain a name is its indentation and its whole path, and the
// details find the modules of its program.
TEST_F(AppTest, ADeepProcessKeepsItsWholeNameAndItsModules) {
    fake().clear();
    constexpr std::uint32_t kDepth = 300;
    // Each process is the child of the one before it. Process 1 has parent 0 and is the root, so
    // process n lies at depth n - 1.
    for (std::uint32_t pid = 1; pid <= kDepth; ++pid) {
        fake().addProcess(pid, pid - 1, "/usr/bin/sh");
    }
    fake().addModule("/usr/bin/sh", {"/lib/x86_64-linux-gnu/libc.so.6"});
    std::unique_ptr<IFrameWindow> frame(hostFrame());
    KorvdialogPnl panel(frame.get(), frame.get(), PI_Info);
    auto& list = child<IListBox>(panel, LB_PROCESSES);
    ASSERT_EQ(list.count(), kDepth);
    // The last line is process 300 at depth 299, with 598 blanks before its path. In its details
    // the name has just the two fixed blanks, while the parent, process 299, keeps the 596 blanks
    // of its own list line.
    EXPECT_EQ(list.itemText(kDepth - 1), std::string(2 * (kDepth - 1), ' ') + "/usr/bin/sh");
    EXPECT_EQ(uitest::listItems(list), tableNames());
    list.select(kDepth - 1);
    const Lines details = uitest::listItems(child<IListBox>(panel, LB_PROCINFO));
    ASSERT_GE(details.size(), 3u);
    EXPECT_EQ(details[1], "  /usr/bin/sh");
    EXPECT_EQ(details[4], "Parent Process : " + std::string(2 * (kDepth - 2), ' ') +
                              "/usr/bin/sh, ID : " + std::to_string(kDepth - 1));
    // The last detail line is empty, so the module is the one before it.
    EXPECT_EQ(details[details.size() - 2], "  /lib/x86_64-linux-gnu/libc.so.6");
}

TEST_F(AppTest, SelectionNotificationsByControl) {
    std::unique_ptr<IFrameWindow> frame(hostFrame());
    KorvdialogPnl panel(frame.get(), frame.get(), PI_Info);
    auto& details = child<IListBox>(panel, LB_PROCINFO);
    // Builds the notification a list box sends: the low 16 bits hold the id of the control, the
    // bits above them the code. selected() returns true when it has taken the notification, even
    // if nothing follows from it; for an id it does not know, such as 1234, it returns false.
    const auto notify = [&](unsigned long id) {
        IControlEvent e(IEvent(&panel, kMsgControl, id | (kLnSelect << 16), 0));
        return panel.selected(e);
    };
    // Nothing is selected: the notification is taken and changes nothing.
    EXPECT_TRUE(notify(LB_PROCESSES));
    EXPECT_EQ(details.count(), 0u);
    EXPECT_FALSE(child<IPushButton>(panel, PB_KILL).isTabStop());
    EXPECT_TRUE(notify(LB_PROCINFO));
    EXPECT_FALSE(notify(1234));
}

TEST_F(AppTest, TabMovesThroughTheControlsInCreationOrder) {
    KorvelinWin win(IWindow::desktopWindow(), nullptr);
    win.setFocus();
    win.show();
    uitest::processEvents();
    KorvdialogPnl& panel = *win.panel();
    // Puts the focus on one control, sends Tab to it and returns the id that has the focus
    // afterwards, or 0 when no window has it. Each step starts from a named control, so one wrong
    // step does not shift those after it.
    const auto tabFrom = [&](unsigned long id) {
        uitest::findChild(panel, id)->setFocus();
        uitest::sendKey(*uitest::findChild(panel, id), '\t');
        IWindow* now = uitest::focusWindow();
        return now != nullptr ? now->id() : 0ul;
    };
    // Kill is no tab stop until a process is selected.
    EXPECT_EQ(tabFrom(PB_EXIT), static_cast<unsigned long>(PB_HELP));
    EXPECT_EQ(tabFrom(PB_HELP), static_cast<unsigned long>(LB_PROCINFO));
    EXPECT_EQ(tabFrom(LB_PROCINFO), static_cast<unsigned long>(LB_PROCESSES));
    EXPECT_EQ(tabFrom(LB_PROCESSES), static_cast<unsigned long>(PB_REFRESH));
    EXPECT_EQ(tabFrom(PB_REFRESH), static_cast<unsigned long>(PB_EXIT));
    // Selecting a line makes Kill a tab stop: the step from Refresh that went to Exit just before
    // now stops at Kill.
    uitest::clickItem(dynamic_cast<IListBox&>(*uitest::findChild(panel, LB_PROCESSES)), 0);
    EXPECT_EQ(tabFrom(PB_REFRESH), static_cast<unsigned long>(PB_KILL));
}

TEST_F(AppTest, TheProcessListHasTheFocusWhenTheMainWindowOpens) {
    KorvelinWin win(IWindow::desktopWindow(), nullptr);
    win.setFocus();
    win.show();
    uitest::processEvents();
    IWindow* focused = uitest::focusWindow();
    ASSERT_NE(focused, nullptr);
    EXPECT_EQ(focused->id(), static_cast<unsigned long>(LB_PROCESSES));
    // The tab order is the panel's own: on from the process list to Refresh.
    uitest::sendKey(*focused, '\t');
    ASSERT_NE(uitest::focusWindow(), nullptr);
    EXPECT_EQ(uitest::focusWindow()->id(), static_cast<unsigned long>(PB_REFRESH));
}

// --- Commands ------------------------------------------------------------------

// A program at a path with blanks, parentheses, a newline (escaped by the
// source as \012) and a byte that is not UTF-8 shows as the table holds it,
// with the bad byte as a replacement character.
TEST_F(AppTest, HostileNamesShowInTheListTheDetailsAndTheKillBox) {
    fake().clear();
    // The doubled backslash is a single one in the string, so the name holds the four characters
    // \012 and no newline. The byte 0xFF occurs in no valid UTF-8, and the shown form has EF BF
    // BD, which is U+FFFD, in its place. The slash after it is no hex digit and so ends the
    // escape.
    const std::string path = "/tmp/a b (c)\\012) 1 2 (R\xff/prog";
    const std::string shown = "/tmp/a b (c)\\012) 1 2 (R\xEF\xBF\xBD/prog";
    fake().addProcess(1, 0, "/sbin/init");
    fake().addProcess(4242, 1, path);
    std::unique_ptr<IFrameWindow> frame(hostFrame());
    KorvdialogPnl panel(frame.get(), frame.get(), PI_Info);
    auto& list = child<IListBox>(panel, LB_PROCESSES);
    EXPECT_EQ(list.itemText(1), "  " + shown);
    uitest::clickItem(list, 1);
    EXPECT_EQ(child<IListBox>(panel, LB_PROCINFO).itemText(1), "  " + shown);
    boxes_.answer(IMessageBox::cancel);
    uitest::click(child<IPushButton>(panel, PB_KILL));
    ASSERT_FALSE(boxes_.shown().empty());
    // The question names the process by its id, so nothing of the path reaches the box.
    EXPECT_EQ(boxes_.shown().back().text, "Your really want to kill the process with ID 4242 ?");
}

TEST_F(AppTest, PanelCommandsOutsideItsOwnAreNotHandled) {
    std::unique_ptr<IFrameWindow> frame(hostFrame());
    KorvdialogPnl panel(frame.get(), frame.get(), PI_Info);
    // Ids of other controls, of frames and of the main window's menu. Returning false says that
    // the panel has not taken the command, which leaves it to other handlers.
    for (unsigned long id : {1000ul, 1004ul, 1005ul, 1006ul, 1007ul, 1010ul, 5001ul, 65535ul}) {
        ICommandEvent e(IEvent(&panel, kMsgCommand, id, kCmdSrcOther));
        EXPECT_FALSE(panel.command(e)) << id;
    }
}

TEST_F(AppTest, RefreshTakesANewSnapshotAndGreysKill) {
    std::unique_ptr<IFrameWindow> frame(hostFrame());
    KorvdialogPnl panel(frame.get(), frame.get(), PI_Info);
    auto& list = child<IListBox>(panel, LB_PROCESSES);
    uitest::clickItem(list, 1);
    // Added after the panel has read the table, so the fifth line can come only from a new
    // snapshot.
    fake().addProcess(500000, 1, "/usr/bin/new");
    uitest::click(child<IPushButton>(panel, PB_REFRESH));
    EXPECT_EQ(uitest::listItems(list), tableNames());
    EXPECT_EQ(list.count(), 5u);
    EXPECT_EQ(list.selection(), -1);
    EXPECT_EQ(child<IListBox>(panel, LB_PROCINFO).count(), 0u);
    EXPECT_FALSE(child<IPushButton>(panel, PB_KILL).isTabStop());
}

// One run of Kill: the line to select, the answer to the question, what the source reports, and
// what must follow. kills is empty where the source may not be asked at all, and boxes is empty
// where not even the question appears.
struct KillCase {
    const char* what;
    long select; // -1: nothing selected
    IMessageBox::Response answer;
    korv::os::KillResult result;
    std::vector<korv::os::ProcessKey> kills; // what MyKillProcess was asked
    std::vector<std::string> boxes;          // texts of the boxes shown, in order
};

// GoogleTest finds this function by the type of its argument and prints the name of the case in
// its messages. Without it the struct would appear there as raw bytes.
void PrintTo(const KillCase& c, std::ostream* os) {
    *os << c.what;
}

class KillFlow : public AppTest, public ::testing::WithParamInterface<KillCase> {};

TEST_P(KillFlow, ConfirmsKillsReportsAndRebuilds) {
    const KillCase& c = GetParam();
    fake().setKillResult(c.result);
    std::unique_ptr<IFrameWindow> frame(hostFrame());
    KorvdialogPnl panel(frame.get(), frame.get(), PI_Info);
    auto& list = child<IListBox>(panel, LB_PROCESSES);
    if (c.select >= 0) {
        uitest::clickItem(list, static_cast<unsigned long>(c.select));
    }
    fake().addProcess(500000, 1, "/usr/bin/new"); // the rebuild shows it
    boxes_.answer(c.answer);
    uitest::click(child<IPushButton>(panel, PB_KILL));
    // A key is the id together with the start time from the snapshot, by which a source can tell
    // the chosen process from a later one with its id. Processes added without a start time have
    // 0, hence {400000, 0} in the cases.
    EXPECT_EQ(fake().kills, c.kills);
    std::vector<std::string> texts;
    for (const auto& box : boxes_.shown()) {
        EXPECT_EQ(box.title, "KORVELIN - Kill");
        texts.push_back(box.text);
    }
    EXPECT_EQ(texts, c.boxes);
    // The style is checked on the question alone, which is the first box. A box after it reports
    // why the process was not killed.
    if (!boxes_.shown().empty()) {
        EXPECT_EQ(boxes_.shown()[0].style & 0x7F,
                  IMessageBox::warningIcon | IMessageBox::enterCancelButton);
    }
    EXPECT_EQ(uitest::listItems(list), tableNames());
    // Five lines in each case, the four of the standard snapshot and the new one: the lists are
    // rebuilt after a cancelled question too, and even when nothing was selected and no box
    // appeared.
    EXPECT_EQ(list.count(), 5u);
    EXPECT_EQ(child<IListBox>(panel, LB_PROCINFO).count(), 0u);
    EXPECT_EQ(child<IPushButton>(panel, PB_KILL).color(IButton::foreground), IColor(140, 140, 140));
    EXPECT_FALSE(child<IPushButton>(panel, PB_KILL).isTabStop());
}

const std::string kAsk = "Your really want to kill the process with ID 400000 ?";
// A failure box is this sentence, an empty line and the source's own words for the result. The
// cases below append those words with killResultText instead of spelling them out, so a change of
// wording there does not break them.
const std::string kNotKilled = "The process with ID 400000 was not killed.\n\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, KillFlow,
    ::testing::Values(
        KillCase{"nothing_selected", -1, IMessageBox::enter, korv::os::killSuccess, {}, {}},
        KillCase{"enter", 3, IMessageBox::enter, korv::os::killSuccess, {{400000, 0}}, {kAsk}},
        KillCase{"cancel", 3, IMessageBox::cancel, korv::os::killSuccess, {}, {kAsk}},
        KillCase{"not_permitted",
                 3,
                 IMessageBox::enter,
                 korv::os::killNotPermitted,
                 {{400000, 0}},
                 {kAsk, kNotKilled + korv::os::killResultText(korv::os::killNotPermitted)}},
        KillCase{"already_ended",
                 3,
                 IMessageBox::enter,
                 korv::os::killAlreadyEnded,
                 {{400000, 0}},
                 {kAsk, kNotKilled + korv::os::killResultText(korv::os::killAlreadyEnded)}},
        KillCase{"id_reused",
                 3,
                 IMessageBox::enter,
                 korv::os::killIdReused,
                 {{400000, 0}},
                 {kAsk, kNotKilled + korv::os::killResultText(korv::os::killIdReused)}}),
    [](const auto& testInfo) { return std::string(testInfo.param.what); });

// --- End tree ---------------------------------------------------------------

using korv::os::EndSignal;
using korv::os::TreeEndResult;
using korv::os::TreeMember;

// Keeps the order of the members. Comparing the result therefore checks who is in the tree and
// also the order it was handed over in, with the root first.
std::vector<std::uint32_t> memberPids(const std::vector<TreeMember>& ms) {
    std::vector<std::uint32_t> v;
    for (const TreeMember& m : ms) {
        v.push_back(m.key.pid);
    }
    return v;
}

// Checks the title of every box it passes, so it suits tests that use a panel on its own. A
// KorvelinWin that finds no help file first shows a box titled KORVELIN - ERROR, and the tests
// that build one read boxes_ directly.
std::vector<std::string> boxTexts(const uitest::MessageBoxAnswers& boxes) {
    std::vector<std::string> texts;
    for (const auto& box : boxes.shown()) {
        EXPECT_EQ(box.title, "KORVELIN - Kill");
        texts.push_back(box.text);
    }
    return texts;
}

// A member known by its id alone, with start time 0. That is enough for the reports, which name
// members by id; refusedMember adds the start time where the administrator's run needs it.
TreeMember member(std::uint32_t pid) {
    return TreeMember{.key = {pid, 0}, .parentPid = 0, .name = {}, .self = false};
}

// One run of End tree. No case fills both members and kills: a selection with descendants goes to
// the source's tree end, one without goes to the ordinary Kill, and a cancelled question or a
// missing selection goes to neither. boxes holds the question and, where result is set, the report
// after it.
struct EndTreeCase {
    const char* what;
    long select; // -1: nothing selected
    IMessageBox::Response answer;
    std::optional<TreeEndResult> result;     // nullopt: every member ended
    std::vector<std::uint32_t> members;      // what endTree was asked to end; {}: not called
    std::vector<korv::os::ProcessKey> kills; // what the ordinary Kill was asked
    std::vector<std::string> boxes;
};

void PrintTo(const EndTreeCase& c, std::ostream* os) {
    *os << c.what;
}

class EndTreeFlow : public AppTest, public ::testing::WithParamInterface<EndTreeCase> {};

TEST_P(EndTreeFlow, ConfirmsEndsReportsAndRebuilds) {
    const EndTreeCase& c = GetParam();
    // The fake outlives the tests, so the tree ends recorded by an earlier case, and a result it
    // had set, would otherwise still be there.
    fake().treeEnds.clear();
    if (c.result) {
        fake().setTreeEndResult(*c.result);
    } else {
        fake().clearTreeEndResult();
    }
    std::unique_ptr<IFrameWindow> frame(hostFrame());
    KorvdialogPnl panel(frame.get(), frame.get(), PI_Info);
    auto& list = child<IListBox>(panel, LB_PROCESSES);
    if (c.select >= 0) {
        uitest::clickItem(list, static_cast<unsigned long>(c.select));
    }
    fake().addProcess(500000, 1, "/usr/bin/new"); // the rebuild shows it
    // The first answer is for the question. The second is for the report, which comes up in the
    // cases where some member did not end.
    boxes_.answer(c.answer).answer(IMessageBox::ok);
    ICommandEvent e(IEvent(&panel, kMsgCommand, CMD_ENDTREE, kCmdSrcMenu));
    EXPECT_TRUE(panel.command(e));

    EXPECT_EQ(boxTexts(boxes_), c.boxes);
    if (c.members.empty()) {
        EXPECT_TRUE(fake().treeEnds.empty());
    } else {
        ASSERT_EQ(fake().treeEnds.size(), 1u);
        // The tree is 17 and its child 70023. Init above it and the new process beside it stay
        // out. A first End tree sends the end request; ending at once is left to a second one.
        EXPECT_EQ(memberPids(fake().treeEnds[0].members), c.members);
        EXPECT_EQ(fake().treeEnds[0].signal, EndSignal::request);
    }
    EXPECT_EQ(fake().kills, c.kills);
    EXPECT_EQ(list.count(), 5u);
    EXPECT_EQ(list.selection(), -1);
    EXPECT_FALSE(child<IPushButton>(panel, PB_KILL).isTabStop());
}

// 17 has one descendant, 70023. The box lists descendants by the file name of their program, so
// /usr/bin/edit appears as edit.
const std::string kAskTree = "End the process with ID 17 and its 1 descendants ?\n\nedit";

// The counts need not add up to the two members of the tree, because the report follows what the
// source returned. Here that is one ended, two already ended and one refused, which is named by
// its id.
TreeEndResult partly() {
    TreeEndResult r;
    r.ended = {member(17)};
    r.notPermitted = {member(70023)};
    r.alreadyEnded = 2;
    return r;
}

// Twelve ids are refused, 4701 to 4712: the report names ten of them and counts the other 2.
// lateChildren is a part of ended, so two ended members and one late child are reported as 2
// processes of which 1 started later, not as 3.
TreeEndResult manyRefused() {
    TreeEndResult r;
    for (std::uint32_t pid = 4701; pid <= 4712; ++pid) {
        r.notPermitted.push_back(member(pid));
    }
    r.failed = 1;
    r.ended = {member(17), member(18)};
    r.lateChildren = 1;
    return r;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EndTreeFlow,
    ::testing::Values(
        EndTreeCase{"nothing_selected", -1, IMessageBox::enter, {}, {}, {}, {}},
        // No descendants: the ordinary Kill, its box and its path.
        EndTreeCase{"leaf_is_an_ordinary_kill",
                    3,
                    IMessageBox::enter,
                    {},
                    {},
                    {{400000, 0}},
                    {"Your really want to kill the process with ID 400000 ?"}},
        EndTreeCase{"enter", 1, IMessageBox::enter, {}, {17, 70023}, {}, {kAskTree}},
        EndTreeCase{"cancel", 1, IMessageBox::cancel, {}, {}, {}, {kAskTree}},
        EndTreeCase{"partly",
                    1,
                    IMessageBox::enter,
                    partly(),
                    {17, 70023},
                    {},
                    {kAskTree, "1 process ended; 2 had already ended; 1 was not permitted "
                               "(ID 70023)."}},
        EndTreeCase{"many_refused",
                    1,
                    IMessageBox::enter,
                    manyRefused(),
                    {17, 70023},
                    {},
                    {kAskTree, "2 processes ended (1 of them started after the list was taken); "
                               "12 were not permitted (IDs 4701, 4702, 4703, 4704, 4705, 4706, "
                               "4707, 4708, 4709, 4710 and 2 more); 1 could not be ended."}}),
    [](const auto& testInfo) { return std::string(testInfo.param.what); });

// --- Retry as administrator -------------------------------------------------

using korv::test::PkexecStandIn;
constexpr const char* kHelperStandIn = "/bin/true"; // only its path is passed on
// No file is behind this path. The retry is still offered, since pkexec is there, but it ends in a
// message that the helper is not installed, and pkexec is not run.
constexpr const char* kNoHelper = "/nonexistent/libexec/korvelin/korvelin-kill";
const std::string kRetry = "Retry as administrator";

// A panel on its own whose administrator's end runs a stand-in for pkexec
// doing `body`; with body nullptr pkexec is not installed.
struct AdminPanel {
    // The members are made in the order of their declaration and before this body runs: pkexec is
    // still empty then, while frame and panel already exist. Destruction goes the other way, first
    // the panel, then its frame, then pkexec.
    AdminPanel(const char* body, const char* helper) {
        if (body != nullptr) {
            pkexec.emplace(body);
        }
        // Gives the panel both paths in place of its own, so the machine's real pkexec is not
        // used. A path that does not exist plays the part of a machine without pkexec.
        panel.useAdministratorEnd(std::make_unique<korv::os::AdminEnd>(
            pkexec ? pkexec->path() : "/nonexistent/pkexec", helper));
    }
    std::optional<PkexecStandIn> pkexec;
    std::unique_ptr<IFrameWindow> frame{hostFrame()};
    KorvdialogPnl panel{frame.get(), frame.get(), PI_Info};
};

// Another user's process, with the start time the snapshot took of it.
void othersProcess() {
    // Has to be added before the panel takes its snapshot. The start time 987654 differs from the
    // 0 of the standard processes, so it can be recognised among the helper's arguments.
    addStarted(4242, 1, 987654, "/usr/bin/others");
}

// Its line in the process list.
unsigned long othersLine() {
    // Worked out from the table at each call, since a process added in between may shift the
    // lines. The process lies one level under init, which gives the two blanks before its path.
    const Lines names = tableNames();
    return static_cast<unsigned long>(std::find(names.begin(), names.end(), "  /usr/bin/others") -
                                      names.begin());
}

// One run of Kill on a process that the source refuses to end. answers must hold at least one
// entry, because the test looks at the last one. boxes begins with the failure report; the
// question before it is the same in each case and is left out.
struct AdminKillCase {
    const char* what;
    const char* body; // what the stand-in for pkexec does; nullptr: no pkexec
    const char* helper;
    std::vector<IMessageBox::Response> answers; // to the boxes after the Kill box
    std::vector<std::string> boxes;             // the texts after the Kill box's
};

void PrintTo(const AdminKillCase& c, std::ostream* os) {
    *os << c.what;
}

class AdminKillFlow : public AppTest, public ::testing::WithParamInterface<AdminKillCase> {};

const std::string kNotKilled4242 = "The process with ID 4242 was not killed.\n\n";
const std::string kFailure4242 =
    kNotKilled4242 + korv::os::killResultText(korv::os::killNotPermitted);
const std::string kWaiting4242 =
    "Waiting for the administrator's authentication to end the process with ID 4242...";
const std::string kEvenAsAdmin =
    "The process with ID 4242 was not killed, even as administrator.\n\n";

// The ordinary Kill comes first and is refused. Its failure box offers the retry, which runs
// pkexec with the helper while another box waits for it, and the exit status decides the text of
// the last box. The test queues the answer to the question itself, and the case supplies those
// that follow.
TEST_P(AdminKillFlow, OffersTheRetryRunsTheHelperAndTellsTheResult) {
    const AdminKillCase& c = GetParam();
    othersProcess();
    fake().setKillResult(korv::os::killNotPermitted);
    AdminPanel admin(c.body, c.helper);
    const std::optional<PkexecStandIn>& pkexec = admin.pkexec;
    KorvdialogPnl& panel = admin.panel;
    auto& list = child<IListBox>(panel, LB_PROCESSES);
    uitest::clickItem(list, othersLine());
    fake().addProcess(500000, 1, "/usr/bin/new"); // the rebuild shows it
    boxes_.answer(IMessageBox::enter);
    for (const IMessageBox::Response r : c.answers) {
        boxes_.answer(r);
    }
    uitest::click(child<IPushButton>(panel, PB_KILL));

    std::vector<std::string> texts = boxTexts(boxes_);
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts[1], kFailure4242);
    // Without pkexec there is nothing to retry with: the box has no such button, and the retry
    // queued by that case leads nowhere.
    EXPECT_EQ(boxes_.shown()[1].retryButton, pkexec ? kRetry : "");
    texts.erase(texts.begin());
    EXPECT_EQ(texts, c.boxes);
    // The box that waits for pkexec, and only that one, ends when it exits.
    for (std::size_t k = 0; k < boxes_.shown().size(); ++k) {
        EXPECT_EQ(boxes_.shown()[k].waited, boxes_.shown()[k].text == kWaiting4242) << k;
    }
    // When the user stops waiting at once, the stand-in may be ended before
    // it has recorded anything.
    const bool started = texts.size() > 1 && texts[1] == kWaiting4242;
    if (c.answers.back() != IMessageBox::cancel) {
        // An empty optional counts as false, so the case without pkexec has to be one in which
        // nothing was started.
        EXPECT_EQ(pkexec && pkexec->ran(), started);
    }
    if (started && pkexec->ran()) {
        // The arguments name the process by id and start time and end in 15, the ordinary end
        // request. The start time lets the helper notice that another process has taken the id
        // while the user was authenticating.
        EXPECT_EQ(pkexec->lines("args"),
                  (Lines{"--disable-internal-agent", c.helper, "4242", "987654", "15"}));
    }
    // One entry, from the ordinary Kill. The administrator's run goes through pkexec and leaves
    // nothing in the source.
    EXPECT_EQ(fake().kills, (std::vector<korv::os::ProcessKey>{{4242, 987654}}));
    EXPECT_EQ(uitest::listItems(list), tableNames());
    // The four standard processes, 4242 and the new one.
    EXPECT_EQ(list.count(), 6u);
    EXPECT_EQ(list.selection(), -1);
}

// The exit statuses 0 and 3 to 6 come from the helper: ended, already ended, id taken, not
// permitted, failed. 126 and 127 are pkexec's own, for a dismissed dialogue and for a refused or
// impossible authentication, so their texts do not say that the administrator failed. In the
// sleeping case exec replaces the shell, so that ending the started process ends the sleep as
// well.
INSTANTIATE_TEST_SUITE_P(
    Cases, AdminKillFlow,
    ::testing::Values(
        AdminKillCase{"ended",
                      "exit 0",
                      kHelperStandIn,
                      {IMessageBox::retry},
                      {kFailure4242, kWaiting4242,
                       "The process with ID 4242 was asked to end, as administrator."}},
        AdminKillCase{"already_ended",
                      "exit 3",
                      kHelperStandIn,
                      {IMessageBox::retry},
                      {kFailure4242, kWaiting4242,
                       kEvenAsAdmin + korv::os::killResultText(korv::os::killAlreadyEnded)}},
        AdminKillCase{"id_now_taken",
                      "exit 4",
                      kHelperStandIn,
                      {IMessageBox::retry},
                      {kFailure4242, kWaiting4242,
                       kEvenAsAdmin + korv::os::killResultText(korv::os::killIdReused)}},
        AdminKillCase{"not_permitted_even_to_root",
                      "exit 5",
                      kHelperStandIn,
                      {IMessageBox::retry},
                      {kFailure4242, kWaiting4242,
                       kEvenAsAdmin + korv::os::killResultText(korv::os::killNotPermitted)}},
        AdminKillCase{"other",
                      "exit 6",
                      kHelperStandIn,
                      {IMessageBox::retry},
                      {kFailure4242, kWaiting4242,
                       kEvenAsAdmin + korv::os::killResultText(korv::os::killFailed)}},
        AdminKillCase{
            "authentication_dismissed",
            "exit 126",
            kHelperStandIn,
            {IMessageBox::retry},
            {kFailure4242, kWaiting4242, kNotKilled4242 + "The authentication was cancelled."}},
        AdminKillCase{"not_authorised",
                      "exit 127",
                      kHelperStandIn,
                      {IMessageBox::retry},
                      {kFailure4242, kWaiting4242,
                       kNotKilled4242 + "The authentication was refused, or there was no way to "
                                        "ask for it (no authentication agent runs)."}},
        AdminKillCase{"helper_not_installed",
                      "exit 0",
                      kNoHelper,
                      {IMessageBox::retry},
                      {kFailure4242,
                       kNotKilled4242 + "The helper program " + kNoHelper + " is not installed."}},
        AdminKillCase{"stopped_waiting",
                      "exec sleep 1000",
                      kHelperStandIn,
                      {IMessageBox::retry, IMessageBox::cancel},
                      {kFailure4242, kWaiting4242,
                       "You stopped waiting for the authentication; the list shows what has "
                       "ended."}},
        AdminKillCase{"ok_declines", "exit 0", kHelperStandIn, {IMessageBox::ok}, {kFailure4242}},
        AdminKillCase{"no_pkexec", nullptr, kHelperStandIn, {IMessageBox::retry}, {kFailure4242}}),
    [](const auto& testInfo) { return std::string(testInfo.param.what); });

// Ended as the administrator, the process still runs: the second Kill offers
// to end it at once, and its retry sends SIGKILL.
TEST_F(AppTest, ASecondKillAfterTheAdministratorsEndRequestRetriesAtOnce) {
    othersProcess();
    fake().setKillResult(korv::os::killNotPermitted);
    AdminPanel admin("exit 0", kHelperStandIn);
    const PkexecStandIn& pkexec = *admin.pkexec;
    KorvdialogPnl& panel = admin.panel;
    auto& list = child<IListBox>(panel, LB_PROCESSES);
    // Each pass shows four boxes: question, failure, waiting and result. Two answers a pass are
    // enough, as the waiting box ends by itself when pkexec exits. The first pass counts as a sent
    // end request although the ordinary Kill failed, because the administrator's succeeded, and
    // that turns the second question into the one about ending at once.
    for (int pass = 0; pass < 2; ++pass) {
        uitest::clickItem(list, othersLine());
        boxes_.answer(IMessageBox::enter).answer(IMessageBox::retry);
        uitest::click(child<IPushButton>(panel, PB_KILL));
    }
    EXPECT_EQ(
        boxTexts(boxes_),
        (Lines{"Your really want to kill the process with ID 4242 ?", kFailure4242, kWaiting4242,
               "The process with ID 4242 was asked to end, as administrator.",
               "The process with ID 4242 has not ended. End it at once ?", kFailure4242,
               kWaiting4242, "The process with ID 4242 was ended at once, as administrator."}));
    // The record holds the last run alone. It ends in 9, where the run of a first Kill ends in 15.
    EXPECT_EQ(pkexec.lines("args"),
              (Lines{"--disable-internal-agent", kHelperStandIn, "4242", "987654", "9"}));
    // Each pass tries the ordinary Kill before the administrator's, with the signal that belongs
    // to its question.
    EXPECT_EQ(fake().killSignals, (std::vector<EndSignal>{EndSignal::request, EndSignal::atOnce}));
}

// The members of the tree 17 -> 70023 that End tree was refused, and the
// administrator's run for them.
struct AdminTreeCase {
    const char* what;
    const char* body;               // the stand-in for pkexec; nullptr: no pkexec
    IMessageBox::Response answer;   // to the report box
    std::vector<std::string> boxes; // after the End tree box and the report box
};

void PrintTo(const AdminTreeCase& c, std::ostream* os) {
    *os << c.what;
}

class AdminTreeFlow : public AppTest, public ::testing::WithParamInterface<AdminTreeCase> {};

// The start time goes into the helper's arguments next to the id. The two refused members get
// different ones, 555 and 556, so that a pair taken apart would show.
TreeMember refusedMember(std::uint32_t pid, std::uint64_t start) {
    TreeMember m = member(pid);
    m.key.startTime = start;
    return m;
}

// 17 has ended, and the two refused members are left for the administrator. 70024 is no process of
// the snapshot: the retry works from the result of End tree and not from the list.
TreeEndResult twoRefused() {
    TreeEndResult r;
    r.ended = {member(17)};
    r.notPermitted = {refusedMember(70023, 555), refusedMember(70024, 556)};
    return r;
}

const std::string kTwoRefused = "1 process ended; 2 were not permitted (IDs 70023, 70024).";
const std::string kWaitingTree =
    "Waiting for the administrator's authentication to end 2 processes of the tree...";

TEST_P(AdminTreeFlow, OffersTheRetryForTheRefusedMembersInOneRun) {
    const AdminTreeCase& c = GetParam();
    fake().treeEnds.clear();
    fake().setTreeEndResult(twoRefused());
    AdminPanel admin(c.body, kHelperStandIn);
    const std::optional<PkexecStandIn>& pkexec = admin.pkexec;
    KorvdialogPnl& panel = admin.panel;
    uitest::clickItem(child<IListBox>(panel, LB_PROCESSES), 1);
    boxes_.answer(IMessageBox::enter).answer(c.answer);
    ICommandEvent e(IEvent(&panel, kMsgCommand, CMD_ENDTREE, kCmdSrcMenu));
    EXPECT_TRUE(panel.command(e));

    std::vector<std::string> texts = boxTexts(boxes_);
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts[0], kAskTree);
    EXPECT_EQ(texts[1], kTwoRefused);
    EXPECT_EQ(boxes_.shown()[1].retryButton, pkexec ? kRetry : "");
    // The question and the report have been checked above. What is left is the part of the retry,
    // with the waiting box first if a run was started.
    texts.erase(texts.begin(), texts.begin() + 2);
    EXPECT_EQ(texts, c.boxes);
    const bool started = !texts.empty() && texts[0] == kWaitingTree;
    EXPECT_EQ(pkexec && pkexec->ran(), started);
    if (started) {
        // Index 2 counts in the full record, after the question and the report.
        EXPECT_TRUE(boxes_.shown()[2].waited);
        // One run serves both refused members, so the user authenticates once. The arguments are
        // the id and start time of each, in the order of notPermitted, and then a single signal
        // for them together.
        EXPECT_EQ(pkexec->lines("args"), (Lines{"--disable-internal-agent", kHelperStandIn, "70023",
                                                "555", "70024", "556", "15"}));
    }
    // The retry does not go through the source's tree end a second time.
    EXPECT_EQ(fake().treeEnds.size(), 1u);
    EXPECT_EQ(child<IListBox>(panel, LB_PROCESSES).selection(), -1);
}

// Exit status 0 means that all members ended and needs no output. With 7 the outcome is read from
// lines of id and status. The third case prints them in another order than they were passed in, so
// a status has to be matched by its id. 127 is pkexec's own and leads to one text for the members
// together. The doubled backslash leaves \n for the shell's printf to turn into a line end.
INSTANTIATE_TEST_SUITE_P(
    Cases, AdminTreeFlow,
    ::testing::Values(
        AdminTreeCase{"all_ended",
                      "exit 0",
                      IMessageBox::retry,
                      {kWaitingTree, "As administrator: 2 processes ended."}},
        AdminTreeCase{"one_had_ended",
                      "printf '70023 0\\n70024 3\\n'; exit 7",
                      IMessageBox::retry,
                      {kWaitingTree, "As administrator: 1 process ended; 1 had already ended."}},
        AdminTreeCase{"one_refused_even_to_root",
                      "printf '70024 0\\n70023 5\\n'; exit 7",
                      IMessageBox::retry,
                      {kWaitingTree, "As administrator: 1 process ended; 1 was not permitted "
                                     "(ID 70023)."}},
        AdminTreeCase{"not_authorised",
                      "exit 127",
                      IMessageBox::retry,
                      {kWaitingTree,
                       "The processes that were not permitted were not ended.\n\nThe "
                       "authentication was refused, or there was no way to ask for it (no "
                       "authentication agent runs)."}},
        AdminTreeCase{"ok_declines", "exit 0", IMessageBox::ok, {}},
        AdminTreeCase{"no_pkexec", nullptr, IMessageBox::retry, {}}),
    [](const auto& testInfo) { return std::string(testInfo.param.what); });

// The second End tree's pass ends at once, and so does its retry.
TEST_F(AppTest, TheRetryOfTheSecondEndTreeSendsSigkill) {
    fake().treeEnds.clear();
    fake().setTreeEndResult(twoRefused());
    AdminPanel admin("exit 0", kHelperStandIn);
    const PkexecStandIn& pkexec = *admin.pkexec;
    KorvdialogPnl& panel = admin.panel;
    // The fake answers both passes with the same refusal, so they differ only in the question and
    // the signal: the first sends 15, the second 9.
    for (int pass = 0; pass < 2; ++pass) {
        uitest::clickItem(child<IListBox>(panel, LB_PROCESSES), 1);
        boxes_.answer(IMessageBox::enter).answer(IMessageBox::retry);
        ICommandEvent e(IEvent(&panel, kMsgCommand, CMD_ENDTREE, kCmdSrcMenu));
        panel.command(e);
    }
    EXPECT_EQ(boxTexts(boxes_),
              (Lines{kAskTree, kTwoRefused, kWaitingTree, "As administrator: 2 processes ended.",
                     "The tree of the process with ID 17 has not ended. End it at once ?",
                     kTwoRefused, kWaitingTree, "As administrator: 2 processes ended."}));
    ASSERT_EQ(fake().treeEnds.size(), 2u);
    EXPECT_EQ(fake().treeEnds[1].signal, EndSignal::atOnce);
    EXPECT_EQ(pkexec.lines("args"), (Lines{"--disable-internal-agent", kHelperStandIn, "70023",
                                           "555", "70024", "556", "9"}));
}

// A member that End tree sent the end request and that still runs is ended
// at once by Kill; a process that took a member's id meanwhile is asked the
// first question.
TEST_F(AppTest, KillOfAMemberThatSurvivedEndTreeOffersToEndItAtOnce) {
    struct Case {
        const char* what;
        std::uint64_t startNow; // 70023's start time after End tree
        const char* question;
        EndSignal signal;
    };
    const Case cases[] = {
        {"survived", 60, "The process with ID 70023 has not ended. End it at once ?",
         EndSignal::atOnce},
        {"id_taken", 61, "Your really want to kill the process with ID 70023 ?",
         EndSignal::request},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeProcessSource& f = fake();
        // Writes the same three processes anew with a chosen start time for 70023. End tree sees
        // it with 60. A later 60 is the same process still running, a later 61 is another one that
        // was given its id.
        const auto snapshot = [&](std::uint64_t start) {
            f.clear();
            addStarted(1, 0, 1);
            addStarted(17, 1, 50);
            addStarted(70023, 17, start);
        };
        snapshot(60);
        f.kills.clear();
        f.killSignals.clear();
        f.treeEnds.clear();
        f.clearTreeEndResult();
        // A recorder of its own for each case, so that the counts and indices below start at the
        // first box of that case.
        uitest::MessageBoxAnswers boxes;
        std::unique_ptr<IFrameWindow> frame(hostFrame());
        KorvdialogPnl panel(frame.get(), frame.get(), PI_Info);
        auto& list = child<IListBox>(panel, LB_PROCESSES);
        uitest::clickItem(list, 1);
        // One answer for the question of End tree and one for that of Kill.
        boxes.answer(IMessageBox::enter).answer(IMessageBox::enter);
        ICommandEvent e(IEvent(&panel, kMsgCommand, CMD_ENDTREE, kCmdSrcMenu));
        panel.command(e);
        ASSERT_EQ(f.treeEnds.size(), 1u);

        snapshot(c.startNow);
        // command() takes a reference through which the event can be changed, and a temporary
        // cannot bind to that. The dereferenced pointer is an lvalue, and the event it owns lives
        // until the end of the statement.
        panel.command(*std::make_unique<ICommandEvent>(
            IEvent(&panel, kMsgCommand, PB_REFRESH, kCmdSrcPushButton)));
        uitest::clickItem(list, 2);
        uitest::click(child<IPushButton>(panel, PB_KILL));
        ASSERT_EQ(boxes.shown().size(), 2u);
        EXPECT_EQ(boxes.shown()[1].text, c.question);
        // The key carries the start time listed now, 60 or 61, so Kill acts on the process on the
        // line and not on the member remembered from the tree.
        EXPECT_EQ(f.kills, (std::vector<korv::os::ProcessKey>{{70023, c.startNow}}));
        EXPECT_EQ(f.killSignals, (std::vector<EndSignal>{c.signal}));
    }
}

// A make with twelve compilers, one of them with a child of its own, and this
// program among them.
TEST_F(AppTest, EndTreeBoxNamesTenDescendantsCountsTheRestAndWarnsOfItself) {
    FakeProcessSource& f = fake();
    f.clear();
    f.treeEnds.clear();
    f.clearTreeEndResult();
    f.addProcess(1, 0, "/sbin/init");
    f.addProcess(100, 1, "/usr/bin/make");
    // 101 to 112 are children of make, and 200 hangs under 101, which makes 13 descendants. Taken
    // depth first, the ten names shown are cc1, korvelin and cc2 to cc9, and 3 are left to count.
    // The sibling 300 must not appear.
    for (std::uint32_t k = 1; k <= 12; ++k) {
        f.addProcess(100 + k, 100, "/usr/lib/gcc/cc" + std::to_string(k));
    }
    f.addProcess(200, 101, "/opt/korvelin/bin/korvelin");
    f.addProcess(300, 1, "/usr/bin/sibling");
    // Makes process 200 count as this program, which brings the warning at the end of the box. It
    // is set back to 0 after the command, because later tests share the fake.
    f.setSelfPid(200);
    std::unique_ptr<IFrameWindow> frame(hostFrame());
    KorvdialogPnl panel(frame.get(), frame.get(), PI_Info);
    uitest::clickItem(child<IListBox>(panel, LB_PROCESSES), 1);
    boxes_.answer(IMessageBox::enter);
    ICommandEvent e(IEvent(&panel, kMsgCommand, CMD_ENDTREE, kCmdSrcAccelerator));
    panel.command(e);
    f.setSelfPid(0);

    EXPECT_EQ(boxTexts(boxes_),
              (std::vector<std::string>{"End the process with ID 100 and its 13 descendants ?\n\n"
                                        "cc1\nkorvelin\ncc2\ncc3\ncc4\ncc5\ncc6\ncc7\ncc8\ncc9\n"
                                        "... and 3 more\n\n"
                                        "This program is part of the tree and ends too."}));
    ASSERT_EQ(f.treeEnds.size(), 1u);
    // The box shortens its list, but the order to end does not: 100 and its 13 descendants are
    // handed over, parents before their children.
    EXPECT_EQ(memberPids(f.treeEnds[0].members),
              (std::vector<std::uint32_t>{100, 101, 200, 102, 103, 104, 105, 106, 107, 108, 109,
                                          110, 111, 112}));
}

// The tree 17 -> 70023 -> 70030 is sent the end request; 17 ignores it, 70023
// ends and 70030 is adopted by init, and a stranger takes the id 70023.
TEST_F(AppTest, SecondEndTreeOfTheSameProcessEndsTheMembersLeftAtOnce) {
    FakeProcessSource& f = fake();
    f.clear();
    f.treeEnds.clear();
    f.clearTreeEndResult();
    addStarted(1, 0, 1);
    addStarted(17, 1, 50);
    addStarted(70023, 17, 60);
    addStarted(70030, 70023, 70);
    addStarted(400, 1, 80);
    std::unique_ptr<IFrameWindow> frame(hostFrame());
    KorvdialogPnl panel(frame.get(), frame.get(), PI_Info);
    auto& list = child<IListBox>(panel, LB_PROCESSES);
    // Sends the menu's command straight to the panel, so each call acts on the line selected at
    // that moment.
    const auto endTree = [&] {
        ICommandEvent e(IEvent(&panel, kMsgCommand, CMD_ENDTREE, kCmdSrcMenu));
        panel.command(e);
    };
    uitest::clickItem(list, 1);
    // Three questions will come: the first End tree, the ordinary Kill of 400 and the second End
    // tree.
    boxes_.answer(IMessageBox::enter).answer(IMessageBox::enter).answer(IMessageBox::enter);
    endTree();

    // The table after the first pass. 17 and 70030 have kept their start times, 50 and 70, but
    // 70030 is now a child of init. 70023 is another process, started at 90 instead of 60.
    f.clear();
    addStarted(1, 0, 1);
    addStarted(17, 1, 50);
    addStarted(70030, 1, 70);
    addStarted(70023, 1, 90); // the stranger
    addStarted(400, 1, 80);
    panel.command(*std::make_unique<ICommandEvent>(
        IEvent(&panel, kMsgCommand, PB_REFRESH, kCmdSrcPushButton)));
    // Another process first: its first End tree is an ordinary one.
    uitest::clickItem(list, 4); // 400, no descendants: the ordinary Kill
    // Must not make the panel forget the tree of 17, which it has already asked to end.
    endTree();
    uitest::clickItem(list, 1);
    endTree();

    EXPECT_EQ(boxTexts(boxes_),
              (std::vector<std::string>{
                  "End the process with ID 17 and its 2 descendants ?\n\np70023\np70030",
                  "Your really want to kill the process with ID 400 ?",
                  "The tree of the process with ID 17 has not ended. End it at once ?"}));
    // Two tree ends for three commands, since 400 went to the ordinary Kill.
    ASSERT_EQ(f.treeEnds.size(), 2u);
    EXPECT_EQ(f.treeEnds[0].signal, EndSignal::request);
    EXPECT_EQ(f.treeEnds[1].signal, EndSignal::atOnce);
    // 70030 no longer lies below 17 and is recognised by the id and start time kept from the first
    // pass. The same comparison leaves out 70023, whose start time has changed.
    EXPECT_EQ(memberPids(f.treeEnds[1].members), (std::vector<std::uint32_t>{17, 70030}));
    EXPECT_EQ(f.kills, (std::vector<korv::os::ProcessKey>{{400, 80}}));
}

TEST_F(AppTest, EndTreeIsGreyedExactlyWhenKillIsAndCtrlTReachesIt) {
    boxes_.answer(IMessageBox::ok); // no help file here
    KorvelinWin win(IWindow::desktopWindow(), nullptr);
    win.show();
    // The warning about the missing help file is the first box, so the question of End tree comes
    // at index 1.
    ASSERT_EQ(boxes_.shown().size(), 1u);
    auto& list = child<IListBox>(*win.panel(), LB_PROCESSES);
    auto& kill = child<IPushButton>(*win.panel(), PB_KILL);
    EXPECT_EQ(win.menuBar().itemText(CMD_ENDTREE), "End ~tree...\tCtrl+T");
    EXPECT_FALSE(win.menuBar().isItemEnabled(CMD_ENDTREE));
    EXPECT_FALSE(kill.isTabStop());
    uitest::clickItem(list, 1);
    EXPECT_TRUE(win.menuBar().isItemEnabled(CMD_ENDTREE));
    EXPECT_TRUE(kill.isTabStop());
    fake().treeEnds.clear();
    fake().clearTreeEndResult();
    boxes_.answer(IMessageBox::enter);
    uitest::sendKey(win, 't', uitest::control);
    ASSERT_EQ(boxes_.shown().size(), 2u);
    EXPECT_EQ(boxes_.shown()[1].text, kAskTree);
    EXPECT_EQ(fake().treeEnds.size(), 1u);
    // The rebuilt lists have no selection, and the menu item goes back to grey together with Kill.
    EXPECT_FALSE(win.menuBar().isItemEnabled(CMD_ENDTREE));
    EXPECT_FALSE(kill.isTabStop());
}

TEST_F(AppTest, TheContextMenuEndsTheTreeOfItsLineAndGreysEndTreeWithKill) {
    KorvelinWin win(IWindow::desktopWindow(), nullptr);
    win.show();
    auto& list = child<IListBox>(*win.panel(), LB_PROCESSES);
    EXPECT_EQ(uitest::popupMenuItemEnabled(CMD_ENDTREE), std::optional<bool>(false));
    // The right button selects the line under the pointer, so the commands of the menu and of the
    // action bar act on that line.
    uitest::rightClickItem(list, 1);
    EXPECT_EQ(list.selection(), 1);
    EXPECT_EQ(uitest::popupMenuItemEnabled(CMD_ENDTREE), std::optional<bool>(true));
    EXPECT_TRUE(win.menuBar().isItemEnabled(CMD_ENDTREE));
    fake().treeEnds.clear();
    fake().clearTreeEndResult();
    boxes_.answer(IMessageBox::enter);
    ASSERT_TRUE(uitest::choosePopupMenuItem(CMD_ENDTREE));
    // The last box is the one of interest, since the window's warning about the help file may have
    // come before it.
    ASSERT_FALSE(boxes_.shown().empty());
    EXPECT_EQ(boxes_.shown().back().text, kAskTree);
    ASSERT_EQ(fake().treeEnds.size(), 1u);
    EXPECT_EQ(fake().treeEnds[0].members.front().key.pid, 17u);
    // The lists were rebuilt without a selection: greyed as Kill is.
    EXPECT_EQ(list.selection(), -1);
    EXPECT_FALSE(child<IPushButton>(*win.panel(), PB_KILL).isTabStop());
    EXPECT_EQ(uitest::popupMenuItemEnabled(CMD_ENDTREE), std::optional<bool>(false));
}

TEST_F(AppTest, MainWindowCommandTable) {
    KorvelinWin win(IWindow::desktopWindow(), nullptr);
    // 5000 and 5002 are submenus, 5007, 1003 and 1008 are commands of the process panel, and 4005
    // is the Ok button of another frame. The window returns false for them and so leaves them to
    // other handlers.
    for (unsigned long id : {5000ul, 5002ul, 5007ul, 1003ul, 1008ul, 4005ul}) {
        ICommandEvent e(IEvent(&win, kMsgCommand, id, kCmdSrcOther));
        EXPECT_FALSE(win.command(e)) << id;
    }
}

TEST_F(AppTest, AcceleratorsReachThePanel) {
    KorvelinWin win(IWindow::desktopWindow(), nullptr);
    win.show();
    auto& list = child<IListBox>(*win.panel(), LB_PROCESSES);
    fake().addProcess(500000, 1, "/usr/bin/new");
    // The new process is in the source but not yet in the list, so a fifth line shows that Alt+R
    // reached the panel.
    uitest::sendKey(win, 'R', uitest::alt);
    EXPECT_EQ(list.count(), 5u);
    uitest::clickItem(list, 4); // /usr/bin/sleep, below the new child of init
    boxes_.answer(IMessageBox::enter);
    uitest::sendKey(win, 'l', uitest::alt);
    EXPECT_EQ(fake().kills, (std::vector<korv::os::ProcessKey>{{400000, 0}}));
}

// The main window's grey is forced; under a dark palette what sits on it must
// still read (WCAG AA: 4.5:1), while the lists keep the palette's colours.
TEST_F(AppTest, UnderADarkPaletteWhatSitsOnTheGreyReads) {
    // The destructor brings the default palette back however the test is left, so that the dark
    // one does not reach later tests.
    struct Restore {
        ~Restore() { uitest::useDarkPalette(false); }
    } restore;
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark palette" : "default palette");
        uitest::useDarkPalette(dark);
        KorvelinWin win(IWindow::desktopWindow(), nullptr);
        win.show();
        uitest::processEvents();
        // The armed Kill's black text, and the list's own colours.
        uitest::clickItem(*dynamic_cast<IListBox*>(uitest::findChild(*win.panel(), LB_PROCESSES)),
                          1);
        // The two labels and Kill sit on the window's grey, the list on the palette's colours. A
        // line was selected just before, so Kill is measured in its armed state.
        for (const unsigned long id : {ST_PROCESSES, ST_PROCINFO, PB_KILL, LB_PROCESSES}) {
            SCOPED_TRACE(id);
            EXPECT_GE(uitest::textContrast(*uitest::findChild(*win.panel(), id)), 4.5);
        }
        EXPECT_GE(uitest::textContrast(win), 4.5) << "the action bar";
        win.hide();
    }
}

// What a screen reader learns of the main window through the toolkit's
// accessibility interfaces.
TEST_F(AppTest, ScreenReadersLearnRolesNamesAndDescriptions) {
    using Info = uitest::AccessibleInfo;
    KorvelinWin win(IWindow::desktopWindow(), nullptr);
    win.show();
    EXPECT_EQ(uitest::accessibleInfo(win), (Info{"frame", "Halvane - KORVELIN v1.2", ""}));
    EXPECT_EQ(uitest::accessibleInfo(*win.panel()).role, "panel");
    auto& list = child<IListBox>(*win.panel(), LB_PROCESSES);
    // The lists are named like their labels, without the blank and the colon: "Processes :"
    // becomes Processes.
    EXPECT_EQ(uitest::accessibleInfo(list), (Info{"list", "Processes", ""}));
    EXPECT_EQ(uitest::accessibleInfo(child<IListBox>(*win.panel(), LB_PROCINFO)),
              (Info{"list", "Process Info", ""}));

    // The tree depth, shown as blanks, is said in words.
    const std::vector<Info> lines = uitest::accessibleListItems(list);
    ASSERT_EQ(lines.size(), 4u);
    // Depth counts from 0 at a root, so /usr/bin/edit, under sh under init, is at 2. The path in
    // the description has no blanks before it.
    EXPECT_EQ(lines[0], (Info{"list item", "/sbin/init", "Depth 0, process ID 1, /sbin/init"}));
    EXPECT_EQ(lines[2].description, "Depth 2, process ID 70023, /usr/bin/edit");
    EXPECT_EQ(lines[3].description, "Depth 0, process ID 400000, /usr/bin/sleep");

    // The greyed Kill says why; armed it needs no word.
    IWindow& kill = *uitest::findChild(*win.panel(), PB_KILL);
    EXPECT_EQ(uitest::accessibleInfo(kill),
              (Info{"push button", "Kill", "No process is selected: Kill has nothing to act on"}));
    uitest::clickItem(list, 1);
    EXPECT_EQ(uitest::accessibleInfo(kill).description, "");
    // The refresh drops the selection, and the reason is back.
    uitest::click(*uitest::findChild(*win.panel(), PB_REFRESH));
    EXPECT_EQ(uitest::accessibleInfo(kill).description,
              "No process is selected: Kill has nothing to act on");

    // Menu items are named without the accelerator hint.
    std::vector<std::string> names;
    // The items come submenu by submenu, each title before its entries. Separators are written as
    // a dash, so that their places are compared too.
    for (const Info& item : uitest::accessibleMenuItems(win)) {
        names.push_back(item.role == "separator" ? "-" : item.name);
    }
    EXPECT_EQ(names,
              (std::vector<std::string>{"Process", "End tree...", "Find...", "Find next", "-",
                                        "Exit", "Help", "General help...", "Keys help...",
                                        "Help index...", "-", "Product information..."}));
}

TEST_F(AppTest, TheProductInformationFrameIsAFrameWithItsTitle) {
    KorvelinWin win(IWindow::desktopWindow(), nullptr);
    win.show();
    std::optional<uitest::AccessibleInfo> info;
    // Has to be in place before the key is sent: the modal frame keeps sendKey from returning
    // until it is dismissed. What the test wants to know is therefore read inside the callback,
    // which must also close the frame. info stays empty if no frame opened.
    uitest::onNextModal([&](IFrameWindow& frame) {
        info = uitest::accessibleInfo(frame);
        uitest::click(*uitest::findChild(*frame.client(), PB_OK));
    });
    uitest::sendKey(win, 'P', uitest::alt);
    ASSERT_TRUE(info);
    EXPECT_EQ(*info, (uitest::AccessibleInfo{"frame", "Halvane - KORVELIN v1.2 Product Info", ""}));
}

TEST(KeepOnWorkArea, MovesAFrameOnlyAsFarAsItMustToShowItWithItsTitleBar) {
    // A 1366 x 768 screen at scale 2 is a desktop of 683 x 384; a panel of 27
    // at its top leaves (0, 0) - (683, 357).
    const IRectangle small(0, 0, 683, 357);
    // The frame's rectangle leaves out the title bar, so decoration is added above its top. Third
    // row: 528 + 20 is 8 more than 540, and the frame goes down by 8. Fourth row: 742 is wider
    // than 683, so the left edge is kept at 0, and the top is put at 357 - 20 = 337, which sends
    // the bottom to -183. Fifth row: 1200 is 176 beyond 1024, so 900 becomes 724.
    const struct {
        const char* what;
        IRectangle frame, area;
        long decoration;
        IRectangle want;
    } rows[] = {
        {"fits: left as it is", {36, 8, 778, 528}, {0, 0, 1280, 997}, 20, {36, 8, 778, 528}},
        {"fits exactly with its title bar", {0, 0, 100, 80}, {0, 0, 100, 100}, 20, {0, 0, 100, 80}},
        {"title bar under a top panel",
         {36, 8, 778, 528},
         {0, 0, 1280, 540},
         20,
         {36, 0, 778, 520}},
        {"larger than the small screen: top left kept in",
         {36, 8, 778, 528},
         small,
         20,
         {0, -183, 742, 337}},
        {"off the right edge", {900, 100, 1200, 300}, {0, 0, 1024, 768}, 0, {724, 100, 1024, 300}},
        {"below a dock at the bottom",
         {10, 0, 210, 100},
         {0, 40, 1024, 768},
         0,
         {10, 40, 210, 140}},
        {"on a second screen to the right",
         {100, 10, 400, 300},
         {1366, 0, 2646, 1024},
         0,
         {1366, 10, 1666, 300}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(KeepOnWorkArea(row.frame, row.area, row.decoration), row.want);
    }
}

TEST_F(AppTest, MainWindowOnASmallScaledScreenShowsItsTitleBar) {
    uitest::setSystemFontMetrics(8, 16);
    // Smaller than the frame of 742 by 520 in both directions, so the window cannot fit, and its
    // top left corner with the title bar is what has to stay visible.
    uitest::setDesktopSize(ISize(683, 384));
    uitest::setWorkArea(IRectangle(0, 0, 683, 357));
    KorvelinWin win(IWindow::desktopWindow(), nullptr);
    const IRectangle r = win.rect();
    EXPECT_EQ(r.size(), ISize(742, 520)); // moved, never shrunk
    EXPECT_EQ(r.left(), 0);
    EXPECT_EQ(r.top() + win.decorationHeight(), 357);
    uitest::setDesktopSize(ISize(1024, 768));
}

TEST_F(AppTest, ProductInformationIsCentredOnTheWorkArea) {
    // A panel of 28 at the top and a dock of 40 at the bottom.
    uitest::setWorkArea(IRectangle(0, 40, 1024, 740));
    KorvelinWin win(IWindow::desktopWindow(), nullptr);
    win.show();
    std::optional<IRectangle> rect;
    uitest::onNextModal([&](IFrameWindow& frame) {
        rect = frame.rect();
        uitest::click(*uitest::findChild(*frame.client(), PB_OK));
    });
    uitest::sendKey(win, 'P', uitest::alt);
    ASSERT_TRUE(rect);
    // The centre is that of the work area and not of the desktop: (40 + 740) / 2 is 390, against
    // 384 for the whole screen. One pixel is allowed, because a frame of odd size has no whole
    // centre.
    EXPECT_NEAR(rect->center().x(), 512, 1);
    EXPECT_NEAR(rect->center().y(), 390, 1);
}

TEST_F(AppTest, ProductInformationTwiceEachCentredAndGone) {
    KorvelinWin win(IWindow::desktopWindow(), nullptr);
    win.show();
    std::vector<IRectangle> rects;
    std::vector<std::string> titles;
    // Handles are kept rather than pointers: by the time they are looked up the frames are gone,
    // and a handle can still be asked for.
    std::vector<IWindowHandle> handles;
    for (int round = 0; round < 2; ++round) {
        // Registered again in each round, as a callback serves the next modal frame and no later
        // one.
        uitest::onNextModal([&](IFrameWindow& frame) {
            rects.push_back(frame.rect());
            titles.push_back(frame.titleText());
            handles.push_back(frame.handle());
            uitest::click(*uitest::findChild(*frame.client(), PB_OK));
        });
        uitest::sendKey(win, 'P', uitest::alt);
    }
    ASSERT_EQ(rects.size(), 2u);
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(titles[k], "Halvane - KORVELIN v1.2 Product Info");
        EXPECT_NEAR(rects[k].center().x(), 512, 1);
        EXPECT_NEAR(rects[k].center().y(), 384, 1);
        // Null means that the handle names no window any more, so the frame of each round was
        // destroyed and not just hidden.
        EXPECT_EQ(IWindow::windowWithHandle(handles[k]), nullptr);
    }
}

TEST_F(AppTest, MouseOverThePanelShowsTheArrow) {
    KorvelinWin win(IWindow::desktopWindow(), nullptr);
    win.show();
    // The wait pointer is put up first, so that the arrow found afterwards must have been set by
    // the mouse move.
    WinSetPointer(HWND_DESKTOP, ISystemPointerHandle(ISystemPointerHandle::wait));
    uitest::moveMouse(*win.panel(), IPoint(3, 3));
    EXPECT_EQ(uitest::currentPointer(), ISystemPointerHandle(ISystemPointerHandle::arrow));
}

TEST_F(AppTest, DestroyingTheMainWindowDeletesThePanelOnce) {
    auto* win = new KorvelinWin(IWindow::desktopWindow(), nullptr);
    // Taken before the delete, so that the panel can be looked up afterwards without touching its
    // memory.
    const IWindowHandle panel = win->panel()->handle();
    ASSERT_NE(IWindow::windowWithHandle(panel), nullptr);
    delete win;
    EXPECT_EQ(IWindow::windowWithHandle(panel), nullptr);
    // No exception function may be left behind either; one that outlived the window could still be
    // called after it is gone.
    EXPECT_EQ(IWindow::exceptionFunction(), nullptr);
}

// --- The logo ------------------------------------------------------------------

TEST_F(AppTest, LogoEndsByOkTimerOrClose) {
    // result is what ShowLogoPanel returns: 0 after Ok, 1 after its timer, 2 when the frame was
    // closed. No case waits for real time, as the timer is fired by hand.
    const struct {
        const char* what;
        std::function<void(IFrameWindow&)> act;
        int result;
    } cases[] = {
        {"ok", [](IFrameWindow& f) { uitest::click(*uitest::findChild(*f.client(), PB_OK)); }, 0},
        {"timer", [](IFrameWindow& f) { ASSERT_TRUE(uitest::fireTimer(f, 1)); }, 1},
        {"close", [](IFrameWindow& f) { uitest::closeWindow(f); }, 2},
    };
    for (const auto& c : cases) {
        std::vector<uitest::TimerRecord> running;
        std::string title;
        uitest::onNextModal([&](IFrameWindow& f) {
            // Read while the frame is up, because afterwards the timer must be stopped and the
            // list empty.
            running = uitest::timers();
            title = f.titleText();
            // A timer of another id is not the logo's.
            f.sendEvent(WM_TIMER, 2);
            // Timer 2 was sent just before. A frame that is still modal shows that it was not
            // taken for the logo's timer, whose id is 1.
            EXPECT_TRUE(f.isModal());
            c.act(f);
        });
        EXPECT_EQ(ShowLogoPanel(), c.result) << c.what;
        ASSERT_EQ(running.size(), 1u) << c.what;
        EXPECT_EQ(running[0].id, 1u);
        // The default time: the fixture points USER_INI to a file that does not exist.
        EXPECT_EQ(running[0].milliseconds, 25000u);
        EXPECT_EQ(title, "Halvane - KORVELIN v1.2 Product Info");
        EXPECT_TRUE(uitest::timers().empty()) << c.what << ": the timer was not stopped";
    }
}

TEST_F(AppTest, LogoTimeFromTheProfile) {
    // A value counts if it is a number from end to end, so abc and 12s fall back to 25000. 0 and
    // -5 are numbers and are returned as they stand; with 0 the logo starts no timer. The key is
    // looked up in its own section, so the one under [Other] is not found.
    const struct {
        const char* file; // nullptr: no profile file
        long expected;
    } cases[] = {
        {nullptr, 25000},
        {"[PM_ControlPanel]\nOther=1\n", 25000},
        {"[PM_ControlPanel]\nLogoDisplayTime=1500\n", 1500},
        {"[PM_ControlPanel]\nLogoDisplayTime=abc\n", 25000},
        {"[PM_ControlPanel]\nLogoDisplayTime=12s\n", 25000},
        {"[PM_ControlPanel]\nLogoDisplayTime=0\n", 0},
        {"[PM_ControlPanel]\nLogoDisplayTime=-5\n", -5},
        {"[Other]\nLogoDisplayTime=1500\n", 25000},
    };
    for (const auto& c : cases) {
        // A new directory for each row, so that the row without a file cannot find that of another
        // row.
        TempDir d;
        std::string path = (d.path() / "user.ini").string();
        if (c.file != nullptr) {
            d.write("user.ini", c.file);
        }
        Env e("USER_INI", path.c_str());
        EXPECT_EQ(LogoDisplayTime(), c.expected) << (c.file ? c.file : "(no file)");
    }
}

TEST_F(AppTest, LogoWithoutTimeStartsNoTimer) {
    dir_.write("user.ini", "[PM_ControlPanel]\nLogoDisplayTime=0\n");
    Env e("USER_INI", (dir_.path() / "user.ini").c_str());
    // A start value that cannot pass: if the frame never opened, 99 would be left and the check
    // for 0 would fail.
    std::size_t running = 99;
    uitest::onNextModal([&](IFrameWindow& f) {
        running = uitest::timers().size();
        uitest::click(*uitest::findChild(*f.client(), PB_OK));
    });
    EXPECT_EQ(ShowLogoPanel(), 0);
    EXPECT_EQ(running, 0u);
}

// --- Exceptions ------------------------------------------------------------------

// Raises the exception it was made with (by its own type) on command 7777.
class Thrower : public ICommandHandler {
public:
    // E is deduced from the argument, and the lambda keeps a copy of exactly that type. throw e
    // therefore raises an IAccessError as such and not as a base class, which the titles of the
    // boxes depend on.
    template <class E> explicit Thrower(E e) : raise_([e] { throw e; }) {}
    Boolean command(ICommandEvent& event) override {
        if (event.commandId() == 7777) {
            raise_();
        }
        // Commands other than 7777 are left to the handlers of the panel.
        return false;
    }

private:
    std::function<void()> raise_;
};

TEST_F(AppTest, ExceptionAnsweredOkGoesOn) {
    KorvelinWin win(IWindow::desktopWindow(), nullptr);
    win.show();
    IException e("oldest");
    // Of the three texts the box shows one, the text the exception was made with.
    e.addText("middle").addText("newest");
    Thrower thrower(e);
    thrower.handleEventsFor(win.panel());
    boxes_.answer(IMessageBox::ok);
    const std::size_t before = boxes_.shown().size();
    // Posted, not called directly: the handler runs when processEvents takes the event from the
    // queue. The exception thus arises inside the event dispatch, where the box is shown, and does
    // not reach the test.
    win.panel()->postEvent(kMsgCommand, 7777);
    uitest::processEvents();
    ASSERT_EQ(boxes_.shown().size(), before + 1);
    EXPECT_EQ(boxes_.shown().back().title, "IException");
    EXPECT_EQ(boxes_.shown().back().text, "Encountered an exception:\n\noldest");
    EXPECT_TRUE(win.isVisible());
}

TEST_F(AppTest, ExceptionAnsweredCancelLeavesTheLoop) {
    KorvelinWin win(IWindow::desktopWindow(), nullptr);
    win.show();
    // The braces matter: with parentheses around IAccessError() the line would declare a function.
    Thrower thrower{IAccessError()};
    thrower.handleEventsFor(win.panel());
    boxes_.answer(IMessageBox::cancel);
    // run() has not started yet. The posted call is carried out once its loop is running, so the
    // exception arises there. After the answer cancel, run() ends by throwing it on with its type
    // kept, which the next line checks.
    uitest::post([&] { win.panel()->postEvent(kMsgCommand, 7777); });
    EXPECT_THROW(IApplication::current().run(), IAccessError);
    ASSERT_FALSE(boxes_.shown().empty());
    EXPECT_EQ(boxes_.shown().back().title, "IAccessError");
    EXPECT_EQ(boxes_.shown().back().text, "Encountered an exception:\n\nNo error text available");
}

// --- Help ------------------------------------------------------------------------

const char* kHelpFile = "KORVELIN.HLP";

TEST_F(AppTest, HelpFileMissingEverywhereWarnsOnce) {
    const IProgramIdentity& program = KorvelinProgram();
    // On a machine with an installed help file the window would find that one although HELP and
    // the current directory offer none, so the warning could not be tested there.
    if (korv::help::findHelpIn(
            korv::help::installedHelpDirs(program.helpDir, program.helpDirInPrefix), kHelpFile)) {
        GTEST_SKIP() << "an installed help file exists on this machine";
    }
    const std::size_t before = boxes_.shown().size();
    KorvelinWin win(IWindow::desktopWindow(), nullptr);
    ASSERT_EQ(boxes_.shown().size(), before + 1);
    EXPECT_EQ(boxes_.shown().back().title, "KORVELIN - ERROR");
    EXPECT_EQ(boxes_.shown().back().text, "Help file not found ! No help available !");

    // The help window then says which file it looked for, and where.
    Env help("HELP", "/no/such/help");
    // A second window, made now that HELP has a value which the text can quote; the first one was
    // made with HELP unset.
    KorvelinWin again(IWindow::desktopWindow(), nullptr);
    again.showHelp();
    EXPECT_EQ(again.helpWindow()->currentHeading(), "No help available");
    const std::string text = again.helpWindow()->currentText();
    for (const std::string& part : {std::string("KORVELIN.HLP was looked for"),
                                    "current directory (" + fs::current_path().string() + ")",
                                    std::string("environment variable HELP (/no/such/help)")}) {
        // The parts are looked for one by one, so the text may name further places between them.
        EXPECT_NE(text.find(part), std::string::npos) << part << " in: " << text;
    }
    again.helpWindow()->hide();
}

TEST_F(AppTest, HelpFileInTheCurrentDirectoryWinsOverHelpPath) {
    TempDir other;
    // Both files have a panel 100, each with a heading of its own, so the heading shown tells
    // which file was read.
    dir_.write(kHelpFile, ".korvhelp 1\n.panel 100 From the current directory\nText.\n");
    other.write(kHelpFile, ".korvhelp 1\n.panel 100 From the HELP path\nText.\n");
    TempDir empty;
    // The first directory of the path has no help file, so the search has to go on to the second.
    const std::string path = empty.path().string() + ":" + other.path().string();
    const struct {
        bool inCurrent;
        std::string heading;
    } cases[] = {{true, "From the current directory"}, {false, "From the HELP path"}};
    // The order of the cases matters: the first needs the file in the current directory, and the
    // second removes it for good.
    for (const auto& c : cases) {
        if (!c.inCurrent) {
            fs::remove(dir_.path() / kHelpFile);
        }
        Env help("HELP", path.c_str());
        const std::size_t before = boxes_.shown().size();
        KorvelinWin win(IWindow::desktopWindow(), nullptr);
        // No box was added, so the window found a help file and gave no warning.
        EXPECT_EQ(boxes_.shown().size(), before);
        ASSERT_NE(win.helpWindow(), nullptr);
        EXPECT_EQ(win.helpWindow()->title(), "Halvane - KORVELIN Help");
        win.showHelp();
        EXPECT_EQ(win.helpWindow()->currentHeading(), c.heading);
        win.helpWindow()->hide();
    }
}

TEST_F(AppTest, KeysHelpShowsPanel1000) {
    // The two panels have the numbers the program asks for: 100 for the general help and 1000 for
    // the keys.
    dir_.write(kHelpFile, ".korvhelp 1\n.panel 100 General\nThe program.\n"
                          ".panel 1000 Keys\nThe keys.\n");
    KorvelinWin win(IWindow::desktopWindow(), nullptr);
    win.show();
    IHelpWindow* help = win.helpWindow();
    ASSERT_NE(help, nullptr);
    uitest::sendKey(win, 'K', uitest::alt);
    EXPECT_EQ(help->currentPanel(), 1000u);
    uitest::sendKey(win, 'G', uitest::alt);
    EXPECT_EQ(help->currentPanel(), 100u);
    // Hidden first, so that Alt+H has to bring the window up again and cannot pass on the panel
    // that Alt+G left showing.
    help->hide();
    uitest::sendKey(win, 'h', uitest::alt);
    EXPECT_EQ(help->currentPanel(), 100u);
    EXPECT_TRUE(help->isVisible());
    uitest::sendKey(win, 'I', uitest::alt);
    EXPECT_TRUE(help->isShowingIndex());
    help->hide();
}

} // namespace

// --- Find, type-ahead, tips, context menu, copy and force end ------------------

namespace {

// Answers the next Find frame: records what it showed, then types `text` into
// its field and presses Ok (or Cancel).
struct FindAnswer {
    // Stays false if no frame came up, which lets a test tell an empty field from a frame that
    // never opened.
    bool opened = false;
    std::string title;
    std::string shownText;
    std::string selectedText;
    IRectangle rect;
};
// Prepares the answer and returns; the lambda runs later, when the frame opens. a is held by
// reference and must live until then, while text is copied, because the parameter is gone by that
// time. The field is read before the new text goes in, so shownText is what the frame offered.
void answerFind(FindAnswer& a, std::string text, bool ok = true) {
    uitest::onNextModal([&a, text, ok](IFrameWindow& f) {
        a.opened = true;
        a.title = f.titleText();
        a.rect = f.rect();
        auto& field = child<IEntryField>(*f.client(), EF_FIND);
        a.shownText = field.text();
        a.selectedText = field.selectedText();
        field.setText(text.c_str());
        uitest::click(child<IPushButton>(*f.client(), ok ? PB_FIND_OK : PB_FIND_CANCEL));
    });
}

} // namespace

TEST_F(AppTest, FindSearchesAfterTheSelectionWrapsAndShowsTheDetails) {
    KorvelinWin win(IWindow::desktopWindow(), nullptr);
    win.show();
    auto& list = child<IListBox>(*win.panel(), LB_PROCESSES);
    auto& details = child<IListBox>(*win.panel(), LB_PROCINFO);

    FindAnswer first;
    answerFind(first, "BIN/S");
    uitest::sendKey(win, 'f', uitest::control);
    ASSERT_TRUE(first.opened);
    EXPECT_EQ(first.title, "KORVELIN - Find");
    EXPECT_EQ(first.shownText, "");
    // Centred on the main window.
    EXPECT_LE(std::abs(first.rect.center().x() - win.rect().center().x()), 1);
    EXPECT_EQ(list.selection(), 1); // "  /bin/sh": case ignored, indentation not searched
    ASSERT_GT(details.count(), 2u);
    EXPECT_EQ(details.itemText(1), "  /bin/sh");
    EXPECT_EQ(child<IPushButton>(*win.panel(), PB_KILL).color(IButton::foreground),
              IColor(0, 0, 0)); // armed, as after the user's selection

    // Find next repeats the search without the frame: after the selection,
    // then round to the top.
    uitest::sendKey(win, uitest::keyF3);
    EXPECT_EQ(list.selection(), 3); // /usr/bin/sleep
    uitest::chooseMenuItem(win, MI_FINDNEXT);
    EXPECT_EQ(list.selection(), 1);

    // The frame shows the last text, selected; a decimal number is an id.
    FindAnswer byId;
    answerFind(byId, "70023");
    uitest::chooseMenuItem(win, MI_FIND);
    EXPECT_EQ(byId.shownText, "BIN/S");
    EXPECT_EQ(byId.selectedText, "BIN/S");
    EXPECT_EQ(list.selection(), 2);

    // Cancel leaves everything as it was.
    FindAnswer cancelled;
    answerFind(cancelled, "init", false);
    uitest::sendKey(win, 'f', uitest::control);
    EXPECT_TRUE(cancelled.opened);
    EXPECT_EQ(list.selection(), 2);
    // No box with the title of Find came up, so the searches above found something and Cancel did
    // not search.
    for (const auto& box : boxes_.shown()) {
        EXPECT_NE(box.title, "KORVELIN - Find");
    }
}

TEST_F(AppTest, FindWithoutAMatchSaysSoAndKeepsTheSelection) {
    KorvelinWin win(IWindow::desktopWindow(), nullptr);
    win.show();
    auto& list = child<IListBox>(*win.panel(), LB_PROCESSES);
    uitest::clickItem(list, 2);
    // A plain word, two control characters and two bytes that are not valid UTF-8. None of them
    // may match a line or move the selection.
    for (const std::string text : {"nothing", "\x01\x7f", "\xff\xfe"}) {
        SCOPED_TRACE(text);
        FindAnswer a;
        answerFind(a, text);
        uitest::sendKey(win, 'f', uitest::control);
        ASSERT_FALSE(boxes_.shown().empty());
        EXPECT_EQ(boxes_.shown().back().title, "KORVELIN - Find");
        // The text as typed; invalid UTF-8 cannot be typed and reaches the
        // field as U+FFFD.
        EXPECT_EQ(boxes_.shown().back().text,
                  "No process matches \"" + win.panel()->findText() + "\".");
        EXPECT_EQ(list.selection(), 2);
    }
    // Find next with nothing found before still repeats the search.
    const std::size_t before = boxes_.shown().size();
    // The last text is kept although it found nothing, so F3 searches for it again and does not
    // open the frame.
    uitest::sendKey(win, uitest::keyF3);
    EXPECT_EQ(boxes_.shown().size(), before + 1);
}

TEST_F(AppTest, FindNextBeforeAnySearchOpensFind) {
    KorvelinWin win(IWindow::desktopWindow(), nullptr);
    win.show();
    FindAnswer a;
    answerFind(a, "sleep");
    uitest::sendKey(win, uitest::keyF3);
    EXPECT_TRUE(a.opened);
    EXPECT_EQ(child<IListBox>(*win.panel(), LB_PROCESSES).selection(), 3);
}

TEST_F(AppTest, TheFindFrameWorksFromTheKeyboard) {
    KorvelinWin win(IWindow::desktopWindow(), nullptr);
    win.show();
    auto& list = child<IListBox>(*win.panel(), LB_PROCESSES);
    // Letters typed into the field, then Enter: the default button Ok.
    uitest::onNextModal([](IFrameWindow& f) {
        // The keys are sent to the frame; the focus set here makes the field the control that
        // receives them.
        f.setFocus();
        child<IEntryField>(*f.client(), EF_FIND).setFocus();
        for (const char c : std::string("edit")) {
            uitest::sendKey(f, static_cast<unsigned>(c));
        }
        uitest::sendKey(f, '\r');
    });
    uitest::sendKey(win, 'f', uitest::control);
    EXPECT_EQ(list.selection(), 2);
    // Esc closes the frame and searches nothing.
    uitest::onNextModal([](IFrameWindow& f) {
        child<IEntryField>(*f.client(), EF_FIND).setFocus();
        uitest::sendKey(f, 's');
        uitest::sendKey(f, 0x1B);
    });
    uitest::sendKey(win, 'f', uitest::control);
    EXPECT_EQ(list.selection(), 2);
    // The s typed before Esc is thrown away, and edit remains the text for Find next.
    EXPECT_EQ(win.panel()->findText(), "edit");
}

TEST_F(AppTest, TypedLettersSelectByTheProgramsFileName) {
    KorvelinWin win(IWindow::desktopWindow(), nullptr);
    win.show();
    auto& list = child<IListBox>(*win.panel(), LB_PROCESSES);
    // The typed letters add up to the beginning of a file name, and the names here are init, sh,
    // edit and sleep. S fits sh first, sl fits sleep alone, and slx fits none of them.
    list.setFocus();
    uitest::sendKey(win, 'S'); // "  /bin/sh", without typing its blanks; case ignored
    EXPECT_EQ(list.selection(), 1);
    EXPECT_EQ(child<IListBox>(*win.panel(), LB_PROCINFO).itemText(1), "  /bin/sh");
    uitest::sendKey(win, 'l'); // "sl": /usr/bin/sleep
    EXPECT_EQ(list.selection(), 3);
    uitest::sendKey(win, 'x'); // "slx": no match, the selection stays
    EXPECT_EQ(list.selection(), 3);
}

TEST_F(AppTest, ALineTipDescribesTheProcessAsItIsNow) {
    korv::os::ProcessFacts facts;
    facts.state = 'T';
    facts.uid = 1000;
    facts.user = "alice";
    facts.commandLine = "/usr/bin/edit notes.txt";
    // The facts are filed under the id and the start time, which is 0 as in the snapshot. Filed
    // under 99 further down, they belong to another process, and the tip of the listed one says
    // that it has ended.
    fake().setFacts(70023, 0, facts);
    KorvelinWin win(IWindow::desktopWindow(), nullptr);
    auto& list = child<IListBox>(*win.panel(), LB_PROCESSES);
    const std::string tip = list.tipText(2);
    EXPECT_EQ(tip.substr(0, tip.find('\n')), "Process ID : 70023");
    // The state letter T is put into words, and the user's name is followed by the uid in
    // parentheses.
    EXPECT_NE(tip.find("\nOwner : alice (1000)\nState : stopped\n"), std::string::npos) << tip;
    EXPECT_NE(tip.find("\nCommand line : /usr/bin/edit notes.txt"), std::string::npos) << tip;
    // Another process has the id now.
    fake().setFacts(70023, 99, facts);
    EXPECT_EQ(list.tipText(2), "This process has ended.");
}

TEST_F(AppTest, ADetailsLineWiderThanTheListShowsItsTextAsATip) {
    fake().clear();
    // The path has 5 + 300 + 5 = 310 characters, which is more than the list can show on one line.
    const std::string longPath = "/opt/" + std::string(300, 'x') + "/tool";
    fake().addProcess(5, 0, longPath);
    KorvelinWin win(IWindow::desktopWindow(), nullptr);
    win.show();
    uitest::clickItem(child<IListBox>(*win.panel(), LB_PROCESSES), 0);
    auto& details = child<IListBox>(*win.panel(), LB_PROCINFO);
    EXPECT_EQ(details.tipText(1), "  " + longPath);
    EXPECT_EQ(details.tipText(0), ""); // "Process Name :" fits
}

TEST_F(AppTest, ContextMenuSelectsTheLineAndCopyTakesItsPath) {
    KorvelinWin win(IWindow::desktopWindow(), nullptr);
    win.show();
    auto& list = child<IListBox>(*win.panel(), LB_PROCESSES);
    uitest::rightClickItem(list, 2);
    EXPECT_EQ(list.selection(), 2);
    ASSERT_TRUE(uitest::choosePopupMenuItem(MI_COPY));
    EXPECT_EQ(IClipboard::text(), "/usr/bin/edit"); // without its indentation

    // Ctrl+C in the details list copies all its lines.
    auto& details = child<IListBox>(*win.panel(), LB_PROCINFO);
    win.setFocus();
    details.setFocus();
    uitest::processEvents();
    // Ctrl+C is meant for the list that has the focus, so the test stops here if the details list
    // did not get it.
    ASSERT_TRUE(details.hasFocus());
    uitest::sendKey(win, 'c', uitest::control);
    // Each line is followed by a line end, the last one too.
    std::string all;
    for (const std::string& line : uitest::listItems(details)) {
        all += line + "\n";
    }
    EXPECT_EQ(IClipboard::text(), all);

    // Kill from the context menu asks about the line under the pointer.
    uitest::rightClickItem(list, 3);
    ASSERT_TRUE(uitest::choosePopupMenuItem(PB_KILL));
    ASSERT_FALSE(boxes_.shown().empty());
    EXPECT_EQ(boxes_.shown().back().text, "Your really want to kill the process with ID 400000 ?");
    uitest::rightClickItem(list, 0);
    ASSERT_TRUE(uitest::choosePopupMenuItem(PB_REFRESH));
    EXPECT_EQ(list.selection(), -1);
}

TEST_F(AppTest, ASecondKillOfTheSameProcessEndsItAtOnce) {
    KorvelinWin win(IWindow::desktopWindow(), nullptr);
    win.show();
    auto& list = child<IListBox>(*win.panel(), LB_PROCESSES);
    // Selects a line, answers the question with enter and returns its text. The question is the
    // last box, because the fake reports success and a Kill that succeeds shows nothing more.
    const auto killLine = [&](unsigned long line) {
        uitest::clickItem(list, line);
        boxes_.answer(IMessageBox::enter);
        uitest::click(child<IPushButton>(*win.panel(), PB_KILL));
        return boxes_.shown().back().text;
    };
    EXPECT_EQ(killLine(2), "Your really want to kill the process with ID 70023 ?");
    // It ignored the request and is listed again.
    EXPECT_EQ(killLine(2), "The process with ID 70023 has not ended. End it at once ?");
    EXPECT_EQ(boxes_.shown().back().title, "KORVELIN - Kill");
    EXPECT_EQ(fake().killSignals, (std::vector<korv::os::EndSignal>{korv::os::EndSignal::request,
                                                                    korv::os::EndSignal::atOnce}));
    // Another process (line 3) gets the first question.
    EXPECT_EQ(killLine(3), "Your really want to kill the process with ID 400000 ?");

    // The same id with another start time is another process.
    fake().clear();
    fake().addProcess({.pid = 70023, .parentPid = 0, .module = "/usr/bin/edit", .startTime = 7});
    uitest::click(child<IPushButton>(*win.panel(), PB_REFRESH));
    EXPECT_EQ(killLine(0), "Your really want to kill the process with ID 70023 ?");
}

TEST_F(AppTest, AFailedFirstKillDoesNotArmTheForceEnd) {
    // A refused Kill leaves no end request that the process could have ignored, so the next one
    // has nothing to follow up.
    fake().setKillResult(korv::os::killNotPermitted);
    KorvelinWin win(IWindow::desktopWindow(), nullptr);
    auto& list = child<IListBox>(*win.panel(), LB_PROCESSES);
    const std::size_t before = boxes_.shown().size();
    for (int round = 0; round < 2; ++round) {
        uitest::clickItem(list, 2);
        boxes_.answer(IMessageBox::enter);
        uitest::click(child<IPushButton>(*win.panel(), PB_KILL));
    }
    // question, failure, question, failure
    ASSERT_EQ(boxes_.shown().size(), before + 4);
    // Index 2 lies past the first question and its failure. The second question still has the
    // wording of the first.
    EXPECT_EQ(boxes_.shown()[before + 2].text,
              "Your really want to kill the process with ID 70023 ?");
}
