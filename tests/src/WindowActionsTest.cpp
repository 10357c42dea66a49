// Pause, Continue and Lower priority in the window (keys, menus, greyed
// items, the paused mark) and Refresh every 2 seconds (its check mark, its
// timer, the selection and the place it keeps, the ticks it skips).
#include "WindowFixture.hpp"

#include <algorithm>
#include <utility>

namespace {

using namespace korv::test;
constexpr const char* kHelperStandIn = "/bin/true"; // only its path is passed on

using korv::os::ProcessAction;
using Acts = std::vector<std::pair<korv::os::ProcessKey, ProcessAction>>;

// The line of /usr/bin/sleep (id 400000) in the standard snapshot.
constexpr unsigned long kSleepLine = 3;
const korv::os::ProcessKey kSleep{400000, 0};
const std::string kAskPause = "Pause the process with ID 400000 ?\n\nIt does nothing more until "
                              "you continue it (Process menu, Continue).";

struct ActionCase {
    const char* what;
    unsigned key;                // with Ctrl
    korv::os::KillResult result; // what the source answers
    std::vector<IMessageBox::Response> answers;
    Acts acts;                       // what reached the source
    std::vector<std::string> titles; // of the boxes shown, in order
    std::vector<std::string> texts;
};

void PrintTo(const ActionCase& c, std::ostream* os) {
    *os << c.what;
}

class ActionFlow : public AppTest, public ::testing::WithParamInterface<ActionCase> {};

TEST_P(ActionFlow, AsksActsTellsAndKeepsTheLineSelected) {
    const ActionCase& c = GetParam();
    fake().acts.clear();
    fake().setActResult(c.result);
    KorvelinWin win(IWindow::desktopWindow(), nullptr);
    win.show();
    // Without pkexec: no retry as administrator is offered.
    win.panel()->useAdministratorEnd(
        std::make_unique<korv::os::AdminEnd>("/nonexistent/pkexec", kHelperStandIn));
    auto& list = child<IListBox>(*win.panel(), LB_PROCESSES);
    uitest::clickItem(list, kSleepLine);
    const std::size_t before = boxes_.shown().size();
    for (const IMessageBox::Response r : c.answers) {
        boxes_.answer(r);
    }
    uitest::sendKey(win, c.key, uitest::control);
    EXPECT_EQ(fake().acts, c.acts);
    std::vector<std::string> titles;
    std::vector<std::string> texts;
    for (std::size_t k = before; k < boxes_.shown().size(); ++k) {
        titles.push_back(boxes_.shown()[k].title);
        texts.push_back(boxes_.shown()[k].text);
        EXPECT_EQ(boxes_.shown()[k].retryButton, "") << "no pkexec here";
    }
    EXPECT_EQ(titles, c.titles);
    EXPECT_EQ(texts, c.texts);
    // The same process stays selected, its details shown, Kill armed.
    EXPECT_EQ(list.selection(), static_cast<long>(kSleepLine));
    EXPECT_TRUE(child<IPushButton>(*win.panel(), PB_KILL).isTabStop());
    EXPECT_EQ(child<IListBox>(*win.panel(), LB_PROCINFO).itemText(1), "  /usr/bin/sleep");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ActionFlow,
    ::testing::Values(
        ActionCase{"pause_confirmed",
                   'p',
                   korv::os::killSuccess,
                   {IMessageBox::enter},
                   {{kSleep, ProcessAction::pause}},
                   {"KORVELIN - Pause"},
                   {kAskPause}},
        ActionCase{"pause_cancelled",
                   'P',
                   korv::os::killSuccess,
                   {IMessageBox::cancel},
                   {},
                   {"KORVELIN - Pause"},
                   {kAskPause}},
        ActionCase{
            "continue", 'o', korv::os::killSuccess, {}, {{kSleep, ProcessAction::resume}}, {}, {}},
        ActionCase{"lower_priority",
                   'L',
                   korv::os::killSuccess,
                   {},
                   {{kSleep, ProcessAction::lowerPriority}},
                   {},
                   {}},
        ActionCase{"lowest_already",
                   'l',
                   korv::os::killAtLowestPriority,
                   {IMessageBox::ok},
                   {{kSleep, ProcessAction::lowerPriority}},
                   {"KORVELIN - Lower priority"},
                   {"The process with ID 400000 was not given a lower priority.\n\nIt has the "
                    "lowest priority already (nice 19)."}},
        ActionCase{"pause_refused",
                   'p',
                   korv::os::killNotPermitted,
                   {IMessageBox::enter, IMessageBox::ok},
                   {{kSleep, ProcessAction::pause}},
                   {"KORVELIN - Pause", "KORVELIN - Pause"},
                   {kAskPause, "The process with ID 400000 was not paused.\n\nNot permitted: the "
                               "process belongs to another user."}},
        ActionCase{"continue_after_its_id_was_taken",
                   'o',
                   korv::os::killIdReused,
                   {IMessageBox::ok},
                   {{kSleep, ProcessAction::resume}},
                   {"KORVELIN - Continue"},
                   {"The process with ID 400000 was not continued.\n\nThe process has ended and "
                    "its id now belongs to another process; nothing was done to that one."}}),
    [](const auto& testInfo) { return std::string(testInfo.param.what); });

TEST_F(AppTest, ActionsAreGreyedWithKillAndThisProgramIsNotPaused) {
    fake().acts.clear();
    KorvelinWin win(IWindow::desktopWindow(), nullptr);
    win.show();
    for (const unsigned long id : {MI_PAUSE, MI_CONTINUE, MI_LOWERPRIORITY}) {
        EXPECT_FALSE(win.menuBar().isItemEnabled(id)) << id;
        EXPECT_EQ(uitest::popupMenuItemEnabled(id), std::optional<bool>(false)) << id;
    }
    // Nothing selected: the keys do nothing.
    for (const char key : {'p', 'o', 'l'}) {
        uitest::sendKey(win, static_cast<unsigned>(key), uitest::control);
    }
    EXPECT_TRUE(fake().acts.empty());
    auto& list = child<IListBox>(*win.panel(), LB_PROCESSES);
    uitest::rightClickItem(list, kSleepLine);
    for (const unsigned long id : {MI_PAUSE, MI_CONTINUE, MI_LOWERPRIORITY}) {
        EXPECT_TRUE(win.menuBar().isItemEnabled(id)) << id;
        EXPECT_EQ(uitest::popupMenuItemEnabled(id), std::optional<bool>(true)) << id;
    }
    ASSERT_TRUE(uitest::choosePopupMenuItem(MI_LOWERPRIORITY));
    EXPECT_EQ(fake().acts, (Acts{{kSleep, ProcessAction::lowerPriority}}));
    // Paused, this program could take no command to continue.
    fake().setSelfPid(400000);
    const std::size_t before = boxes_.shown().size();
    boxes_.answer(IMessageBox::ok);
    uitest::sendKey(win, 'p', uitest::control);
    fake().setSelfPid(0);
    ASSERT_EQ(boxes_.shown().size(), before + 1);
    EXPECT_EQ(boxes_.shown().back().text,
              "This is KORVELIN itself: paused, it could not continue itself.");
    EXPECT_EQ(fake().acts.size(), 1u);
}

// A paused process's line says so after its name, and only its line; its
// details and its description say it too.
TEST_F(AppTest, APausedProcessIsMarkedInItsLineAndDetails) {
    FakeProcessSource::Process stopped{
        500, 17, "/usr/bin/stopped", std::uint16_t{120}, {{1, 500, 120}}, 0};
    stopped.flags = korv::os::sb::kFlagStopped;
    fake().addProcess(stopped);
    KorvelinWin win(IWindow::desktopWindow(), nullptr);
    win.show();
    auto& list = child<IListBox>(*win.panel(), LB_PROCESSES);
    Lines expected = tableNames();
    for (std::string& line : expected) {
        if (line == "    /usr/bin/stopped") {
            line += "  (paused)";
        }
    }
    EXPECT_EQ(uitest::listItems(list), expected);
    const auto at = std::find(expected.begin(), expected.end(), "    /usr/bin/stopped  (paused)");
    ASSERT_NE(at, expected.end());
    const auto line = static_cast<unsigned long>(at - expected.begin());
    uitest::clickItem(list, line);
    const Lines details = uitest::listItems(child<IListBox>(*win.panel(), LB_PROCINFO));
    ASSERT_FALSE(details.empty());
    EXPECT_EQ(details[1], "  /usr/bin/stopped") << "the name stays as it is";
    // After the lines every process has.
    const auto paused = std::find(details.begin(), details.end(),
                                  "State : paused (it runs again when continued: Process menu, "
                                  "Continue)");
    ASSERT_NE(paused, details.end());
    EXPECT_GT(paused - details.begin(),
              std::find(details.begin(), details.end(), "Modules :") - details.begin());
    EXPECT_NE(uitest::accessibleListItems(list)[line].description.find(", paused"),
              std::string::npos);
}

// Off at start, no timer; on, a tick every 2 seconds refreshes the lists and
// keeps the selected process selected and both lists where they were.
TEST_F(AppTest, RefreshEveryTwoSecondsKeepsTheSelectionAndThePlace) {
    for (std::uint32_t k = 0; k < 200; ++k) {
        addStarted(1000 + k, 1, 5000 + k);
    }
    KorvelinWin win(IWindow::desktopWindow(), nullptr);
    win.show();
    KorvdialogPnl& panel = *win.panel();
    auto& list = child<IListBox>(panel, LB_PROCESSES);
    auto& details = child<IListBox>(panel, LB_PROCINFO);
    EXPECT_EQ(uitest::menuItemCheckMark(win, MI_LIVEREFRESH), std::optional<bool>(false));
    EXPECT_TRUE(uitest::timers().empty());

    const unsigned long chosen = 150; // a line well below the first page
    uitest::clickItem(list, chosen);
    const korv::os::ProcessKey key = PI_Info.ProcKey(static_cast<int>(chosen));
    list.setScrollPosition({120, 0});
    ASSERT_TRUE(uitest::chooseMenuItem(win, MI_LIVEREFRESH));
    EXPECT_EQ(uitest::menuItemCheckMark(win, MI_LIVEREFRESH), std::optional<bool>(true));
    const std::vector<uitest::TimerRecord> running = uitest::timers();
    ASSERT_EQ(running.size(), 1u);
    EXPECT_EQ(running[0].window, &panel);
    EXPECT_EQ(running[0].milliseconds, 2000u);

    // A process started before the chosen one moves it one line down.
    addStarted(900, 1, 10);
    const std::size_t fills = fake().offeredSizes.size();
    ASSERT_TRUE(uitest::fireTimer(panel, running[0].id));
    EXPECT_GT(fake().offeredSizes.size(), fills) << "a new snapshot";
    EXPECT_EQ(uitest::listItems(list), tableNames());
    ASSERT_GE(list.selection(), 0);
    EXPECT_EQ(PI_Info.ProcKey(static_cast<int>(list.selection())), key);
    EXPECT_EQ(list.scrollPosition().top, 120u);
    EXPECT_EQ(details.itemText(2), "Process ID : " + std::to_string(key.pid));
    EXPECT_TRUE(child<IPushButton>(panel, PB_KILL).isTabStop());

    // The chosen process ends: nothing is selected, and the details say why.
    fake().clear();
    standardSnapshot();
    ASSERT_TRUE(uitest::fireTimer(panel, running[0].id));
    EXPECT_EQ(list.selection(), -1);
    EXPECT_EQ(details.itemText(0),
              "The process with ID " + std::to_string(key.pid) + " has ended.");
    EXPECT_FALSE(child<IPushButton>(panel, PB_KILL).isTabStop());

    // Off again: the timer stops.
    ASSERT_TRUE(uitest::chooseMenuItem(win, MI_LIVEREFRESH));
    EXPECT_EQ(uitest::menuItemCheckMark(win, MI_LIVEREFRESH), std::optional<bool>(false));
    EXPECT_TRUE(uitest::timers().empty());
}

// While a command's frame or box is open, a tick takes no snapshot: the
// command acts on the one the user saw.
TEST_F(AppTest, RefreshEveryTwoSecondsWaitsWhileACommandRuns) {
    KorvelinWin win(IWindow::desktopWindow(), nullptr);
    win.show();
    KorvdialogPnl& panel = *win.panel();
    ASSERT_TRUE(uitest::chooseMenuItem(win, MI_LIVEREFRESH));
    std::size_t fillsDuring = 0;
    std::size_t fillsBefore = 0;
    uitest::onNextModal([&](IFrameWindow& f) {
        fillsBefore = fake().offeredSizes.size();
        EXPECT_TRUE(uitest::fireTimer(panel, MI_LIVEREFRESH));
        fillsDuring = fake().offeredSizes.size();
        uitest::click(child<IPushButton>(*f.client(), PB_FIND_CANCEL));
    });
    uitest::sendKey(win, 'f', uitest::control);
    EXPECT_EQ(fillsDuring, fillsBefore);
    // Afterwards the ticks refresh again.
    const std::size_t fills = fake().offeredSizes.size();
    EXPECT_TRUE(uitest::fireTimer(panel, MI_LIVEREFRESH));
    EXPECT_GT(fake().offeredSizes.size(), fills);
}

} // namespace
