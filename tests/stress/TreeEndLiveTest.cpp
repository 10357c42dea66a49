// Ending a whole tree of real processes. Runs as init of a pid namespace of
// its own (run_in_pidns.sh): orphans come to this process, ns_last_pid lets a
// stranger take a member's id, and after a tree is ended the namespace must
// hold nothing but this process and the processes that were to survive.
#include "Messages.hpp"
#include "StressSupport.hpp"
#include "os/linux/LinuxProcessSource.hpp"
#include "os/linux/ProcStat.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <grp.h>
#include <map>
#include <poll.h>
#include <set>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using korv::os::EndSignal;
using korv::os::LinuxProcessSource;
using korv::os::TreeEndResult;
using korv::os::TreeMember;
using namespace std::chrono_literals;

// What helper processes tell the test through one shared pipe: "ready" once
// they have started their own children, and every signal a watcher is sent.
// Each record is written whole (below PIPE_BUF), so records never mix.
struct Report {
    char role[16];
    pid_t pid;
    int sig; // 0: ready
};

int reportFd = -1;

void report(const char* role, int sig) {
    Report r{};
    std::strncpy(r.role, role, sizeof r.role - 1);
    r.pid = getpid();
    r.sig = sig;
    [[maybe_unused]] const ssize_t n = write(reportFd, &r, sizeof r);
}

[[noreturn]] void idle() {
    for (;;) {
        pause();
    }
}

// Starts a helper that runs `body` (which may start helpers of its own), says
// it is ready and then waits for ever.
pid_t spawn(
    const char* role, const std::function<void()>& body = [] {}) {
    const pid_t pid = fork();
    if (pid == 0) {
        body();
        report(role, 0);
        idle();
    }
    return pid;
}

void watcherHandler(int sig) {
    report("signal", sig);
}

// A watcher reports every signal it can catch. SIGSTOP cannot be caught, but
// nothing stopped by the sequence stays stopped, so the SIGCONT that follows
// a stop is reported.
void becomeWatcher() {
    struct sigaction sa {};
    sa.sa_handler = watcherHandler;
    for (const int sig : {SIGTERM, SIGCONT, SIGINT, SIGHUP, SIGUSR1, SIGUSR2, SIGQUIT}) {
        sigaction(sig, &sa, nullptr);
    }
}

void ignoreTerm() {
    signal(SIGTERM, SIG_IGN);
}

bool becomeUser(uid_t uid) {
    return setgroups(0, nullptr) == 0 && setresgid(uid, uid, uid) == 0 &&
           setresuid(uid, uid, uid) == 0;
}

struct Stat {
    char state = '?';
    std::uint32_t ppid = 0;
    std::uint64_t startTime = 0;
};

bool readStat(pid_t pid, Stat& st) {
    korv::os::linux_proc::StatRecord rec;
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    if (korv::os::linux_proc::readStatAt(AT_FDCWD, path.c_str(), rec) !=
        korv::os::linux_proc::StatRead::ok) {
        return false;
    }
    st = {rec.fields.state, rec.fields.ppid, rec.fields.startTime};
    return true;
}

// Running, and not a zombie.
bool runs(pid_t pid) {
    Stat st;
    return readStat(pid, st) && st.state != 'Z' && st.state != 'X';
}

std::set<pid_t> processesInNamespace() {
    std::set<pid_t> pids;
    DIR* d = opendir("/proc");
    while (dirent* e = readdir(d)) {
        char* end = nullptr;
        const long pid = std::strtol(e->d_name, &end, 10);
        if (*end == '\0' && pid > 0 && runs(static_cast<pid_t>(pid))) {
            pids.insert(static_cast<pid_t>(pid));
        }
    }
    closedir(d);
    return pids;
}

std::vector<std::uint32_t> pidsOf(const std::vector<TreeMember>& ms) {
    std::vector<std::uint32_t> v;
    for (const TreeMember& m : ms) {
        v.push_back(m.key.pid);
    }
    return v;
}

class TreeEndLive : public ::testing::Test {
protected:
    void SetUp() override {
        if (getpid() != 1 || std::ifstream("/proc/1/stat").fail()) {
            GTEST_SKIP() << "not init of a pid namespace with its own /proc; run it through "
                            "run_in_pidns.sh";
        }
        int fds[2];
        ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
        readFd_ = fds[0];
        reportFd = fds[1];
    }
    void TearDown() override {
        if (getpid() == 1) {
            // Init of this namespace: kill(-1) reaches exactly its other processes.
            kill(-1, SIGKILL);
            while (waitpid(-1, nullptr, 0) > 0) {
            }
        }
        if (readFd_ >= 0) {
            close(readFd_);
            close(reportFd);
        }
    }

    // Collects reports until `roles` all said they are ready; answers their ids.
    std::map<std::string, pid_t> waitReady(const std::vector<std::string>& roles) {
        std::map<std::string, pid_t> ready;
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (ready.size() < roles.size() && std::chrono::steady_clock::now() < deadline) {
            Report r{};
            if (readReport(r, 100) && r.sig == 0) {
                ready[r.role] = r.pid;
            }
        }
        EXPECT_EQ(ready.size(), roles.size()) << "helpers did not start";
        return ready;
    }
    // The signals watchers reported so far.
    std::vector<Report> signalsSeen() {
        std::vector<Report> seen;
        Report r{};
        while (readReport(r, 0)) {
            if (r.sig != 0) {
                seen.push_back(r);
            }
        }
        return seen;
    }
    bool readReport(Report& r, int timeoutMs) {
        pollfd p{readFd_, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) != 1) {
            return false;
        }
        return read(readFd_, &r, sizeof r) == static_cast<ssize_t>(sizeof r);
    }
    // Reaps what comes to this process, until the namespace holds no more than
    // `survivors` and this process; answers what it holds then.
    std::set<pid_t> settle(const std::set<pid_t>& survivors) {
        std::set<pid_t> expected = survivors;
        expected.insert(1);
        std::set<pid_t> now;
        for (auto deadline = std::chrono::steady_clock::now() + 10s;
             std::chrono::steady_clock::now() < deadline;) {
            int status = 0;
            pid_t pid;
            while ((pid = waitpid(-1, &status, WNOHANG)) > 0) {
                statuses[pid] = status;
            }
            now = processesInNamespace();
            if (now == expected) {
                break;
            }
            std::this_thread::sleep_for(10ms);
        }
        // What became a zombie after the last collection above is not counted
        // as running, but its status is still to be read.
        int status = 0;
        pid_t pid;
        while ((pid = waitpid(-1, &status, WNOHANG)) > 0) {
            statuses[pid] = status;
        }
        return now;
    }
    std::vector<TreeMember> snapshotTree(LinuxProcessSource& src, pid_t root) {
        std::vector<std::byte> buf(1 << 20);
        EXPECT_EQ(src.fillStatusBuffer(buf), korv::os::FillResult::ok)
            << korv::messages::fillFailure(src.lastError());
        return src.treeOf(static_cast<std::uint32_t>(root));
    }

    int readFd_ = -1;
    std::map<pid_t, int> statuses; // exit statuses of what was reaped
};

TEST_F(TreeEndLive, ThreeLevelsAndTheirNewChildrenEndAndNothingElse) {
    // Beside the tree: a watcher with a watcher child, never to be touched.
    const pid_t w1 = spawn("w1", [] {
        becomeWatcher();
        spawn("w2", becomeWatcher);
    });
    // The tree: r -> a -> (a1, a2), r -> b -> f, where f starts a child every
    // millisecond and each of those starts one more at once.
    const pid_t r = spawn("r", [] {
        spawn("a", [] {
            spawn("a1");
            spawn("a2");
        });
        spawn("b", [] {
            spawn("f", [] {
                report("f", 0);
                for (int i = 0; i < 2000; ++i) {
                    if (fork() == 0) {
                        if (fork() == 0) {
                            idle();
                        }
                        idle();
                    }
                    usleep(1000);
                }
            });
        });
    });
    std::map<std::string, pid_t> ids = waitReady({"w1", "w2", "r", "a", "a1", "a2", "b", "f"});
    ASSERT_FALSE(HasFailure());

    LinuxProcessSource src("/proc");
    const std::vector<TreeMember> tree = snapshotTree(src, r);
    ASSERT_GE(tree.size(), 6u);
    EXPECT_EQ(tree[0].key.pid, static_cast<std::uint32_t>(r));
    for (const char* role : {"a", "a1", "a2", "b", "f"}) {
        const auto pids = pidsOf(tree);
        EXPECT_NE(std::find(pids.begin(), pids.end(), static_cast<std::uint32_t>(ids[role])),
                  pids.end())
            << role << " is not in the tree";
    }
    // The time a user takes to answer the box: f starts more children.
    std::this_thread::sleep_for(30ms);

    const TreeEndResult result = src.endTree(tree, EndSignal::request);
    EXPECT_GE(result.ended.size(), tree.size());
    EXPECT_GE(result.lateChildren, 1u) << "no child started after the snapshot was caught";
    EXPECT_EQ(result.alreadyEnded, 0u);
    EXPECT_EQ(result.failed, 0u);
    EXPECT_TRUE(result.notPermitted.empty());
    EXPECT_FALSE(result.selfIncluded);
    for (const TreeMember& m : result.ended) {
        EXPECT_NE(m.key.pid, static_cast<std::uint32_t>(w1));
        EXPECT_NE(m.key.pid, static_cast<std::uint32_t>(ids["w2"]));
    }

    EXPECT_EQ(settle({w1, ids["w2"]}), (std::set<pid_t>{1, w1, ids["w2"]}))
        << "a member escaped, or a stranger ended";
    EXPECT_TRUE(WIFSIGNALED(statuses[r]) && WTERMSIG(statuses[r]) == SIGTERM);
    EXPECT_TRUE(signalsSeen().empty()) << "a watcher beside the tree was signalled";
}

TEST_F(TreeEndLive, MembersThatIgnoreTheEndRequestRunOnUntilTheForceEnd) {
    // r and i ignore SIGTERM: r -> c, r -> i -> j. Each starts its children
    // first, as an ignored signal stays ignored in a child.
    const pid_t r = spawn("r", [] {
        spawn("c");
        spawn("i", [] {
            spawn("j");
            ignoreTerm();
        });
        ignoreTerm();
    });
    std::map<std::string, pid_t> ids = waitReady({"r", "c", "i", "j"});
    ASSERT_FALSE(HasFailure());
    LinuxProcessSource src("/proc");
    const TreeEndResult first = src.endTree(snapshotTree(src, r), EndSignal::request);
    EXPECT_EQ(first.ended.size(), 4u);

    EXPECT_EQ(settle({r, ids["i"]}), (std::set<pid_t>{1, r, ids["i"]}));
    // Continued: a process left stopped would show state T.
    for (const pid_t pid : {r, ids["i"]}) {
        Stat st;
        ASSERT_TRUE(readStat(pid, st));
        EXPECT_NE(st.state, 'T') << pid << " was left stopped";
    }

    // The members left, from a new snapshot, ended at once. c and j are still
    // listed, as zombies their parents have not collected: they count as ended.
    const TreeEndResult second = src.endTree(snapshotTree(src, r), EndSignal::atOnce);
    EXPECT_EQ(pidsOf(second.ended),
              (std::vector<std::uint32_t>{static_cast<std::uint32_t>(r),
                                          static_cast<std::uint32_t>(ids["i"])}));
    EXPECT_EQ(second.alreadyEnded, 2u);
    EXPECT_EQ(settle({}), (std::set<pid_t>{1}));
    EXPECT_TRUE(WIFSIGNALED(statuses[r]) && WTERMSIG(statuses[r]) == SIGKILL);
}

// Makes the next fork in this namespace take id `next`.
bool setNextPid(pid_t next) {
    std::ofstream out("/proc/sys/kernel/ns_last_pid");
    out << next - 1;
    out.flush();
    return static_cast<bool>(out);
}

TEST_F(TreeEndLive, AStrangerThatTookAMembersIdSurvives) {
    // r collects its children at once (SIGCHLD ignored), so x's id is free as
    // soon as x ends.
    const pid_t r = spawn("r", [] {
        signal(SIGCHLD, SIG_IGN);
        spawn("x");
    });
    std::map<std::string, pid_t> ids = waitReady({"r", "x"});
    ASSERT_FALSE(HasFailure());
    const pid_t x = ids["x"];
    LinuxProcessSource src("/proc");
    const std::vector<TreeMember> tree = snapshotTree(src, r);
    ASSERT_EQ(tree.size(), 2u);

    // Between the snapshot and Enter, x ends and a stranger, this process's
    // child and no member's, takes its id. Start times count clock ticks, so
    // the stranger must start at least a tick later to be told apart.
    kill(x, SIGKILL);
    for (int i = 0; i < 500 && std::ifstream("/proc/" + std::to_string(x) + "/stat"); ++i) {
        std::this_thread::sleep_for(10ms);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(3000 / sysconf(_SC_CLK_TCK)));
    if (!setNextPid(x)) {
        GTEST_SKIP() << "cannot write /proc/sys/kernel/ns_last_pid";
    }
    const pid_t stranger = spawn("y", becomeWatcher);
    ASSERT_EQ(waitReady({"y"})["y"], x) << "the stranger did not take x's id";
    ASSERT_EQ(stranger, x);

    const TreeEndResult result = src.endTree(tree, EndSignal::request);
    EXPECT_EQ(pidsOf(result.ended), (std::vector<std::uint32_t>{static_cast<std::uint32_t>(r)}));
    EXPECT_EQ(result.alreadyEnded, 1u);
    EXPECT_EQ(settle({stranger}), (std::set<pid_t>{1, stranger}));
    EXPECT_TRUE(signalsSeen().empty()) << "the stranger was signalled";
}

TEST_F(TreeEndLive, AMemberOfAnotherUserIsCountedAndNeverStopped) {
    constexpr uid_t kUser = 65534;  // the one who ends the tree, and owns r and p
    constexpr uid_t kOther = 65533; // owns o
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to give the members other users";
    }
    const pid_t r = spawn("r", [] {
        spawn("o", [] {
            becomeWatcher();
            if (!becomeUser(kOther)) {
                _exit(1);
            }
        });
        if (!becomeUser(kUser)) {
            _exit(1);
        }
        spawn("p");
    });
    std::map<std::string, pid_t> ids = waitReady({"r", "o", "p"});
    ASSERT_FALSE(HasFailure());
    Stat oStat;
    ASSERT_TRUE(readStat(ids["o"], oStat));

    // The user's own program ends the tree, and tells what it did through a pipe.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t ender = fork();
    if (ender == 0) {
        close(fds[0]);
        std::size_t counts[4] = {};
        std::uint32_t refused[2] = {};
        std::uint64_t refusedStart = 0;
        if (becomeUser(kUser)) {
            LinuxProcessSource src("/proc");
            std::vector<std::byte> buf(1 << 20);
            src.fillStatusBuffer(buf);
            const TreeEndResult res =
                src.endTree(src.treeOf(static_cast<std::uint32_t>(r)), EndSignal::request);
            counts[0] = res.ended.size();
            counts[1] = res.notPermitted.size();
            counts[2] = res.alreadyEnded;
            counts[3] = res.failed;
            if (!res.notPermitted.empty()) {
                refused[0] = res.notPermitted[0].key.pid;
                refusedStart = res.notPermitted[0].key.startTime;
            }
        }
        [[maybe_unused]] ssize_t n = write(fds[1], counts, sizeof counts);
        n = write(fds[1], refused, sizeof refused);
        n = write(fds[1], &refusedStart, sizeof refusedStart);
        _exit(0);
    }
    close(fds[1]);
    std::size_t counts[4] = {};
    std::uint32_t refused[2] = {};
    std::uint64_t refusedStart = 0;
    ASSERT_EQ(read(fds[0], counts, sizeof counts), static_cast<ssize_t>(sizeof counts));
    ASSERT_EQ(read(fds[0], refused, sizeof refused), static_cast<ssize_t>(sizeof refused));
    ASSERT_EQ(read(fds[0], &refusedStart, sizeof refusedStart),
              static_cast<ssize_t>(sizeof refusedStart));
    close(fds[0]);

    EXPECT_EQ(counts[0], 2u) << "r and p end";
    EXPECT_EQ(counts[1], 1u) << "o is not permitted";
    EXPECT_EQ(counts[2] + counts[3], 0u);
    EXPECT_EQ(refused[0], static_cast<std::uint32_t>(ids["o"]));
    EXPECT_EQ(refusedStart, oStat.startTime);
    EXPECT_EQ(settle({ids["o"]}), (std::set<pid_t>{1, ids["o"]}));
    Stat now;
    ASSERT_TRUE(readStat(ids["o"], now));
    EXPECT_NE(now.state, 'T');
    EXPECT_TRUE(signalsSeen().empty()) << "the other user's process was signalled";
}

// A daemon's double fork: a child whose own child lives on after it, given
// to init. Only async-signal-safe calls: it runs in a signal handler.
void doubleFork(int) {
    if (fork() == 0) {
        if (fork() == 0) {
            report("d", 0);
            idle();
        }
        _exit(0);
    }
}

// One child in a session of its own that reports every signal it is sent.
void forkWatcher(int) {
    if (fork() == 0) {
        setsid();
        becomeWatcher();
        report("s", 0);
        idle();
    }
}

// What a tree end in another process did: the keys it ended and those it
// listed as outside the tree, and what it counted.
struct EndSeen {
    std::vector<korv::os::ProcessKey> ended, outside;
    std::size_t counts[3] = {}; // already ended, failed, not permitted
};

// Runs `end` in a child process and answers what it did. The child ends as
// this program does, not as init of the namespace, which a process whose
// parent ends is given to; its own children are never listed as outside.
EndSeen endInChild(const std::function<TreeEndResult()>& end) {
    EndSeen seen;
    int fds[2];
    if (pipe(fds) != 0) {
        return seen;
    }
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        const TreeEndResult r = end();
        for (const std::vector<TreeMember>* list : {&r.ended, &r.outside}) {
            const std::size_t n = list->size();
            [[maybe_unused]] ssize_t w = write(fds[1], &n, sizeof n);
            for (const TreeMember& m : *list) {
                w = write(fds[1], &m.key, sizeof m.key);
            }
        }
        const std::size_t counts[3] = {r.alreadyEnded, r.failed, r.notPermitted.size()};
        [[maybe_unused]] const ssize_t w = write(fds[1], counts, sizeof counts);
        _exit(0);
    }
    close(fds[1]);
    for (std::vector<korv::os::ProcessKey>* list : {&seen.ended, &seen.outside}) {
        std::size_t n = 0;
        if (read(fds[0], &n, sizeof n) != static_cast<ssize_t>(sizeof n)) {
            break;
        }
        for (std::size_t k = 0; k < n; ++k) {
            korv::os::ProcessKey key;
            if (read(fds[0], &key, sizeof key) == static_cast<ssize_t>(sizeof key)) {
                list->push_back(key);
            }
        }
    }
    if (read(fds[0], seen.counts, sizeof seen.counts) != static_cast<ssize_t>(sizeof seen.counts)) {
        seen.counts[1] = static_cast<std::size_t>(-1); // nothing said: as failed
    }
    close(fds[0]);
    waitpid(child, nullptr, 0);
    return seen;
}

std::vector<std::uint32_t> pidsOf(const std::vector<korv::os::ProcessKey>& keys) {
    std::vector<std::uint32_t> v;
    for (const korv::os::ProcessKey& k : keys) {
        v.push_back(k.pid);
    }
    return v;
}

// While the End tree box is open, member m, in a session of its own,
// double-forks: the daemon d it leaves runs outside the tree, a child of init
// in m's session. w, beside the tree, starts s in a session of its own, and
// this process (init, an ancestor of the tree) starts i, in its session and
// control groups: nothing tells i from a process init took in, but what it
// shares with the members it shares with init too. The end lists d and nothing else,
// signals neither, and d ends only when it is ended in turn, by the key it
// was listed with.
TEST_F(TreeEndLive, ADaemonThatLeftTheTreeIsListedAndEndedOnlyWhenAsked) {
    const pid_t w = spawn("w", [] { signal(SIGUSR2, forkWatcher); });
    const pid_t r = spawn("r", [] {
        spawn("m", [] {
            setsid();
            signal(SIGCHLD, SIG_IGN);
            signal(SIGUSR1, doubleFork);
        });
    });
    std::map<std::string, pid_t> ids = waitReady({"w", "r", "m"});
    ASSERT_FALSE(HasFailure());
    LinuxProcessSource src("/proc");
    const std::vector<TreeMember> tree = snapshotTree(src, r);
    ASSERT_EQ(tree.size(), 2u);
    // The box is open. Start times count clock ticks: what starts now must
    // start a tick or more after everything in the snapshot.
    std::this_thread::sleep_for(std::chrono::milliseconds(3000 / sysconf(_SC_CLK_TCK)));
    kill(ids["m"], SIGUSR1);
    kill(w, SIGUSR2);
    const pid_t i = spawn("i", becomeWatcher);
    const std::map<std::string, pid_t> later = waitReady({"d", "s", "i"});
    ASSERT_FALSE(HasFailure());
    const pid_t d = later.at("d");
    const pid_t s = later.at("s");
    for (int k = 0; k < 500; ++k) {
        Stat st;
        if (readStat(d, st) && st.ppid == 1) {
            break;
        }
        std::this_thread::sleep_for(10ms);
    }

    const EndSeen first = endInChild([&] { return src.endTree(tree, EndSignal::request); });
    EXPECT_EQ(pidsOf(first.ended),
              (std::vector<std::uint32_t>{static_cast<std::uint32_t>(r),
                                          static_cast<std::uint32_t>(ids["m"])}));
    ASSERT_EQ(pidsOf(first.outside), (std::vector<std::uint32_t>{static_cast<std::uint32_t>(d)}));
    Stat dStat;
    ASSERT_TRUE(readStat(d, dStat));
    EXPECT_EQ(first.outside[0].startTime, dStat.startTime);
    EXPECT_EQ(settle({w, s, d, i}), (std::set<pid_t>{1, w, s, d, i}))
        << "d must run on until asked";

    const EndSeen second = endInChild([&] {
        const std::vector<TreeMember> listed{
            TreeMember{.key = first.outside[0], .parentPid = 1, .name = {}, .self = false}};
        return src.endTree(listed, EndSignal::request);
    });
    EXPECT_EQ(pidsOf(second.ended), (std::vector<std::uint32_t>{static_cast<std::uint32_t>(d)}));
    EXPECT_TRUE(second.outside.empty());
    EXPECT_EQ(settle({w, s, i}), (std::set<pid_t>{1, w, s, i}));
    EXPECT_TRUE(WIFSIGNALED(statuses[d]) && WTERMSIG(statuses[d]) == SIGTERM);
    EXPECT_TRUE(signalsSeen().empty()) << "s or i, outside the tree, was signalled";
}

// A tree of 5,000 ended by a program whose hard descriptor limit is 1,024:
// worked in batches, every member ends and none is counted as failed.
TEST_F(TreeEndLive, ATreeOf5000EndsWholeUnderAHardLimitOf1024Descriptors) {
    constexpr int kMids = 50;
    constexpr std::size_t kMembers = 5000;
    if (const std::string why = stress::capacityProblem(static_cast<long>(kMembers));
        !why.empty()) {
        GTEST_SKIP() << why;
    }
    // r -> 50 processes -> 99 children each (the last 98): 5,000 in all.
    const pid_t r = spawn("r", [] {
        for (int i = 0; i < kMids; ++i) {
            spawn("mid", [i] {
                for (int k = 0; k < (i == kMids - 1 ? 98 : 99); ++k) {
                    if (fork() == 0) {
                        idle();
                    }
                }
            });
        }
    });
    int mids = 0;
    bool rootReady = false;
    for (auto deadline = std::chrono::steady_clock::now() + 60s;
         (mids < kMids || !rootReady) && std::chrono::steady_clock::now() < deadline;) {
        Report rep{};
        if (readReport(rep, 100) && rep.sig == 0) {
            mids += std::string(rep.role) == "mid" ? 1 : 0;
            rootReady = rootReady || std::string(rep.role) == "r";
        }
    }
    ASSERT_TRUE(rootReady && mids == kMids) << mids << " of " << kMids << " started";

    const EndSeen seen = endInChild([&] {
        const rlimit lim{1024, 1024};
        if (setrlimit(RLIMIT_NOFILE, &lim) != 0) {
            return TreeEndResult{};
        }
        LinuxProcessSource src("/proc");
        std::vector<std::byte> buf(64 << 20);
        src.fillStatusBuffer(buf);
        const std::vector<TreeMember> tree = src.treeOf(static_cast<std::uint32_t>(r));
        return src.endTree(tree, EndSignal::request);
    });
    EXPECT_EQ(seen.ended.size(), kMembers) << "ended";
    EXPECT_EQ(seen.counts[0] + seen.counts[1] + seen.counts[2], 0u)
        << "already ended, failed, not permitted";
    EXPECT_EQ(settle({}), (std::set<pid_t>{1})) << "a member escaped";
    EXPECT_TRUE(WIFSIGNALED(statuses[r]) && WTERMSIG(statuses[r]) == SIGTERM);
}

} // namespace
