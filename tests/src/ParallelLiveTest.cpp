// The scan spread over threads against the scan on one thread, over live
// processes that sleep: run as init of a pid namespace of its own
// (run_in_pidns.sh), so that nothing but this test's processes is listed and
// nothing starts or ends between the scans.
#include "ScanCompare.hpp"

#include "../common/Threads.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using korv::os::LinuxProcessSource;

enum class Kind { pause, renamed, threaded, exec, zombie };

// Starts one sleeper of the given kind and waits until it is what it should
// be, so that both scans see it in the same state.
pid_t startSleeper(Kind kind, int n) {
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) {
        return -1;
    }
    const pid_t pid = ::fork();
    if (pid != 0) {
        ::close(ready[1]);
        char c = 0;
        // Closed without a byte once the child has exec'd or exited.
        (void)::read(ready[0], &c, 1);
        ::close(ready[0]);
        return pid;
    }
    const char one = 1;
    switch (kind) {
    case Kind::pause:
        break;
    case Kind::renamed: {
        const std::string name = "s) " + std::to_string(n) + " (\n";
        ::prctl(PR_SET_NAME, name.c_str(), 0, 0, 0);
        break;
    }
    case Kind::threaded:
        for (int t = 0; t < 3; ++t) {
            std::thread([] {
                for (;;) {
                    ::pause();
                }
            }).detach();
        }
        break;
    case Kind::exec:
        ::execl("/bin/sleep", "sleep", "1000", static_cast<char*>(nullptr));
        ::_exit(127);
    case Kind::zombie:
        ::_exit(0);
    }
    (void)::write(ready[1], &one, 1);
    for (;;) {
        ::pause();
    }
}

bool isZombie(pid_t pid) {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) == 0;
}

TEST(ParallelLive, SleepersInAPidNamespaceGiveTheSameTableOnEveryThreadCount) {
    if (::getpid() != 1) {
        GTEST_SKIP() << "runs only as init of a pid namespace (run_in_pidns.sh)";
    }
    std::vector<pid_t> sleepers;
    const Kind kinds[] = {Kind::pause, Kind::pause,  Kind::renamed, Kind::threaded, Kind::exec,
                          Kind::pause, Kind::zombie, Kind::pause,   Kind::threaded, Kind::pause};
    for (int n = 0; n < 600; ++n) {
        const pid_t pid = startSleeper(kinds[n % 10], n);
        ASSERT_GT(pid, 0);
        sleepers.push_back(pid);
    }
    // A zombie stays one until it is reaped; wait until each is one.
    for (int n = 6; n < 600; n += 10) {
        while (!isZombie(sleepers[static_cast<std::size_t>(n)])) {
            std::this_thread::yield();
        }
    }
    // A threaded sleeper is ready when all its threads are up.
    for (int n = 3; n < 600; n += 5) {
        if (kinds[n % 10] == Kind::threaded) {
            while (korv::test::threadCount(sleepers[static_cast<std::size_t>(n)]) < 4) {
                std::this_thread::yield();
            }
        }
    }

    // This process itself runs the scan's threads, so only its place is compared.
    const std::vector<std::uint32_t> self{static_cast<std::uint32_t>(::getpid())};
    // Each source starts its helpers, which look at program files, as its
    // workers first ask: one snapshot of each first, so that the helpers'
    // own record is there in every snapshot compared; the helpers
    // themselves are left out of the comparison.
    LinuxProcessSource one;
    one.setScanThreads(1);
    LinuxProcessSource many;
    korv::test::takeSnapshot(one);
    korv::test::takeSnapshot(many);
    const korv::test::Snapshot expected = korv::test::withoutHelpers(korv::test::takeSnapshot(one));
    const auto expectedTable = korv::test::withoutHelpers(korv::test::tableLines(one), expected);
    ASSERT_EQ(expected.processes.size(), 601U);

    for (const unsigned threads : {8U, 4U, 2U, 8U}) {
        SCOPED_TRACE(testing::Message() << threads << " threads");
        many.setScanThreads(threads);
        const korv::test::Snapshot seen =
            korv::test::withoutHelpers(korv::test::takeSnapshot(many));
        ASSERT_EQ(many.lastScanThreads(), threads);
        korv::test::expectSameSnapshot(expected, seen, self);
        korv::test::expectSameTable(
            expectedTable, korv::test::withoutHelpers(korv::test::tableLines(many), seen), self);
    }

    for (const pid_t pid : sleepers) {
        ::kill(pid, SIGKILL);
    }
    for (const pid_t pid : sleepers) {
        ::waitpid(pid, nullptr, 0);
    }
}

} // namespace
