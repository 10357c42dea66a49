// korvelin-kill run as a program, as pkexec runs it, against children of the
// test: each exit status, and argument lists that must never signal anything.
#include "os/KillHelper.hpp"
#include "os/linux/EndProcess.hpp"
#include "os/linux/ProcStat.hpp"

#include "../common/SleepingChild.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <optional>
#include <string>
#include <string_view>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace kh = korv::os::killhelper;
namespace lp = korv::os::linux_proc;

// A child that waits for signals; with ignoreTerm it ignores the end request.
class Child : public korv::test::SleepingChild {
public:
    explicit Child(bool ignoreTerm = false, bool exitAtOnce = false)
        : SleepingChild([=] {
              // Paused by a test, it must not outlive one that died: it
              // would hold the test's output open and its runner waiting.
              ::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
              if (exitAtOnce) {
                  ::_exit(0);
              }
              if (ignoreTerm) {
                  ::signal(SIGTERM, SIG_IGN);
              }
          }) {}

    // proc(5) stat field (22) as the kernel reports it now.
    std::uint64_t startTime() const {
        lp::StatRecord rec;
        const int dir = ::open(("/proc/" + pidText()).c_str(), O_RDONLY | O_DIRECTORY);
        EXPECT_GE(dir, 0);
        EXPECT_EQ(lp::readStatAt(dir, "stat", rec), lp::StatRead::ok);
        ::close(dir);
        return rec.fields.startTime;
    }
    char state() const {
        lp::StatRecord rec;
        const int dir = ::open(("/proc/" + pidText()).c_str(), O_RDONLY | O_DIRECTORY);
        const bool ok = dir >= 0 && lp::readStatAt(dir, "stat", rec) == lp::StatRead::ok;
        if (dir >= 0) {
            ::close(dir);
        }
        return ok ? rec.fields.state : '?';
    }
    std::int64_t nice() const {
        lp::StatRecord rec;
        const int dir = ::open(("/proc/" + pidText()).c_str(), O_RDONLY | O_DIRECTORY);
        const bool ok = dir >= 0 && lp::readStatAt(dir, "stat", rec) == lp::StatRead::ok;
        if (dir >= 0) {
            ::close(dir);
        }
        return ok ? rec.fields.nice : -100;
    }
    bool running() const {
        int status = 0;
        return !reaped_ && ::waitpid(pid_, &status, WNOHANG) == 0;
    }
    // The signal that ended it, waiting at most two seconds; 0 when it still runs.
    int endingSignal() {
        for (int i = 0; i < 200; ++i) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                reaped_ = true;
                return WIFSIGNALED(status) ? WTERMSIG(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return 0;
    }
    void reap() { wait(); }
};

// Runs the helper with these arguments and an empty environment, as user
// `uid` when it is not -1 (root only), and answers its exit status.
int runHelper(const std::vector<std::string>& args, uid_t uid = static_cast<uid_t>(-1)) {
    std::vector<char*> argv;
    std::string program = KORV_KILL_HELPER;
    argv.push_back(program.data());
    std::vector<std::string> copies = args;
    for (std::string& a : copies) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int devnull = ::open("/dev/null", O_WRONLY);
        ::dup2(devnull, STDERR_FILENO);
        if (uid != static_cast<uid_t>(-1) && (::setgid(uid) != 0 || ::setuid(uid) != 0)) {
            ::_exit(99);
        }
        char* env[] = {nullptr};
        ::execve(argv[0], argv.data(), env);
        ::_exit(98);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
}

// The window reads the helper's exit status back into the result the helper
// met: every result survives the way there and back, and a status the helper
// never gives for one (several processes, pkexec's own, a crash) is a failure.
TEST(KillHelper, ExitStatusesAndResultsAreOneContract) {
    const korv::os::KillResult results[] = {
        korv::os::killSuccess,         korv::os::killNotPermitted,  korv::os::killAlreadyEnded,
        korv::os::killIdReused,        korv::os::killInvalidId,     korv::os::killFailed,
        korv::os::killKernelThread,    korv::os::killNamespaceInit, korv::os::killAtLowestPriority,
        korv::os::killOwnNamespaceInit};
    std::vector<int> statuses;
    for (const korv::os::KillResult r : results) {
        const int status = kh::exitStatusFor(r);
        EXPECT_EQ(kh::resultForExit(status), r) << r;
        EXPECT_EQ(std::count(statuses.begin(), statuses.end(), status), 0) << status;
        statuses.push_back(status);
    }
    for (const int other :
         {1, kh::exitMixed, kh::exitPkexecDismissed, kh::exitPkexecRefused, 139}) {
        EXPECT_EQ(kh::resultForExit(other), korv::os::killFailed) << other;
    }
}

TEST(KillHelper, EndRequestEndsTheProcessThatStartedThen) {
    Child child;
    EXPECT_EQ(runHelper({child.pidText(), std::to_string(child.startTime()), "15"}), kh::exitEnded);
    EXPECT_EQ(child.endingSignal(), SIGTERM);
}

TEST(KillHelper, ForceEndEndsAProcessThatIgnoresTheRequest) {
    Child child(/*ignoreTerm=*/true);
    const std::string start = std::to_string(child.startTime());
    EXPECT_EQ(runHelper({child.pidText(), start, "15"}), kh::exitEnded);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(child.running()) << "SIGTERM was to be ignored";
    EXPECT_EQ(runHelper({child.pidText(), start, "9"}), kh::exitEnded);
    EXPECT_EQ(child.endingSignal(), SIGKILL);
}

TEST(KillHelper, AnotherStartTimeMeansTheIdIsTaken) {
    Child child;
    const std::uint64_t start = child.startTime();
    for (const std::uint64_t other : {start + 1, start - 1}) {
        EXPECT_EQ(runHelper({child.pidText(), std::to_string(other), "9"}), kh::exitIdReused);
    }
    EXPECT_TRUE(child.running());
}

TEST(KillHelper, EndedAndZombieProcessesAreAlreadyEnded) {
    Child zombie(false, /*exitAtOnce=*/true);
    for (int i = 0; i < 200 && zombie.state() != 'Z'; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(zombie.state(), 'Z');
    const std::string start = std::to_string(zombie.startTime());
    EXPECT_EQ(runHelper({zombie.pidText(), start, "15"}), kh::exitAlreadyEnded);
    zombie.reap();
    EXPECT_EQ(runHelper({zombie.pidText(), start, "15"}), kh::exitAlreadyEnded);
}

TEST(KillHelper, AUserWhoMayNotSignalIsRefused) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to run the helper as another user";
    }
    Child child;
    constexpr uid_t kNobody = 65534;
    EXPECT_EQ(runHelper({child.pidText(), std::to_string(child.startTime()), "9"}, kNobody),
              kh::exitNotPermitted);
    EXPECT_TRUE(child.running());
}

TEST(KillHelper, ACallHoldsUpToItsLimitOfPairs) {
    std::vector<std::string> texts;
    for (std::uint32_t k = 1; k <= kh::kMaxTargets + 1; ++k) {
        texts.push_back(std::to_string(k));
        texts.push_back("100");
    }
    texts.emplace_back("9");
    std::vector<std::string_view> args(texts.begin(), texts.end());
    EXPECT_FALSE(kh::parseArguments(args, 32768));
    args.erase(args.end() - 3, args.end() - 1); // one pair fewer
    const auto request = kh::parseArguments(args, 32768);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->targets.size(), kh::kMaxTargets);
    EXPECT_EQ(request->targets.back().pid, kh::kMaxTargets);
    EXPECT_EQ(request->signal, 9);
}

// The refused members of a tree, in one call: each is checked and ended on
// its own, and one whose id was taken leaves the others ended.
TEST(KillHelper, SeveralPairsEndEachProcessThatStartedThen) {
    Child a;
    Child b;
    Child c;
    const auto pair = [](Child& x, std::uint64_t delta = 0) {
        return std::vector<std::string>{x.pidText(), std::to_string(x.startTime() + delta)};
    };
    std::vector<std::string> args = pair(a);
    for (const std::vector<std::string>& more : {pair(b, 1), pair(c)}) {
        args.insert(args.end(), more.begin(), more.end());
    }
    args.emplace_back("15");
    EXPECT_EQ(runHelper(args), kh::exitMixed);
    EXPECT_EQ(a.endingSignal(), SIGTERM);
    EXPECT_EQ(c.endingSignal(), SIGTERM);
    EXPECT_TRUE(b.running()) << "b's id names a process that started at another time";

    Child d;
    Child e;
    args = pair(d);
    args.insert(args.end(), {e.pidText(), std::to_string(e.startTime()), "9"});
    EXPECT_EQ(runHelper(args), kh::exitEnded);
    EXPECT_EQ(d.endingSignal(), SIGKILL);
    EXPECT_EQ(e.endingSignal(), SIGKILL);
}

// Every list names the child in some way a lax reader would accept; none may
// signal it. {p} is its id, {s} its start time, {m} pid_max + 1.
TEST(KillHelper, HostileArgumentListsSignalNothing) {
    Child child;
    const std::string p = child.pidText();
    const std::string s = std::to_string(child.startTime());
    const std::string m = std::to_string(std::uint64_t{lp::readPidMax("/proc")} + 1);
    const std::string wrapped = std::to_string((std::uint64_t{1} << 32) + std::stoull(p));
    const std::string s64 = "18446744073709551616"; // 2^64
    std::vector<std::vector<std::string>> lists = {
        {},
        {p},
        {p, s},
        {p, s, "15", "15"},
        {p, s, "9", p},
        {"+" + p, s, "15"},
        {"-" + p, s, "15"},
        {"0" + p, s, "15"},
        {" " + p, s, "15"},
        {p + " ", s, "15"},
        {p + "\n", s, "15"},
        {p + "x", s, "15"},
        {p + ".0", s, "15"},
        {"0x" + p, s, "15"},
        {"", s, "15"},
        {"0", s, "15"},
        {m, s, "15"},
        {wrapped, s, "15"},
        {p, "+" + s, "15"},
        {p, "0" + s, "15"},
        {p, s + " ", "15"},
        {p, s + "k", "15"},
        {p, "", "15"},
        {p, s64, "15"},
        {p, s, ""},
        {p, s, "015"},
        {p, s, "+15"},
        {p, s, "-15"},
        {p, s, "15 "},
        {p, s, "0xf"},
        {p, s, "SIGTERM"},
        {p, s, "1"},
        {p, s, "2"},
        {p, s, "0"},
        {p, s, "19"},
        {p, s, "150"},
        {p, s, "4294967311"}, // 2^32 + 15
        {"--", p, s, "15"},
        // Pairs: each as strict as the first, no id twice, a count kept.
        {p, s, p, s, "15"},
        {p, s, p, "15"},
        {p, s, "0", s, "15"},
        {p, s, m, s, "15"},
        {p, s, "1", "+" + s, "15"},
        {p, s, "1", s, "15", "15"},
        // The action words: exactly these, alone, last.
        {p, s, "Pause"},
        {p, s, "PAUSE"},
        {p, s, "pause "},
        {p, s, " pause"},
        {p, s, "pause\n"},
        {p, s, "stop"},
        {p, s, "SIGSTOP"},
        {p, s, "18"}, // SIGCONT on most machines
        {p, s, "cont"},
        {p, s, "resume"},
        {p, s, "lower"},
        {p, s, "lower_priority"},
        {p, s, "lower-priority=5"},
        {p, s, "renice"},
        {p, s, "--pause"},
        {p, s, "pause", "continue"},
        {p, s, "pause", "15"},
        {p, s, "15", "pause"},
        {"pause", p, s},
        {p, "pause", s},
        {p, s, "pause", p, s},
    };
    // One pair more than a call may hold, the child's first.
    std::vector<std::string> tooMany = {p, s};
    for (std::uint32_t k = 1; k <= kh::kMaxTargets; ++k) {
        tooMany.push_back(std::to_string(k == std::stoul(p) ? kh::kMaxTargets + 1 : k));
        tooMany.push_back("1");
    }
    tooMany.emplace_back("15");
    lists.push_back(tooMany);
    for (const auto& args : lists) {
        std::string shown;
        for (const std::string& a : args) {
            shown += "[" + a + "] ";
        }
        SCOPED_TRACE(shown);
        EXPECT_EQ(runHelper(args), kh::exitUsage);
        ASSERT_TRUE(child.running());
        ASSERT_NE(child.state(), 'T') << "paused";
    }
}

// What the program hands the helper and what the helper reads back are one
// table: each order word or signal in its place, and nothing else.
TEST(KillHelper, ArgumentsNameTheSignalOrTheAction) {
    using korv::os::ProcessAction;
    const struct {
        std::vector<std::string_view> args;
        std::optional<ProcessAction> action; // nullopt: the signal below
        int signal;
    } cases[] = {
        {{"7", "100", "15"}, std::nullopt, kh::kEndSignal},
        {{"7", "100", "9"}, std::nullopt, kh::kForceSignal},
        {{"7", "100", "pause"}, ProcessAction::pause, kh::kEndSignal},
        {{"7", "100", "continue"}, ProcessAction::resume, kh::kEndSignal},
        {{"7", "100", "lower-priority"}, ProcessAction::lowerPriority, kh::kEndSignal},
        {{"7", "100", "8", "200", "pause"}, ProcessAction::pause, kh::kEndSignal},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        const auto request = kh::parseArguments(c.args, 32768);
        ASSERT_TRUE(request);
        EXPECT_EQ(request->action, c.action);
        EXPECT_EQ(request->signal, c.signal);
        EXPECT_EQ(request->targets.front().pid, 7U);
    }
    for (const ProcessAction a :
         {ProcessAction::pause, ProcessAction::resume, ProcessAction::lowerPriority}) {
        EXPECT_EQ(kh::actionOfWord(kh::actionWord(a)), a);
    }
}

TEST(KillHelper, ActionWordsPauseContinueAndLowerThePriority) {
    Child child;
    const std::string start = std::to_string(child.startTime());
    const auto stateBecomes = [&](bool stopped) {
        for (int i = 0; i < 200; ++i) {
            if ((child.state() == 'T') == stopped) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    };
    EXPECT_EQ(runHelper({child.pidText(), std::to_string(child.startTime() + 1), "pause"}),
              kh::exitIdReused);
    EXPECT_TRUE(stateBecomes(false));
    EXPECT_EQ(runHelper({child.pidText(), start, "pause"}), kh::exitEnded);
    EXPECT_TRUE(stateBecomes(true));
    EXPECT_EQ(runHelper({child.pidText(), start, "continue"}), kh::exitEnded);
    EXPECT_TRUE(stateBecomes(false));
    const std::int64_t nice = child.nice();
    EXPECT_EQ(runHelper({child.pidText(), start, "lower-priority"}),
              nice < 19 ? kh::exitEnded : kh::exitAtLowestPriority);
    EXPECT_EQ(child.nice(), std::min<std::int64_t>(nice + 1, 19));
    EXPECT_TRUE(child.running());
}

} // namespace
