// Busiest (Ctrl+B) and Largest (Ctrl+M) in the main window, over a fake
// process source: the ranking, the selection as a click would make it, the
// next one down on the same key, and the second of measuring on the
// window's timer.
#include "Heaviest.hpp"
#include "WindowFixture.hpp"

#include "os/StatusBuffer.hpp"
#include "ui/IPushButton.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace sb = korv::os::sb;

namespace {

using korv::test::fake;

constexpr std::uint64_t kSecond = 1'000'000'000;
constexpr std::uint32_t kSelf = 300;

// 400 processes under init: "/usr/bin/p<pid>", pids 100 to 499, started in
// that order; a process's CPU time and private memory as the test sets them.
struct Load {
    std::uint32_t pid;
    std::uint64_t cpu;
    std::uint64_t privateBytes;
    std::uint16_t flags = 0;
};

FakeProcessSource::Process init(std::uint16_t flags) {
    FakeProcessSource::Process p;
    p.pid = 1;
    p.module = "/sbin/init";
    p.priority = 120;
    p.threads = {{1, 1, 120}};
    p.flags = flags;
    return p;
}

void snapshot(const std::vector<Load>& loads, std::uint64_t takenAt, std::uint16_t initFlags = 0) {
    FakeProcessSource& f = fake();
    f.clear();
    f.addProcess(init(initFlags));
    for (std::uint32_t pid = 100; pid < 500; ++pid) {
        FakeProcessSource::Process p;
        p.pid = pid;
        p.parentPid = 1;
        p.module = "/usr/bin/p" + std::to_string(pid);
        p.priority = 120;
        p.threads = {{1, pid, 120}};
        p.startTime = pid;
        p.residentBytes = 1 << 20;
        p.privateBytes = 4096;
        for (const Load& l : loads) {
            if (l.pid == pid) {
                p.cpuTime = l.cpu;
                p.privateBytes = l.privateBytes;
                p.flags = l.flags;
            }
        }
        f.addProcess(p);
    }
    f.setSelfPid(kSelf);
    f.setTakenAt(takenAt);
}

class HeaviestTest : public korv::test::AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        boxes_.answer(IMessageBox::ok); // no help file here: one box at start
    }

    IListBox& list(KorvelinWin& win) {
        return *dynamic_cast<IListBox*>(uitest::findChild(*win.panel(), LB_PROCESSES));
    }
    IListBox& details(KorvelinWin& win) {
        return *dynamic_cast<IListBox*>(uitest::findChild(*win.panel(), LB_PROCINFO));
    }
    // The process of the selected line, 0 for none.
    std::uint32_t selectedPid(KorvelinWin& win) {
        const long line = list(win).selection();
        return line < 0 ? 0 : PI_Info.ProcId(static_cast<int>(line));
    }
    // As a click on its line: details shown, Kill armed, the line in sight.
    void expectSelectedAsByAClick(KorvelinWin& win, std::uint32_t pid) {
        ASSERT_EQ(selectedPid(win), pid);
        const std::vector<std::string> shown = uitest::listItems(details(win));
        EXPECT_NE(std::find(shown.begin(), shown.end(), "Process ID : " + std::to_string(pid)),
                  shown.end());
        auto* kill = dynamic_cast<IPushButton*>(uitest::findChild(*win.panel(), PB_KILL));
        EXPECT_TRUE(kill->isTabStop());
        const std::vector<unsigned long> visible = uitest::visibleLines(list(win));
        EXPECT_NE(std::find(visible.begin(), visible.end(),
                            static_cast<unsigned long>(list(win).selection())),
                  visible.end());
    }
    bool measuring(KorvelinWin& win) {
        for (const uitest::TimerRecord& t : uitest::timers()) {
            if (t.window == win.panel() && t.id == HeaviestPick::kTimerId) {
                return true;
            }
        }
        return false;
    }
};

// The largest first, then down the ranking on the same key; this program
// is passed over, and another selection starts afresh.
TEST_F(HeaviestTest, CtrlMSelectsTheLargestThenTheNextOneDown) {
    snapshot({{kSelf, 0, 900ULL << 20}, // this program: never the answer
              {480, 0, 300ULL << 20},
              {120, 0, 200ULL << 20},
              {250, 0, 100ULL << 20}},
             kSecond);
    KorvelinWin win(IWindow::desktopWindow(), nullptr);
    win.show();
    uitest::sendKey(win, 'm', uitest::control);
    expectSelectedAsByAClick(win, 480);
    const std::vector<std::string> shown = uitest::listItems(details(win));
    EXPECT_EQ(shown.back(), "Private memory : 300 MiB");
    uitest::sendKey(win, 'M', uitest::control);
    expectSelectedAsByAClick(win, 120);
    ASSERT_TRUE(uitest::chooseMenuItem(win, MI_LARGEST));
    expectSelectedAsByAClick(win, 250);
    uitest::clickItem(list(win), 3);
    uitest::sendKey(win, 'm', uitest::control);
    expectSelectedAsByAClick(win, 480);
    EXPECT_FALSE(measuring(win));
    EXPECT_EQ(boxes_.shown().size(), 1u); // the help file's, at start
}

// No recent interval: Busiest takes a snapshot, waits on the window's timer
// and takes another, then selects the one that used the most between them.
TEST_F(HeaviestTest, BusiestMeasuresOnTheTimerWhenNoRecentSharesExist) {
    snapshot({{200, 100, 4096}, {410, 100, 4096}, {kSelf, 100, 4096}}, 1 * kSecond);
    KorvelinWin win(IWindow::desktopWindow(), nullptr);
    win.show();
    snapshot({{200, 100, 4096}, {410, 100, 4096}, {kSelf, 100, 4096}}, 10 * kSecond);
    ASSERT_TRUE(uitest::chooseMenuItem(win, MI_BUSIEST));
    // Measuring: the window goes on, the details say so, nothing is chosen.
    ASSERT_TRUE(measuring(win));
    EXPECT_EQ(selectedPid(win), 0u);
    EXPECT_EQ(uitest::listItems(details(win)).back(),
              "Measuring what each process uses of the CPU over one second...");
    for (const uitest::TimerRecord& t : uitest::timers()) {
        if (t.id == HeaviestPick::kTimerId) {
            EXPECT_EQ(t.milliseconds, kMeasureMs);
        }
    }
    uitest::sendKey(win, 'b', uitest::control); // again meanwhile: the same measurement
    ASSERT_TRUE(measuring(win));

    // In that second, 410 used 0.9 s of CPU, this program more, 200 a little.
    snapshot({{200, 105, 4096}, {410, 190, 4096}, {kSelf, 200, 4096}}, 11 * kSecond);
    ASSERT_TRUE(uitest::fireTimer(*win.panel(), HeaviestPick::kTimerId));
    EXPECT_FALSE(measuring(win));
    expectSelectedAsByAClick(win, 410);
    const std::vector<std::string> shown = uitest::listItems(details(win));
    EXPECT_NE(
        std::find(shown.begin(), shown.end(), "CPU share : 90 % of one CPU over the last 1.0 s"),
        shown.end());
    // Again: the next one down by the same figures, measured no more.
    uitest::sendKey(win, 'b', uitest::control);
    EXPECT_FALSE(measuring(win));
    expectSelectedAsByAClick(win, 200);
}

// Two refreshes a moment ago: Busiest chooses at once.
TEST_F(HeaviestTest, BusiestUsesRecentSharesAtOnce) {
    snapshot({{130, 50, 4096}}, 1 * kSecond);
    KorvelinWin win(IWindow::desktopWindow(), nullptr);
    win.show();
    snapshot({{130, 250, 4096}, {140, 30, 4096}}, 3 * kSecond);
    uitest::click(*uitest::findChild(*win.panel(), PB_REFRESH));
    uitest::sendKey(win, 'b', uitest::control);
    EXPECT_FALSE(measuring(win));
    expectSelectedAsByAClick(win, 130);
}

TEST_F(HeaviestTest, NothingKnownIsSaidNotGuessed) {
    constexpr std::uint16_t kUnknown = sb::kFlagCpuUnknown | sb::kFlagPrivateUnknown;
    std::vector<Load> loads;
    for (std::uint32_t pid = 100; pid < 500; ++pid) {
        loads.push_back({pid, 0, 0, kUnknown});
    }
    snapshot(loads, kSecond, kUnknown);
    fake().addProcess(init(kUnknown)); // a second record of init, as odd input
    KorvelinWin win(IWindow::desktopWindow(), nullptr);
    win.show();
    boxes_.answer(IMessageBox::ok);
    uitest::sendKey(win, 'm', uitest::control);
    ASSERT_EQ(boxes_.shown().size(), 2u);
    EXPECT_EQ(boxes_.shown()[1].title, "KORVELIN - Largest");
    EXPECT_EQ(boxes_.shown()[1].text, "The private memory of no process is known.");
}

// The ranking itself: each process once, ties in table order, this program
// and unknown figures left out; the next one after the last is the first.
TEST_F(HeaviestTest, TheRankingTakesEachKnownProcessOnce) {
    snapshot(
        {{150, 0, 8192}, {160, 0, 8192}, {170, 0, 0, sb::kFlagPrivateUnknown}, {kSelf, 0, 1 << 30}},
        kSecond);
    PI_Object table(fake());
    table.Refresh();
    const std::vector<int> order = HeaviestOrder(table, Heaviness::largest);
    ASSERT_EQ(order.size(), 399u); // 400 and init, less 170 and this program
    EXPECT_EQ(table.ProcId(order[0]), 150u);
    EXPECT_EQ(table.ProcId(order[1]), 160u);
    EXPECT_EQ(table.ProcId(order[2]), 100u); // 4096 each from here, in table order
    for (const int i : order) {
        EXPECT_NE(table.ProcId(i), 170u);
        EXPECT_NE(table.ProcId(i), kSelf);
    }
    EXPECT_EQ(NextHeaviest(table, order, -1), order[0]);
    EXPECT_EQ(NextHeaviest(table, order, order[0]), order[1]);
    EXPECT_EQ(NextHeaviest(table, order, order.back()), order[0]);
    // Busiest knows no share after one snapshot.
    EXPECT_TRUE(HeaviestOrder(table, Heaviness::busiest).empty());
    EXPECT_EQ(NextHeaviest(table, {}, 3), -1);
}

} // namespace
