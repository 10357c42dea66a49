// The order of the signals that end a tree, over fixture /proc trees, with the
// signal calls recorded instead of made. The same sequence against real
// processes is in tests/stress/TreeEndLiveTest.cpp.
#include "ProcFixture.hpp"

#include "os/linux/LinuxProcessSource.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using korv::os::EndSignal;
using korv::os::LinuxProcessSource;
using korv::os::TreeEndResult;
using korv::os::TreeMember;
using korv::test::ProcTree;

std::vector<std::uint32_t> pidsOf(const std::vector<TreeMember>& ms) {
    std::vector<std::uint32_t> v;
    for (const TreeMember& m : ms) {
        v.push_back(m.key.pid);
    }
    return v;
}

const char* signalName(int sig) {
    switch (sig) {
    case SIGSTOP:
        return "STOP";
    case SIGCONT:
        return "CONT";
    case SIGTERM:
        return "TERM";
    case SIGKILL:
        return "KILL";
    default:
        return "?";
    }
}

// Records "SIG pid" for every signal, the pid read back from the directory
// the descriptor was opened on, and fails or throws where a test says.
class RecordingSignals final : public korv::os::linux_proc::SignalCalls {
public:
    int pidfdSendSignal(int pidfd, int sig) override {
        const std::filesystem::path dir =
            std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(pidfd));
        const std::string event = std::string(signalName(sig)) + " " + dir.filename().string();
        events.push_back(event);
        if (onSignal) {
            onSignal(event);
        }
        if (event == throwOn) {
            throw std::runtime_error("injected");
        }
        const auto it = failures.find(event);
        return it == failures.end() ? 0 : it->second;
    }
    int kill(pid_t, int) override {
        events.emplace_back("kill(2)");
        return ENOSYS;
    }
    int setNice(pid_t, int) override {
        events.emplace_back("setpriority(2)");
        return ENOSYS;
    }
    // Records the process waited for, and lets a test act as the kernel does
    // while a stop takes effect.
    bool awaitStop(int pidfd, std::chrono::steady_clock::time_point) override {
        const std::string pid =
            std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(pidfd))
                .filename()
                .string();
        waits.push_back(pid);
        if (whileStopping) {
            whileStopping(pid);
        }
        return pid != neverStops;
    }

    std::vector<std::string> events;
    std::vector<std::string> waits;
    std::function<void(const std::string&)> whileStopping;
    std::function<void(const std::string&)> onSignal; // acts as others do meanwhile
    std::string neverStops;
    std::map<std::string, int> failures; // event -> errno
    std::string throwOn;
};

// A tree 10 -> 11 -> 12, 10 -> 13, 11 -> 7 (this program), and 30 beside it,
// as a snapshot recorded it. Start times order it 10, 11, 12, 13, 7, so the
// tree is walked 10, 11, 12, 7, 13.
class TreeEndFixture : public ::testing::Test {
protected:
    void SetUp() override {
        for (const auto& [pid, ppid, start] : std::vector<std::tuple<int, int, int>>{{10, 1, 100},
                                                                                     {11, 10, 110},
                                                                                     {12, 11, 120},
                                                                                     {13, 10, 130},
                                                                                     {7, 11, 140},
                                                                                     {30, 1, 90}}) {
            t.process(static_cast<std::uint32_t>(pid),
                      {.ppid = static_cast<std::uint32_t>(ppid),
                       .startTime = static_cast<unsigned long long>(start)});
        }
        std::filesystem::create_symlink("7", t.root() + "/self");
        korv::os::FillResult r{};
        korv::test::fill(src, r);
        ASSERT_EQ(r, korv::os::FillResult::ok);
        tree = src.treeOf(10);
    }

    ProcTree t;
    RecordingSignals signals;
    LinuxProcessSource src{t.root(), {}, signals};
    std::vector<TreeMember> tree;
};

TEST_F(TreeEndFixture, StopsTopDownCatchesLateChildrenAndSignalsItselfLast) {
    ASSERT_EQ(pidsOf(tree), (std::vector<std::uint32_t>{10, 11, 12, 7, 13}));
    EXPECT_EQ(tree[0].key.startTime, 100u);
    for (const TreeMember& m : tree) {
        EXPECT_EQ(m.self, m.key.pid == 7) << m.key.pid;
    }
    // After the snapshot: 13 ended and its id went to a stranger, and 12
    // started a child, which started one of its own.
    t.process(13, {.ppid = 1, .startTime = 900});
    t.process(20, {.ppid = 12, .startTime = 950});
    t.process(21, {.ppid = 20, .startTime = 960});

    const TreeEndResult r = src.endTree(tree, EndSignal::request);

    EXPECT_EQ(signals.events, (std::vector<std::string>{
                                  "STOP 10", "STOP 11", "STOP 12", "STOP 20", "STOP 21", "TERM 10",
                                  "TERM 11", "TERM 12", "TERM 20", "TERM 21", "CONT 10", "CONT 11",
                                  "CONT 12", "CONT 20", "CONT 21", "TERM 7"}));
    EXPECT_EQ(pidsOf(r.ended), (std::vector<std::uint32_t>{10, 11, 12, 20, 21, 7}));
    EXPECT_EQ(r.lateChildren, 2u);
    EXPECT_EQ(r.alreadyEnded, 1u);
    EXPECT_EQ(r.failed, 0u);
    EXPECT_TRUE(r.notPermitted.empty());
    EXPECT_TRUE(r.selfIncluded);
}

// A member inside fork(2) when it is sent SIGSTOP finishes the fork before it
// stops: its new child only exists once the stop has taken effect, so the look
// for late children must come after the wait, or the child escapes.
TEST_F(TreeEndFixture, ChildrenForkedWhileTheStopTakesEffectAreCaught) {
    signals.whileStopping = [this](const std::string& pid) {
        if (pid == "13") {
            t.process(40, {.ppid = 13, .startTime = 990});
        }
    };
    const TreeEndResult r = src.endTree(tree, EndSignal::request);
    EXPECT_EQ(signals.waits, (std::vector<std::string>{"10", "11", "12", "13", "40"}));
    EXPECT_EQ(pidsOf(r.ended), (std::vector<std::uint32_t>{10, 11, 12, 13, 40, 7}));
    EXPECT_EQ(r.lateChildren, 1u);
}

// A member that never stops (asleep in a file system that does not answer)
// holds the sequence only until the wait runs out; it is ended and continued
// like every other.
TEST_F(TreeEndFixture, AMemberThatNeverStopsIsStillEndedAndContinued) {
    signals.neverStops = "11";
    const TreeEndResult r = src.endTree(tree, EndSignal::request);
    EXPECT_EQ(signals.events,
              (std::vector<std::string>{"STOP 10", "STOP 11", "STOP 12", "STOP 13", "TERM 10",
                                        "TERM 11", "TERM 12", "TERM 13", "CONT 10", "CONT 11",
                                        "CONT 12", "CONT 13", "TERM 7"}));
    EXPECT_EQ(r.ended.size(), 5u);
}

// Members as a later snapshot left them (12 and 10, in that order): the
// children of stopped members join them, and this program's own process,
// found among them, is still never stopped.
TEST_F(TreeEndFixture, ForceEndSendsKillTheSameWay) {
    const TreeEndResult r =
        src.endTree(std::vector<TreeMember>{tree[2], tree[0]}, EndSignal::atOnce);
    EXPECT_EQ(signals.events,
              (std::vector<std::string>{"STOP 12", "STOP 10", "STOP 11", "STOP 13", "KILL 12",
                                        "KILL 10", "KILL 11", "KILL 13", "CONT 12", "CONT 10",
                                        "CONT 11", "CONT 13", "KILL 7"}));
    EXPECT_EQ(pidsOf(r.ended), (std::vector<std::uint32_t>{12, 10, 11, 13, 7}));
    EXPECT_EQ(r.lateChildren, 3u);
}

struct FailureCase {
    const char* name;
    std::map<std::string, int> failures;
    std::vector<std::string> events; // without "TERM 7", which always comes last
    std::size_t ended, notPermitted, alreadyEnded, failed;
};

class TreeEndFailures : public TreeEndFixture, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(TreeEndFailures, EveryStoppedMemberIsContinued) {
    const FailureCase& c = GetParam();
    signals.failures = c.failures;
    const TreeEndResult r = src.endTree(tree, EndSignal::request);
    std::vector<std::string> events = c.events;
    events.emplace_back("TERM 7");
    EXPECT_EQ(signals.events, events);
    EXPECT_EQ(r.ended.size(), c.ended);
    EXPECT_EQ(r.notPermitted.size(), c.notPermitted);
    EXPECT_EQ(r.alreadyEnded, c.alreadyEnded);
    EXPECT_EQ(r.failed, c.failed);
    for (const TreeMember& m : r.notPermitted) {
        EXPECT_EQ(m.key.startTime, m.key.pid * 10u)
            << "the retry needs the start time of " << m.key.pid;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, TreeEndFailures,
                         ::testing::Values(
                             // Refused: never stopped, so neither ended nor continued.
                             FailureCase{"StopNotPermitted",
                                         {{"STOP 11", EPERM}},
                                         {"STOP 10", "STOP 11", "STOP 12", "STOP 13", "TERM 10",
                                          "TERM 12", "TERM 13", "CONT 10", "CONT 12", "CONT 13"},
                                         4,
                                         1,
                                         0,
                                         0},
                             FailureCase{"GoneBeforeItWasStopped",
                                         {{"STOP 12", ESRCH}},
                                         {"STOP 10", "STOP 11", "STOP 12", "STOP 13", "TERM 10",
                                          "TERM 11", "TERM 13", "CONT 10", "CONT 11", "CONT 13"},
                                         4,
                                         0,
                                         1,
                                         0},
                             // Stopped, then the end request failed: it is still continued.
                             FailureCase{"EndRequestFails",
                                         {{"TERM 13", EINVAL}, {"TERM 11", EPERM}},
                                         {"STOP 10", "STOP 11", "STOP 12", "STOP 13", "TERM 10",
                                          "TERM 11", "TERM 12", "TERM 13", "CONT 10", "CONT 11",
                                          "CONT 12", "CONT 13"},
                                         3,
                                         1,
                                         0,
                                         1}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(TreeEndFixture, AnExceptionMidwayStillContinuesEveryStoppedMember) {
    signals.throwOn = "TERM 11";
    EXPECT_THROW(src.endTree(tree, EndSignal::request), std::runtime_error);
    EXPECT_EQ(signals.events,
              (std::vector<std::string>{"STOP 10", "STOP 11", "STOP 12", "STOP 13", "TERM 10",
                                        "TERM 11", "CONT 10", "CONT 11", "CONT 12", "CONT 13"}));
}

// The first process of a pid namespace that does not handle the end request
// takes no signal but the end at once from an ancestor namespace: it is not
// stopped, not waited for, and not counted as ended; its children are.
// Process 1 of this /proc, the first of a namespace this program is inside,
// does not take even that.
TEST_F(TreeEndFixture, TheFirstProcessOfAPidNamespaceIsToldNotEnded) {
    t.file(11, "status", "NSpid:\t11\t1\nSigIgn:\t0000000000000000\nSigCgt:\t0000000000000000\n");
    const TreeEndResult r = src.endTree(tree, EndSignal::request);
    EXPECT_EQ(pidsOf(r.cannotEnd), (std::vector<std::uint32_t>{11}));
    EXPECT_EQ(pidsOf(r.ended), (std::vector<std::uint32_t>{10, 12, 13, 7}));
    for (const std::string& e : signals.events) {
        EXPECT_NE(e.substr(e.find(' ') + 1), "11") << e;
    }
    signals.events.clear();
    // The end at once reaches it from here (an ancestor's view).
    const TreeEndResult atOnce = src.endTree(tree, EndSignal::atOnce);
    EXPECT_TRUE(atOnce.cannotEnd.empty());
    EXPECT_EQ(std::count(signals.events.begin(), signals.events.end(), "KILL 11"), 1);
}

TEST_F(TreeEndFixture, TheForceEndOfProcess1HereIsToldNotEnded) {
    t.process(1, {.startTime = 1});
    korv::os::FillResult fr{};
    korv::test::fill(src, fr);
    const std::vector<TreeMember> all = src.treeOf(1);
    const TreeEndResult r = src.endTree(all, EndSignal::atOnce);
    EXPECT_EQ(pidsOf(r.cannotEnd), (std::vector<std::uint32_t>{1}));
    EXPECT_EQ(std::count(signals.events.begin(), signals.events.end(), "KILL 1"), 0);
}

TEST_F(TreeEndFixture, ZombiesAndKernelThreadsAreNeverSignalled) {
    t.process(12, {.state = 'Z', .ppid = 11, .startTime = 120});
    t.process(13, {.ppid = 10, .flags = 0x00208040, .startTime = 130});
    const TreeEndResult r = src.endTree(tree, EndSignal::request);
    EXPECT_EQ(signals.events, (std::vector<std::string>{"STOP 10", "STOP 11", "TERM 10", "TERM 11",
                                                        "CONT 10", "CONT 11", "TERM 7"}));
    EXPECT_EQ(r.alreadyEnded, 1u);
    EXPECT_EQ(r.failed, 1u);
}

// While the End tree box is open, members start processes that leave the
// tree: 11 (in session 5) starts a daemon that its intermediate leaves to
// init, and so on. Those whose parent is an ancestor of the root and that
// share a member's session, process group or control groups that their
// parent does not share are listed, with their children; nothing else is,
// and none of them is signalled.
TEST(TreeEndOutside, ProcessesThatLeftTheTreeAreListedAndNeverSignalled) {
    ProcTree t;
    using V = korv::test::StatValues;
    t.process(1, V{.ppid = 0, .startTime = 1});
    t.process(5, V{.ppid = 1, .startTime = 50});                 // the shell
    t.process(10, V{.ppid = 5, .session = 5, .startTime = 100}); // the root
    t.process(11, V{.ppid = 10, .session = 5, .startTime = 110});
    t.process(12, V{.ppid = 11, .startTime = 120});             // a session of its own
    t.process(40, V{.ppid = 1, .session = 5, .startTime = 90}); // beside, in the snapshot
    t.process(99, V{.ppid = 1, .startTime = 95});               // this program
    t.file(11, "cgroup", "0::/\n");
    t.file(12, "cgroup", "0::/user.slice/app.scope\n");
    std::filesystem::create_symlink("99", t.root() + "/self");
    RecordingSignals signals;
    LinuxProcessSource src{t.root(), {}, signals};
    korv::os::FillResult fr{};
    korv::test::fill(src, fr);
    ASSERT_EQ(fr, korv::os::FillResult::ok);
    const std::vector<TreeMember> tree = src.treeOf(10);
    ASSERT_EQ(tree.size(), 3u);

    struct Later {
        std::uint32_t pid;
        V stat;
        const char* cgroup;
    };
    for (const Later& l : std::vector<Later>{
             {50, V{.ppid = 1, .session = 5, .startTime = 900}, nullptr}, // 11's session
             {51, V{.ppid = 50, .startTime = 910}, nullptr},              // the daemon's child
             {52, V{.ppid = 5, .group = 12, .startTime = 920}, nullptr},  // 12's group
             {53, V{.ppid = 1, .startTime = 930}, "0::/user.slice/app.scope\n"},
             {54, V{.ppid = 1, .startTime = 940}, "0::/\n"},               // the root cgroup only
             {55, V{.ppid = 40, .session = 5, .startTime = 950}, nullptr}, // a stranger's child
             {56, V{.ppid = 1, .startTime = 960}, nullptr},                // nothing shared
             {57, V{.ppid = 99, .session = 5, .startTime = 970}, nullptr}, // ours
             {59, V{.ppid = 5, .session = 5, .startTime = 975}, nullptr},  // the shell's own
             {58, V{.state = 'Z', .ppid = 1, .session = 5, .startTime = 980}, nullptr},
             {60, V{.ppid = 12, .startTime = 990}, nullptr}}) { // a late child
        t.process(l.pid, l.stat);
        if (l.cgroup != nullptr) {
            t.file(l.pid, "cgroup", l.cgroup);
        }
    }
    t.exe(50, "/usr/bin/daemon");

    const TreeEndResult r = src.endTree(tree, EndSignal::request);
    std::vector<std::uint32_t> parents;
    for (const TreeMember& m : r.outside) {
        parents.push_back(m.parentPid);
    }
    EXPECT_EQ(pidsOf(r.outside), (std::vector<std::uint32_t>{50, 51, 52, 53}));
    EXPECT_EQ(parents, (std::vector<std::uint32_t>{1, 50, 5, 1}));
    ASSERT_FALSE(r.outside.empty());
    EXPECT_EQ(r.outside[0].name, "/usr/bin/daemon");
    EXPECT_EQ(r.outside[0].key.startTime, 900u);
    EXPECT_EQ(pidsOf(r.ended), (std::vector<std::uint32_t>{10, 11, 12, 60}));
    for (const std::string& e : signals.events) {
        const std::string pid = e.substr(e.find(' ') + 1);
        EXPECT_TRUE(pid == "10" || pid == "11" || pid == "12" || pid == "60") << e;
    }

    // Ended as the user confirms them: each checked by its start time; 53's
    // id went to a stranger meanwhile.
    t.process(53, V{.ppid = 1, .startTime = 1500});
    signals.events.clear();
    const TreeEndResult again = src.endTree(r.outside, EndSignal::request);
    EXPECT_EQ(pidsOf(again.ended), (std::vector<std::uint32_t>{50, 51, 52}));
    EXPECT_EQ(again.alreadyEnded, 1u);
    EXPECT_TRUE(again.outside.empty());
}

// Runs `run` in a child process whose descriptor limit leaves room for a few
// pins beside what is open now (lowered there, it cannot be raised again),
// and answers the lines it gives back.
std::vector<std::string> linesWithFewDescriptors(const std::function<std::string()>& run) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        ADD_FAILURE() << "pipe";
        return {};
    }
    const pid_t child = fork();
    if (child == 0) {
        close(pipeFds[0]);
        std::size_t open = 0;
        for ([[maybe_unused]] const auto& e :
             std::filesystem::directory_iterator("/proc/self/fd")) {
            ++open;
        }
        const rlim_t limit = static_cast<rlim_t>(open + 12);
        const rlimit lim{limit, limit};
        if (setrlimit(RLIMIT_NOFILE, &lim) != 0) {
            _exit(2);
        }
        const std::string out = run();
        const char* p = out.data();
        for (std::size_t left = out.size(); left > 0;) {
            const ssize_t n = write(pipeFds[1], p, left);
            if (n <= 0) {
                _exit(3);
            }
            p += n;
            left -= static_cast<std::size_t>(n);
        }
        _exit(0);
    }
    close(pipeFds[1]);
    if (child < 0) {
        close(pipeFds[0]);
        ADD_FAILURE() << "fork";
        return {};
    }
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = read(pipeFds[0], buf, sizeof buf)) > 0;) {
        text.append(buf, static_cast<std::size_t>(n));
    }
    close(pipeFds[0]);
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

// The counts of a result and the signals sent, one a line.
std::string resultLines(const TreeEndResult& r, const RecordingSignals& signals) {
    std::string out = std::to_string(r.ended.size()) + " " + std::to_string(r.alreadyEnded) + " " +
                      std::to_string(r.failed) + " " + std::to_string(r.lateChildren) + "\n";
    for (const std::string& e : signals.events) {
        out += e + "\n";
    }
    return out;
}

// Process 100 and its children 101 to `last` in `t`, as a snapshot through
// `src` gives them.
std::vector<TreeMember> flatTree(ProcTree& t, LinuxProcessSource& src, std::uint32_t last) {
    t.process(100, {.ppid = 1, .startTime = 100});
    for (std::uint32_t pid = 101; pid <= last; ++pid) {
        t.process(pid, {.ppid = 100, .startTime = pid});
    }
    korv::os::FillResult fr{};
    korv::test::fill(src, fr);
    EXPECT_EQ(fr, korv::os::FillResult::ok);
    return src.treeOf(100);
}

// A tree of 61 under a descriptor limit that holds a handful of pins: it is
// worked in batches, and a member whose pin was closed is opened again by id
// and its start time compared before it is signalled or continued. While a
// later batch stops, 105 ends and a stranger takes its id, 106 ends, 150
// starts a child, and the stranger starts one. The limit is lowered in a child
// process, which cannot raise it again.
TEST(TreeEndBatches, ATreeLargerThanTheDescriptorsLeftIsEndedWholeAndChecked) {
    ProcTree t;
    RecordingSignals signals;
    signals.whileStopping = [&t](const std::string& pid) {
        if (pid == "150") {
            t.process(105, {.ppid = 1, .startTime = 900});
            t.remove(106);
            t.process(200, {.ppid = 150, .startTime = 950});
            t.process(201, {.ppid = 105, .startTime = 960});
        }
    };
    LinuxProcessSource src{t.root(), {}, signals};
    const std::vector<TreeMember> tree = flatTree(t, src, 160);
    ASSERT_EQ(tree.size(), 61u);

    const std::vector<std::string> lines = linesWithFewDescriptors(
        [&] { return resultLines(src.endTree(tree, EndSignal::request), signals); });
    ASSERT_FALSE(lines.empty());
    // Ended: 100, 101 to 160 but 105 and 106, and the late child 200.
    EXPECT_EQ(lines.front(), "60 2 0 1");
    std::vector<std::string> expected;
    for (const char* sig : {"STOP", "TERM", "CONT"}) {
        for (std::uint32_t pid = 100; pid <= 160; ++pid) {
            // Both were stopped before they ended.
            if (std::string(sig) == "STOP" || (pid != 105 && pid != 106)) {
                expected.push_back(std::string(sig) + " " + std::to_string(pid));
            }
        }
        expected.push_back(std::string(sig) + " 200");
    }
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()), expected);
}

// A stopped member whose pin was closed, and which cannot be opened again
// for its end request for a moment (its stat unreadable, descriptors run
// out), is not ended; it is still the stopped process it was, and must be
// continued with the others, never left stopped.
TEST(TreeEndBatches, AMemberThatCannotBeOpenedForItsEndIsStillContinued) {
    ProcTree t;
    RecordingSignals signals;
    signals.onSignal = [&t](const std::string& event) {
        if (event == "TERM 114") {
            t.stat(115, "damaged\n");
        } else if (event == "CONT 100") {
            t.process(115, {.ppid = 100, .startTime = 115});
        }
    };
    LinuxProcessSource src{t.root(), {}, signals};
    const std::vector<TreeMember> tree = flatTree(t, src, 120);
    ASSERT_EQ(tree.size(), 21u);

    const std::vector<std::string> lines = linesWithFewDescriptors(
        [&] { return resultLines(src.endTree(tree, EndSignal::request), signals); });
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "20 0 1 0");
    const std::vector<std::string> events(lines.begin() + 1, lines.end());
    EXPECT_EQ(std::count(events.begin(), events.end(), "STOP 115"), 1);
    EXPECT_EQ(std::count(events.begin(), events.end(), "TERM 115"), 0);
    EXPECT_EQ(std::count(events.begin(), events.end(), "CONT 115"), 1);
}

} // namespace
