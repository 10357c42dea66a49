// Killing by id when the id has been given to another process meanwhile.
// Runs as init of a pid namespace of its own (run_in_pidns.sh), where
// ns_last_pid decides the id of the next fork, so that a process B can be
// made to take the id of a process A the table recorded.
#include "Messages.hpp"
#include "ProcessInfo.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using korv::os::killAlreadyEnded;
using korv::os::killIdReused;
using korv::os::killSuccess;

pid_t startPauser() {
    const pid_t pid = fork();
    if (pid == 0) {
        for (;;) {
            pause();
        }
    }
    return pid;
}

// proc(5): field 3 state, field 22 starttime.
struct Stat {
    char state = '?';
    unsigned long long startTime = 0;
};

bool readStat(pid_t pid, Stat& st) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) {
        return false;
    }
    std::istringstream rest(text.substr(close + 2));
    rest >> st.state;
    std::string skip;
    for (int field = 4; field < 22; ++field) {
        rest >> skip;
    }
    rest >> st.startTime;
    return static_cast<bool>(rest);
}

// Makes the next fork in this namespace take id `next`.
bool setNextPid(pid_t next, std::string& why) {
    std::ofstream out("/proc/sys/kernel/ns_last_pid");
    out << next - 1;
    out.flush();
    if (!out) {
        why = "cannot write /proc/sys/kernel/ns_last_pid";
        return false;
    }
    return true;
}

int tableIndexOf(pid_t pid) {
    for (int i = 0; i < PI_Info.GetNumber(); ++i) {
        if (PI_Info.ProcId(i) == static_cast<std::uint32_t>(pid)) {
            return i;
        }
    }
    return -1;
}

bool alive(pid_t pid) {
    Stat st;
    return waitpid(pid, nullptr, WNOHANG) == 0 && readStat(pid, st) && st.state != 'Z';
}

class PidReuse : public ::testing::TestWithParam<pid_t> {
protected:
    void SetUp() override {
        // The namespace's own /proc shows this process as 1.
        if (getpid() != 1 || std::ifstream("/proc/1/stat").fail()) {
            GTEST_SKIP() << "not init of a pid namespace with its own /proc; run it through "
                            "run_in_pidns.sh";
        }
    }
    void TearDown() override {
        for (const pid_t pid : {a_, b_}) {
            if (pid > 0) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        }
    }
    // Starts A, at id `at` unless 0, and records it in PI_Info.
    void recordA(pid_t at) {
        std::string why;
        if (at != 0 && !setNextPid(at, why)) {
            GTEST_SKIP() << why;
        }
        a_ = startPauser();
        ASSERT_GT(a_, 0);
        if (at != 0 && a_ != at) {
            GTEST_SKIP() << "the kernel gave id " << a_ << ", not " << at
                         << " (pid_max of this namespace too small?)";
        }
        ASSERT_TRUE(readStat(a_, aStat_));
        PI_Info.Refresh();
        ASSERT_EQ(PI_Info.LastError(), "");
        const int i = tableIndexOf(a_);
        ASSERT_GE(i, 0) << "A (" << a_ << ") is not in the table";
        EXPECT_EQ(PI_Info.ProcParId(i), 1u);
    }

    pid_t a_ = -1;
    pid_t b_ = -1;
    Stat aStat_;
};

TEST_P(PidReuse, KillOfAReusedIdIsRefusedAndTheNewProcessSurvives) {
    recordA(GetParam());
    if (IsSkipped() || HasFatalFailure()) {
        return;
    }
    const pid_t id = a_;
    kill(a_, SIGKILL);
    ASSERT_EQ(waitpid(a_, nullptr, 0), a_);
    a_ = -1;

    // Start times count clock ticks, so B must start at least one tick after
    // A did to be told from it; a user's look at the list takes far longer.
    std::this_thread::sleep_for(std::chrono::milliseconds(3000 / sysconf(_SC_CLK_TCK)));
    std::string why;
    ASSERT_TRUE(setNextPid(id, why)) << why;
    b_ = startPauser();
    ASSERT_EQ(b_, id) << "B did not take A's id";
    Stat bStat;
    ASSERT_TRUE(readStat(b_, bStat));
    ASSERT_NE(bStat.startTime, aStat_.startTime);

    EXPECT_EQ(MyKillProcess(static_cast<unsigned long>(id)), killIdReused)
        << korv::messages::killResult(MyKillProcess(static_cast<unsigned long>(id)));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(alive(b_)) << "B (" << b_ << ") was hit";

    // Once a snapshot has recorded B, the same id ends B, with SIGTERM alone.
    PI_Info.Refresh();
    ASSERT_GE(tableIndexOf(b_), 0);
    EXPECT_EQ(MyKillProcess(static_cast<unsigned long>(id)), killSuccess);
    int status = 0;
    ASSERT_EQ(waitpid(b_, &status, 0), b_);
    b_ = -1;
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
}

// 0: whatever id the kernel gives; 100000: above 65,535, where 16-bit ids
// would name another process (pid_max of a namespace goes up to 4,194,304).
INSTANTIATE_TEST_SUITE_P(Ids, PidReuse, ::testing::Values(0, 100000), [](const auto& row) {
    return row.param == 0 ? std::string("AnyId") : "Id" + std::to_string(row.param);
});

struct EndedCase {
    const char* name;
    bool reaped; // false: the process has exited but its parent has not collected it
};

class KillEnded : public ::testing::TestWithParam<EndedCase> {};

TEST_P(KillEnded, KillOfAnEndedProcessSaysItHasEnded) {
    if (getpid() != 1) {
        GTEST_SKIP() << "not init of a pid namespace; run it through run_in_pidns.sh";
    }
    const pid_t a = startPauser();
    ASSERT_GT(a, 0);
    PI_Info.Refresh();
    ASSERT_GE(tableIndexOf(a), 0);
    kill(a, SIGKILL);
    if (GetParam().reaped) {
        ASSERT_EQ(waitpid(a, nullptr, 0), a);
    } else {
        siginfo_t info{};
        ASSERT_EQ(waitid(P_PID, static_cast<id_t>(a), &info, WEXITED | WNOWAIT), 0);
    }
    EXPECT_EQ(MyKillProcess(static_cast<unsigned long>(a)), killAlreadyEnded);
    if (!GetParam().reaped) {
        waitpid(a, nullptr, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, KillEnded,
                         ::testing::Values(EndedCase{"Reaped", true},
                                           EndedCase{"ZombieNotYetReaped", false}),
                         [](const auto& row) { return std::string(row.param.name); });

} // namespace
