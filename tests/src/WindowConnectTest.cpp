// Another machine's processes in the window: the wait for each snapshot in a
// box with Cancel, which leaves the lists as they were, and the ticks of
// Refresh every 2 seconds, which never wait for the connection.
#include "WindowFixture.hpp"

#include "../common/SshStandIn.hpp"

#include "os/remote/RemoteProcessSource.hpp"
#include "os/remote/SnapshotWire.hpp"

#include <chrono>
#include <thread>

namespace {

using namespace korv::test;
using namespace std::chrono_literals;
using korv::os::RemoteProcessSource;

// Another machine's snapshot as korvelin-snapshot --status-buffer writes it.
std::string streamOf(const std::vector<std::pair<std::uint32_t, std::string>>& processes) {
    FakeProcessSource there;
    for (const auto& [pid, program] : processes) {
        there.addProcess(pid, pid == 1 ? 0 : 1, program);
    }
    PI_Object table(there);
    table.Refresh();
    return korv::os::wire::encodeSnapshot(there, table.StatusBuffer());
}

const std::vector<std::pair<std::uint32_t, std::string>> kFar = {{1, "/sbin/init"},
                                                                 {300, "/usr/bin/far-daemon"}};
const Lines kFarNames = {"/sbin/init", "  /usr/bin/far-daemon"};

// The stand-in ssh of each test runs `script` with D its test's directory,
// where A and B are two snapshots of another machine.
class ConnectTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        files_.write("A", streamOf(kFar));
        std::vector<std::pair<std::uint32_t, std::string>> more = kFar;
        more.emplace_back(301, "/usr/bin/far-worker");
        files_.write("B", streamOf(more));
    }

    void useSsh(const std::string& script) {
        ssh_ = std::make_unique<SshStandIn>("D='" + files_.path().string() + "'\n" + script);
    }
    // The runs of ssh that got as far as recording their arguments.
    long runs() const {
        const std::vector<std::string> args = ssh_->args();
        return std::count(args.begin(), args.end(), "--status-buffer");
    }
    void give(KorvdialogPnl& panel) {
        panel.useRemoteSources([this](const std::string& host, std::string&) {
            return std::make_unique<RemoteProcessSource>(
                korv::os::remote::SshCommand(host, ssh_->path()),
                RemoteProcessSource::Deadlines{.snapshot = 10s, .end = 10s});
        });
    }

    TempDir files_{"korv-far"};
    std::unique_ptr<SshStandIn> ssh_;
};

TEST_F(ConnectTest, ACancelledConnectionLeavesTheListsOnThisMachine) {
    useSsh("exec sleep 30");
    KorvelinWin win(IWindow::desktopWindow(), nullptr);
    win.show();
    give(*win.panel());
    const Lines here = uitest::listItems(child<IListBox>(*win.panel(), LB_PROCESSES));
    const std::size_t before = boxes_.shown().size();
    boxes_.answer(IMessageBox::cancel);
    const auto start = std::chrono::steady_clock::now();
    win.panel()->connectTo("far");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << "not the deadline";

    ASSERT_EQ(boxes_.shown().size(), before + 1);
    const uitest::MessageBoxRecord& wait = boxes_.shown().back();
    EXPECT_TRUE(wait.waited);
    EXPECT_EQ(wait.title, "KORVELIN - Connecting");
    EXPECT_EQ(wait.text, "Connecting to far...");
    EXPECT_EQ(wait.style & 0x000F, IMessageBox::cancelButton);
    EXPECT_EQ(uitest::listItems(child<IListBox>(*win.panel(), LB_PROCESSES)), here);
    EXPECT_EQ(win.titleText(), "Halvane - KORVELIN v1.2");
    EXPECT_EQ(&PI_Info.Source(), &fake());
}

TEST_F(ConnectTest, ARefreshThereWaitsInABoxAndACancelKeepsWhatItShowed) {
    // While D/hang is there, no snapshot comes.
    useSsh("if [ -e \"$D/hang\" ]; then exec sleep 30; fi; cat \"$D/A\"");
    KorvelinWin win(IWindow::desktopWindow(), nullptr);
    win.show();
    give(*win.panel());
    auto& list = child<IListBox>(*win.panel(), LB_PROCESSES);
    // Nothing queued: the box closes by itself once the snapshot has come.
    win.panel()->connectTo("far");
    EXPECT_EQ(uitest::listItems(list), kFarNames);
    EXPECT_EQ(win.titleText(), "Halvane - KORVELIN v1.2 - far");
    EXPECT_EQ(runs(), 1) << "the snapshot waited for is the one shown";

    uitest::clickItem(list, 1);
    files_.write("hang", "");
    boxes_.answer(IMessageBox::cancel);
    uitest::click(child<IPushButton>(*win.panel(), PB_REFRESH));
    EXPECT_TRUE(boxes_.shown().back().waited);
    EXPECT_EQ(uitest::listItems(list), kFarNames);
    EXPECT_EQ(list.selection(), 1) << "the lists stay as they were";
    EXPECT_EQ(win.titleText(), "Halvane - KORVELIN v1.2 - far");

    fs::remove(files_.path() / "hang");
    const std::size_t before = boxes_.shown().size();
    uitest::click(child<IPushButton>(*win.panel(), PB_REFRESH));
    ASSERT_EQ(boxes_.shown().size(), before + 1) << "the wait's box, and no failure";
    EXPECT_EQ(uitest::listItems(list), kFarNames);
    EXPECT_EQ(list.selection(), -1);
}

TEST_F(ConnectTest, RefreshEveryTwoSecondsThereNeverWaitsForTheConnection) {
    // Once D/slow is there, a snapshot waits for D/go and then shows one
    // more process.
    useSsh("if [ -e \"$D/slow\" ]; then while [ ! -e \"$D/go\" ]; do sleep 0.02; done; "
           "cat \"$D/B\"; else cat \"$D/A\"; fi");
    KorvelinWin win(IWindow::desktopWindow(), nullptr);
    win.show();
    KorvdialogPnl& panel = *win.panel();
    give(panel);
    auto& list = child<IListBox>(panel, LB_PROCESSES);
    panel.connectTo("far");
    ASSERT_TRUE(uitest::chooseMenuItem(win, MI_LIVEREFRESH));
    EXPECT_EQ(runs(), 2) << "connected, then refreshed as the toggle went on";
    files_.write("slow", "");
    const std::size_t boxes = boxes_.shown().size();

    // The tick begins the snapshot and goes back to the user at once.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(uitest::fireTimer(panel, MI_LIVEREFRESH));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_EQ(uitest::listItems(list), kFarNames);
    // A tick while it has not come waits for nothing.
    ASSERT_TRUE(uitest::fireTimer(panel, MI_LIVEREFRESH));
    EXPECT_EQ(uitest::listItems(list), kFarNames);

    files_.write("go", "");
    Lines shown;
    for (int k = 0; k < 250 && shown.size() != 3; ++k) {
        std::this_thread::sleep_for(20ms);
        ASSERT_TRUE(uitest::fireTimer(panel, MI_LIVEREFRESH));
        shown = uitest::listItems(list);
    }
    EXPECT_EQ(shown, (Lines{"/sbin/init", "  /usr/bin/far-daemon", "  /usr/bin/far-worker"}));
    EXPECT_EQ(boxes_.shown().size(), boxes) << "no box for a tick";
    ASSERT_TRUE(uitest::chooseMenuItem(win, MI_LIVEREFRESH));
}

} // namespace
