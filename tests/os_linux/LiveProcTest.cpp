// The source on the live /proc, with real child processes.
#include "ProcFixture.hpp"

#include "os/IndexRunner.hpp"
#include "os/linux/EndProcess.hpp"
#include "os/linux/LinuxProcessSource.hpp"
#include "os/linux/MountCheck.hpp"
#include "os/linux/MountInfo.hpp"
#include "os/linux/ProcStat.hpp"

#include "../common/SleepingChild.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <pthread.h>
#include <sched.h>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using korv::os::FillResult;
using korv::os::LinuxProcessSource;

// A child that optionally renames itself and sleeps until signalled.
class Child : public korv::test::SleepingChild {
public:
    explicit Child(const char* name = nullptr)
        : SleepingChild([name] {
              if (name != nullptr) {
                  ::prctl(PR_SET_NAME, name, 0, 0, 0);
              }
          }) {}
};

TEST(LiveProc, ChildNamedLikeFieldsParsesFromItsRealStat) {
    Child child(") 1 2 (R");
    ASSERT_GT(child.pid(), 0);
    const std::string dir = "/proc/" + std::to_string(child.pid());
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    korv::os::linux_proc::StatRecord rec;
    ASSERT_EQ(korv::os::linux_proc::readStatAt(fd, "stat", rec),
              korv::os::linux_proc::StatRead::ok);
    ::close(fd);
    EXPECT_EQ(rec.fields.comm, ") 1 2 (R");
    EXPECT_EQ(rec.fields.pid, static_cast<std::uint32_t>(child.pid()));
    EXPECT_EQ(rec.fields.ppid, static_cast<std::uint32_t>(::getpid()));
    EXPECT_EQ(rec.fields.numThreads, 1);

    // In a whole snapshot the child hangs under us, named by its program file
    // (its command name does not matter there).
    LinuxProcessSource src;
    FillResult r{};
    const std::vector<std::byte> buf = korv::test::fill(src, r);
    ASSERT_EQ(r, FillResult::ok);
    const korv::test::Snapshot s = korv::test::readSnapshot(buf, src);
    const auto* seen = s.process(static_cast<std::uint32_t>(child.pid()));
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(seen->ppid, static_cast<std::uint32_t>(::getpid()));
    EXPECT_EQ(seen->name, korv::test::thisProgram());
    ASSERT_EQ(seen->threads.size(), 1U);
    EXPECT_EQ(seen->threads[0].sysId, static_cast<std::uint32_t>(child.pid()));
    EXPECT_EQ(seen->threads[0].id, 1U);
    // We started after our parent, and the child after us.
    const auto* self = s.process(static_cast<std::uint32_t>(::getpid()));
    ASSERT_NE(self, nullptr);
    EXPECT_LE(self->startTime, seen->startTime);
}

TEST(LiveProc, KillEndsARealChildWithSigterm) {
    Child child;
    ASSERT_GT(child.pid(), 0);
    LinuxProcessSource src;
    FillResult r{};
    const std::vector<std::byte> buf = korv::test::fill(src, r);
    ASSERT_EQ(r, FillResult::ok);
    const korv::test::Snapshot s = korv::test::readSnapshot(buf, src);
    const auto* seen = s.process(static_cast<std::uint32_t>(child.pid()));
    ASSERT_NE(seen, nullptr);
    const korv::os::ProcessKey key{static_cast<std::uint32_t>(child.pid()), seen->startTime};
    EXPECT_EQ(src.kill(key), korv::os::killSuccess);
    const int status = child.wait();
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    // Reaped: the id is free again, or already someone else's.
    const korv::os::KillResult again = src.kill(key);
    EXPECT_TRUE(again == korv::os::killAlreadyEnded || again == korv::os::killIdReused) << again;
}

// The proc(5) stat record in directory `dir` (without its name, which would
// view a buffer gone); state '?' when it cannot be read.
korv::os::linux_proc::StatFields statIn(const std::string& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    korv::os::linux_proc::StatRecord rec;
    const bool ok = fd >= 0 && korv::os::linux_proc::readStatAt(fd, "stat", rec) ==
                                   korv::os::linux_proc::StatRead::ok;
    if (fd >= 0) {
        ::close(fd);
    }
    korv::os::linux_proc::StatFields f;
    if (ok) {
        f = rec.fields;
        f.comm = {};
    }
    return f;
}

std::uint64_t startTimeOf(pid_t pid) {
    return statIn("/proc/" + std::to_string(pid)).startTime;
}

// A thread's stat: (3) state and (19) nice are its own.
korv::os::linux_proc::StatFields threadStat(pid_t pid, pid_t tid) {
    return statIn("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid));
}

// Waits up to two seconds for every thread's state to be (or not be) T.
bool awaitStopped(pid_t pid, const std::vector<pid_t>& tids, bool stopped) {
    for (int i = 0; i < 200; ++i) {
        bool all = true;
        for (const pid_t tid : tids) {
            all = all && (threadStat(pid, tid).state == 'T') == stopped;
        }
        if (all) {
            return true;
        }
        ::usleep(10000);
    }
    return false;
}

// The thread ids of a process, from its task directory.
std::vector<pid_t> threadsOf(pid_t pid) {
    std::vector<pid_t> tids;
    for (const auto& e :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
        tids.push_back(static_cast<pid_t>(std::stol(e.path().filename().string())));
    }
    return tids;
}

void* sleepForever(void*) {
    for (;;) {
        ::pause();
    }
}

TEST(LiveProc, PauseContinueAndLowerPriorityActOnARealChild) {
    using korv::os::ProcessAction;
    // Two threads: the nice value is each thread's own.
    korv::test::SleepingChild child([] {
        // Paused, it must not outlive a test that died: it would hold the
        // test's output open and its runner waiting.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
        pthread_t t;
        ::pthread_create(&t, nullptr, sleepForever, nullptr);
    });
    ASSERT_GT(child.pid(), 0);
    std::vector<pid_t> tids;
    for (int i = 0; i < 200 && tids.size() < 2; ++i) {
        tids = threadsOf(child.pid());
        ::usleep(10000);
    }
    // At least the two: a sanitizer's runtime may add a thread of its own to
    // a forked child, and every thread must be reniced alike.
    ASSERT_GE(tids.size(), 2U);
    LinuxProcessSource src;
    FillResult r{};
    korv::test::fill(src, r);
    ASSERT_EQ(r, FillResult::ok);
    const korv::os::ProcessKey key{static_cast<std::uint32_t>(child.pid()),
                                   startTimeOf(child.pid())};

    EXPECT_EQ(src.act(key, ProcessAction::pause), korv::os::killSuccess);
    EXPECT_TRUE(awaitStopped(child.pid(), tids, true));
    // The next snapshot marks it as stopped.
    const std::vector<std::byte> buf = korv::test::fill(src, r);
    ASSERT_EQ(r, FillResult::ok);
    const korv::test::Snapshot snapshot = korv::test::readSnapshot(buf, src);
    const korv::test::SeenProcess* seen = snapshot.process(static_cast<std::uint32_t>(child.pid()));
    ASSERT_NE(seen, nullptr);
    EXPECT_NE(seen->flags & korv::os::sb::kFlagStopped, 0);

    EXPECT_EQ(src.act(key, ProcessAction::resume), korv::os::killSuccess);
    EXPECT_TRUE(awaitStopped(child.pid(), tids, false));

    std::vector<std::int64_t> before;
    for (const pid_t tid : tids) {
        before.push_back(threadStat(child.pid(), tid).nice);
    }
    const korv::os::KillResult lowered = src.act(key, ProcessAction::lowerPriority);
    for (std::size_t k = 0; k < tids.size(); ++k) {
        SCOPED_TRACE(tids[k]);
        EXPECT_EQ(threadStat(child.pid(), tids[k]).nice, std::min<std::int64_t>(before[k] + 1, 19));
    }
    const bool anyBelowLowest =
        std::any_of(before.begin(), before.end(), [](std::int64_t nice) { return nice < 19; });
    EXPECT_EQ(lowered, anyBelowLowest ? korv::os::killSuccess : korv::os::killAtLowestPriority);
}

// A start time other than the child's stands for a process that took its id:
// nothing is done to the child.
TEST(LiveProc, ActionsLeaveAProcessWithAnotherStartTimeAlone) {
    using korv::os::ProcessAction;
    korv::test::SleepingChild child([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0); });
    ASSERT_GT(child.pid(), 0);
    const std::uint64_t start = startTimeOf(child.pid());
    const auto pid = static_cast<std::uint32_t>(child.pid());
    const std::int64_t nice = threadStat(child.pid(), child.pid()).nice;
    for (const ProcessAction action : {ProcessAction::pause, ProcessAction::lowerPriority}) {
        for (const std::uint64_t other : {start + 1, start - 1}) {
            EXPECT_EQ(korv::os::linux_proc::actOnProcess("/proc", {pid, other}, action,
                                                         korv::os::linux_proc::realSignalCalls()),
                      korv::os::killIdReused);
        }
    }
    EXPECT_NE(threadStat(child.pid(), child.pid()).state, 'T');
    EXPECT_EQ(threadStat(child.pid(), child.pid()).nice, nice);
    // The right start time reaches it.
    EXPECT_EQ(korv::os::linux_proc::actOnProcess("/proc", {pid, start}, ProcessAction::pause,
                                                 korv::os::linux_proc::realSignalCalls()),
              korv::os::killSuccess);
    EXPECT_TRUE(awaitStopped(child.pid(), {child.pid()}, true));
}

// The unit that our own /proc/self/cgroup implies, worked out the plain way:
// the path of systemd's hierarchy (or the unified one), its last ".service"
// or ".scope" element, else its last ".slice".
std::optional<std::string> unitImpliedBySelf() {
    std::ifstream in("/proc/self/cgroup");
    std::string line, path;
    while (std::getline(in, line)) {
        if (line.find(":name=systemd:") != std::string::npos) {
            path = line.substr(line.find(":/") + 1);
            break;
        }
        if (line.rfind("0::", 0) == 0) {
            path = line.substr(3);
        }
    }
    std::optional<std::string> slice;
    std::istringstream elements(path);
    std::optional<std::string> unit;
    for (std::string e; std::getline(elements, e, '/');) {
        const auto ends = [&](const std::string& s) {
            return e.size() > s.size() && e.compare(e.size() - s.size(), s.size(), s) == 0;
        };
        if (ends(".service") || ends(".scope")) {
            unit = e;
        } else if (ends(".slice")) {
            slice = e;
        }
    }
    return unit ? unit : slice;
}

TEST(LiveProc, OwnProcessGetsTheUnitItsCgroupFileImplies) {
    LinuxProcessSource src;
    korv::os::ProcessFacts f;
    ASSERT_EQ(src.facts({static_cast<std::uint32_t>(::getpid()), startTimeOf(::getpid())}, f),
              korv::os::FactsRead::ok);
    const std::optional<std::string> expected = unitImpliedBySelf();
    EXPECT_EQ(f.origin.service ? std::optional<std::string>(f.origin.service->name) : std::nullopt,
              expected);
    EXPECT_EQ(f.programPath, korv::test::thisProgram());
    EXPECT_EQ(f.uid, static_cast<std::uint32_t>(::geteuid()));
    EXPECT_EQ(f.state, 'R');
    // Our own id in our own namespace is the id we are listed under.
    EXPECT_EQ(f.origin.namespaceId, std::nullopt);

    // Find's question after a snapshot, which knows /proc's own namespace
    // and so need not read our status: the same origin.
    FillResult r{};
    (void)korv::test::fill(src, r);
    ASSERT_EQ(r, FillResult::ok);
    korv::os::ProcessFacts alone;
    ASSERT_EQ(src.facts({static_cast<std::uint32_t>(::getpid()), startTimeOf(::getpid())}, alone,
                        korv::os::FactsDepth::originAlone),
              korv::os::FactsRead::ok);
    EXPECT_EQ(alone.origin, f.origin);
}

// The live /proc/stat shows a size of 0: the boot time must still be read
// from it.
TEST(LiveProc, OwnProcessStartedAtBootTimePlusItsStartTicks) {
    std::ifstream stat("/proc/stat");
    std::string line;
    std::optional<std::int64_t> boot;
    while (std::getline(stat, line)) {
        if (line.starts_with("btime ")) {
            boot = std::stoll(line.substr(6));
        }
    }
    ASSERT_TRUE(boot.has_value());
    LinuxProcessSource src;
    korv::os::ProcessFacts f;
    const std::uint64_t start = startTimeOf(::getpid());
    ASSERT_EQ(src.facts({static_cast<std::uint32_t>(::getpid()), start}, f),
              korv::os::FactsRead::ok);
    const auto ticks = static_cast<std::uint64_t>(::sysconf(_SC_CLK_TCK));
    EXPECT_EQ(f.startedAt, *boot + static_cast<std::int64_t>(start / ticks));
}

// Find and --details ask who started every process of a snapshot, several
// threads at once: each answer is the one a single thread gets (the /proc's
// own pid namespace is learnt once for all of them).
TEST(LiveProc, OriginsAskedOnManyThreadsAreTheOnesOneThreadGets) {
    LinuxProcessSource src;
    FillResult r{};
    const std::vector<std::byte> buf = korv::test::fill(src, r);
    ASSERT_EQ(r, FillResult::ok);
    std::vector<korv::os::ProcessKey> keys;
    for (const auto& p : korv::test::readSnapshot(buf, src).processes) {
        keys.push_back({p.pid, p.startTime});
    }
    ASSERT_GT(keys.size(), 1U);
    std::vector<korv::os::ProcessFacts> many(keys.size());
    std::vector<korv::os::FactsRead> reads(keys.size(), korv::os::FactsRead::refused);
    korv::os::forEachIndex(keys.size(), 4, [&](unsigned, std::size_t i) {
        reads[i] = src.facts(keys[i], many[i], korv::os::FactsDepth::originAlone);
    });
    std::size_t compared = 0;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        korv::os::ProcessFacts one;
        if (reads[i] != korv::os::FactsRead::ok ||
            src.facts(keys[i], one, korv::os::FactsDepth::origin) != korv::os::FactsRead::ok) {
            continue; // it ended meanwhile, or is not ours to read
        }
        SCOPED_TRACE(keys[i].pid);
        EXPECT_EQ(many[i].origin, one.origin);
        ++compared;
    }
    EXPECT_GT(compared, 0U);
}

// A child that is process 1 of a pid namespace of its own.
TEST(LiveProc, ChildInAPidNamespaceOfItsOwnIsOneInside) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    const pid_t middle = ::fork();
    ASSERT_GE(middle, 0);
    if (middle == 0) {
        pid_t inner = -1;
        if (::unshare(CLONE_NEWPID) == 0) {
            inner = ::fork();
            if (inner == 0) {
                for (;;) {
                    ::pause();
                }
            }
        }
        (void)::write(fds[1], &inner, sizeof inner);
        if (inner > 0) {
            ::waitpid(inner, nullptr, 0);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    pid_t inner = -1;
    (void)::read(fds[0], &inner, sizeof inner);
    ::close(fds[0]);
    if (inner <= 0) {
        ::waitpid(middle, nullptr, 0);
        GTEST_SKIP() << "cannot make a pid namespace here (needs CAP_SYS_ADMIN)";
    }
    // Before and after a snapshot (which finds /proc a proc file system and
    // then reads its files with fewer calls), for the tip and for Find.
    LinuxProcessSource src;
    const korv::os::ProcessKey key{static_cast<std::uint32_t>(inner), startTimeOf(inner)};
    korv::os::ProcessFacts before;
    korv::os::ProcessFacts tip;
    korv::os::ProcessFacts find;
    const auto readBefore = src.facts(key, before);
    FillResult r{};
    (void)korv::test::fill(src, r);
    const auto readTip = src.facts(key, tip);
    const auto readFind = src.facts(key, find, korv::os::FactsDepth::originAlone);
    ::kill(inner, SIGKILL);
    ::waitpid(middle, nullptr, 0);
    ASSERT_EQ(r, FillResult::ok);
    for (const auto& [read, f] :
         {std::pair{readBefore, before}, {readTip, tip}, {readFind, find}}) {
        ASSERT_EQ(read, korv::os::FactsRead::ok);
        EXPECT_EQ(f.origin.namespaceId, 1U);
    }
    EXPECT_EQ(find.origin, tip.origin);
    EXPECT_TRUE(find.commandLine.empty()); // not asked for
}

// The mapping that holds a program's text, as the mount check finds it (the
// kernel's PROCMAP_QUERY where it answers), is the one maps' text shows; an
// address no mapping of the file holds, or another name, finds none.
TEST(LiveProc, TheMappingOfTheProgramsTextIsTheOneMapsShows) {
    const korv::os::Fd dir(::open("/proc/self", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_GE(dir.get(), 0);
    const std::string exe = korv::test::thisProgram();
    korv::os::linux_proc::StatRecord rec;
    ASSERT_EQ(korv::os::linux_proc::readStatAt(dir.get(), "stat", rec),
              korv::os::linux_proc::StatRead::ok);
    ASSERT_NE(rec.fields.startCode, 0U);
    std::ifstream in("/proc/self/maps");
    std::stringstream text;
    text << in.rdbuf();
    const std::optional<korv::os::linux_proc::FileMapping> shown =
        korv::os::linux_proc::mappingOf(text.str(), exe, rec.fields.startCode);
    ASSERT_TRUE(shown.has_value());

    korv::os::linux_proc::MountCheck check("/proc");
    const struct {
        const char* what;
        std::string exe;
        std::uint64_t address;
        bool found;
    } cases[] = {
        {"the program's text", exe, rec.fields.startCode, true},
        {"an address nothing holds", exe, 4096, false},
        {"another name", exe + "x", rec.fields.startCode, false},
        {"a shorter name", exe.substr(0, exe.size() - 1), rec.fields.startCode, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto look = check.lookAtProgramFile(dir.get(), c.exe, c.address);
        EXPECT_EQ(look.mapping.has_value(), c.found);
        if (c.found) {
            EXPECT_EQ(look.mapping, shown);
            EXPECT_FALSE(look.refusal);
        } else {
            EXPECT_EQ(look.refusal.kind, korv::os::MountRefusal::Kind::notInMaps);
        }
    }
}

// A process that executes another program between two refreshes of one
// source is shown by the new program with that program's libraries: nothing
// the first refresh found of the old one is kept for it.
TEST(LiveProc, AProcessThatExecutesAnotherProgramShowsThatProgramsLibraries) {
    const std::string first = korv::test::thisProgram();
    char real[PATH_MAX];
    ASSERT_NE(::realpath("/bin/sleep", real), nullptr);
    const std::string second = real;
    const std::vector<std::string> secondLibs = korv::test::shownLibrariesOf(second);
    ASSERT_FALSE(secondLibs.empty());
    ASSERT_NE(korv::test::shownLibrariesOf(first), secondLibs);

    int go[2];
    ASSERT_EQ(::pipe2(go, O_CLOEXEC), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        char word = 0;
        (void)::read(go[0], &word, 1);
        ::execl(second.c_str(), "sleep", "60", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(go[0]);
    const auto snapshot = [](LinuxProcessSource& src) {
        FillResult r{};
        const std::vector<std::byte> buf = korv::test::fill(src, r);
        EXPECT_EQ(r, FillResult::ok);
        return korv::test::readSnapshot(buf, src);
    };
    LinuxProcessSource src;
    const korv::test::Snapshot before = snapshot(src);
    const auto* seen = before.process(static_cast<std::uint32_t>(pid));
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(seen->name, first);

    (void)::write(go[1], "x", 1);
    ::close(go[1]);
    // Until its loader has mapped its libraries: the new program is then laid
    // out whole. The exe link first: once it names the new program, maps are
    // the new program's.
    const std::string proc = "/proc/" + std::to_string(pid);
    for (int i = 0; i < 500; ++i) {
        std::error_code ec;
        const bool execd = std::filesystem::read_symlink(proc + "/exe", ec).string() == second;
        std::ifstream maps(proc + "/maps");
        std::stringstream text;
        text << maps.rdbuf();
        if (execd && text.str().find("libc") != std::string::npos) {
            break;
        }
        ::usleep(10'000);
    }
    const korv::test::Snapshot after = snapshot(src);
    seen = after.process(static_cast<std::uint32_t>(pid));
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(seen->name, second);
    EXPECT_EQ(seen->note, "");
    // Its own record, by handle: other processes on the machine may run
    // other files shown at that path.
    const auto record = std::find_if(after.modules.begin(), after.modules.end(),
                                     [&](const auto& m) { return m.handle == seen->module; });
    ASSERT_NE(record, after.modules.end());
    EXPECT_EQ(record->libraries, secondLibs);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

} // namespace
