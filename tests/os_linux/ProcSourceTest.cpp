// LinuxProcessSource over fixture /proc trees built by each test.
#include "Messages.hpp"
#include "ProcFixture.hpp"

#include "../os_elf/ElfTestSupport.hpp"

#include "os/elf/LibraryResolver.hpp"
#include "os/linux/LinuxProcessSource.hpp"
#include "os/linux/ModuleNames.hpp"
#include "os/linux/ProbeClient.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <utility>
#include <vector>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using korv::os::FillResult;
using korv::os::LinuxProcessSource;
using korv::test::ProcTree;
using korv::test::SeenThread;
using korv::test::Snapshot;
using korv::test::StatValues;
namespace sb = korv::os::sb;

using korv::test::kKthread;

// Counts the signal calls and answers what the test asks for.
class FakeSignals final : public korv::os::linux_proc::SignalCalls {
public:
    int pidfdSendSignal(int, int sig) override {
        ++pidfdCalls;
        lastSignal = sig;
        return pidfdAnswer;
    }
    int kill(pid_t pid, int sig) override {
        ++killCalls;
        lastSignal = sig;
        lastKillPid = pid;
        return killAnswer;
    }
    int setNice(pid_t tid, int nice) override {
        niceCalls.emplace_back(tid, nice);
        if (onSetNice) {
            onSetNice(tid);
        }
        return niceAnswer;
    }
    bool awaitStop(int, std::chrono::steady_clock::time_point) override {
        ++awaits;
        return true;
    }
    int calls() const { return pidfdCalls + killCalls + static_cast<int>(niceCalls.size()); }

    int pidfdAnswer = 0;
    int killAnswer = 0;
    int pidfdCalls = 0;
    int killCalls = 0;
    int lastSignal = 0;
    pid_t lastKillPid = 0;
    int niceAnswer = 0;
    int awaits = 0;
    std::vector<std::pair<pid_t, int>> niceCalls;
    std::function<void(pid_t)> onSetNice; // runs inside each setNice call
};

Snapshot take(LinuxProcessSource& src) {
    FillResult r{};
    const std::vector<std::byte> buf = korv::test::fill(src, r);
    EXPECT_EQ(r, FillResult::ok);
    return korv::test::readSnapshot(buf, src);
}

TEST(LinuxProcessSource, DisplayNamesFollowExeArgv0AndCommandName) {
    ProcTree t;
    const struct {
        std::uint32_t pid;
        StatValues stat;
        const char* exe; // nullptr = no exe link
        std::string cmdline;
        const char* shown; // display name
        bool hasRecord;    // a module record carries that name
    } cases[] = {
        {1,
         {.comm = "systemd", .ppid = 0},
         "/usr/lib/systemd/systemd",
         "/sbin/init\0",
         "/usr/lib/systemd/systemd",
         true},
        {2, {.comm = "kthreadd", .ppid = 0, .flags = kKthread}, nullptr, "", "[kthreadd]", false},
        // A kernel thread is known by its flag, even where an exe link exists.
        {3, {.comm = "a) b (c", .ppid = 2, .flags = kKthread}, "/bogus", "", "[a) b (c]", false},
        {10, {.comm = "x\ny"}, nullptr, std::string("x\0", 2), "~ x\\012y", false},
        {11,
         {.comm = "daemon"},
         nullptr,
         std::string("/usr/sbin/daemon\0-f\0", 20),
         "~ /usr/sbin/daemon",
         false},
        {12, {.comm = "worker"}, nullptr, std::string("bin/worker\0", 11), "~ worker", false},
        {13, {.comm = "gone", .state = 'Z'}, nullptr, "", "~ gone <defunct>", false},
        {14, {.comm = "app"}, "/opt/app/bin (deleted)", "", "/opt/app/bin (deleted)", true},
        {15, {.comm = "odd"}, "/tmp/odd\nname\x1b", "", "/tmp/odd\\012name\\033", true},
        {16, {.comm = ") 1 2 (R"}, nullptr, "", "~ ) 1 2 (R", false},
        // A user process that names itself like a kernel thread does not get
        // the kernel thread's form.
        {17,
         {.comm = "kworker/0:1"},
         nullptr,
         std::string("[kworker/0:1]\0", 14),
         "~ kworker/0:1",
         false},
        {18,
         {.comm = "x"},
         nullptr,
         "/usr/sbin/sshd\xe2\x80\xae",
         "~ /usr/sbin/sshd\\u202E",
         false},
        {19, {.comm = "x"}, "/tmp/\xe2\x80\xaenitpyrc\x9b", "", "/tmp/\\u202Enitpyrc\\233", true},
    };
    for (const auto& c : cases) {
        t.process(c.pid, c.stat);
        if (c.exe != nullptr) {
            t.exe(c.pid, c.exe);
        }
        t.cmdline(c.pid, c.cmdline);
    }
    // Listed, but gone before its stat could be read.
    t.mkdir("20");
    // A damaged record is left out rather than guessed at.
    t.stat(21, "21 (broken) S 1 2 3\n");
    // A record that names another process.
    t.stat(22, korv::test::statLine(23, {}));
    // Entries that are not processes.
    t.mkdir("self");
    t.mkdir("012");
    t.mkdir("sys/kernel");

    LinuxProcessSource src(t.root());
    const Snapshot s = take(src);
    std::vector<std::uint32_t> expectedPids;
    for (const auto& c : cases) {
        expectedPids.push_back(c.pid);
    }
    std::vector<std::uint32_t> pids = s.pids();
    std::sort(pids.begin(), pids.end());
    EXPECT_EQ(pids, expectedPids);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pid);
        const auto* p = s.process(c.pid);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->name, c.shown);
        EXPECT_EQ(s.module(c.shown) != nullptr, c.hasRecord);
    }
    // Every module record's own handle names it.
    for (const auto& m : s.modules) {
        EXPECT_EQ(korv::test::nameOf(src, m.handle), m.name);
    }
}

TEST(LinuxProcessSource, ChainIsOrderedByStartTimeThenId) {
    ProcTree t;
    t.process(300, {.ppid = 0, .startTime = 50}); // an id that wrapped around
    t.process(5, {.ppid = 300, .startTime = 100});
    t.process(7, {.ppid = 5, .startTime = 100});
    t.process(6, {.ppid = 300, .startTime = 90});
    t.process(100000, {.ppid = 6, .startTime = 5000000000ULL});
    LinuxProcessSource src(t.root());
    const Snapshot s = take(src);
    EXPECT_EQ(s.pids(), (std::vector<std::uint32_t>{300, 6, 5, 7, 100000}));
    EXPECT_EQ(s.process(7)->ppid, 5U);
    EXPECT_EQ(s.process(100000)->ppid, 6U);
    EXPECT_EQ(s.process(100000)->startTime, 5000000000ULL);
}

TEST(LinuxProcessSource, ThreadsAreNumberedMainThreadFirstThenByThreadId) {
    ProcTree t;
    t.process(100, {.priority = 20, .numThreads = 4});
    t.thread(100, 105, {.priority = 5});
    t.thread(100, 100, {.priority = 20});
    t.thread(100, 1003, {.priority = -51});
    t.thread(100, 103, {.priority = 39});
    t.mkdir("100/task/104"); // ended while the task list was read
    // One thread: no look into task/, the process's stat describes it.
    t.process(200, {.priority = 0, .numThreads = 1});
    LinuxProcessSource src(t.root());
    const Snapshot s = take(src);
    EXPECT_EQ(
        s.process(100)->threads,
        (std::vector<SeenThread>{{1, 100, 120}, {2, 103, 139}, {3, 105, 105}, {4, 1003, 49}}));
    EXPECT_EQ(s.process(200)->threads, (std::vector<SeenThread>{{1, 200, 100}}));
}

TEST(LinuxProcessSource, PriorityIsRecordedOnTheKernelScaleAndClamped) {
    const struct {
        long field18;
        std::uint16_t expected;
    } cases[] = {{20, 120}, {-100, 0}, {-2, 98}, {39, 139}, {60, 139}, {-300, 0}};
    ProcTree t;
    std::uint32_t pid = 10;
    for (const auto& c : cases) {
        t.process(pid++, {.priority = c.field18});
    }
    LinuxProcessSource src(t.root());
    const Snapshot s = take(src);
    pid = 10;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field18);
        EXPECT_EQ(s.process(pid)->prty, c.expected);
        std::uint16_t prty = 7;
        EXPECT_TRUE(src.priority(pid, prty));
        EXPECT_EQ(prty, c.expected);
        ++pid;
    }
    std::uint16_t prty = 7;
    EXPECT_FALSE(src.priority(99, prty));
}

// The exe links point at this test program: a real ELF file with libraries.
// A small program in `files` that names the one library `library`.
std::string programNaming(korv::os::elf::test::TempDir& files, const char* name,
                          const char* library) {
    korv::os::elf::test::ElfLayout layout;
    layout.needed = {library};
    return files.write(name, korv::os::elf::test::buildElf(layout));
}

TEST(LinuxProcessSource, OneModuleRecordPerProgramListingItsLibraries) {
    const std::string program = korv::test::thisProgram();
    ASSERT_FALSE(program.empty());

    ProcTree t;
    t.process(40, {.startTime = 1});
    t.exe(40, program);
    t.process(41, {.startTime = 2});
    t.exe(41, program);
    t.process(42, {.startTime = 3});
    t.exe(42, "/dev/null"); // not a regular file: never opened
    LinuxProcessSource src(t.root());
    const Snapshot s = take(src);

    // What the resolver says of the same file.
    const std::vector<std::string> expected = korv::test::shownLibrariesOf(program);
    ASSERT_FALSE(expected.empty());

    EXPECT_EQ(s.process(40)->name, program);
    EXPECT_EQ(s.process(40)->module, s.process(41)->module);
    const auto* m = s.module(program);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->libraries, expected);
    for (const std::string& lib : expected) {
        const auto* own = s.module(lib);
        ASSERT_NE(own, nullptr) << lib;
        EXPECT_TRUE(own->libraries.empty());
    }
    const auto* devNull = s.module("/dev/null");
    ASSERT_NE(devNull, nullptr);
    EXPECT_TRUE(devNull->libraries.empty());
}

// A tree given with --proc may hold FIFOs where /proc has regular files.
// None of them is waited for: a process whose stat is one is left out, one
// whose cmdline is one is named by its command name, a FIFO in place of
// pid_max gives the kernel's limit.
TEST(LinuxProcessSource, FifosInPlaceOfProcFilesAreSkippedNotWaitedFor) {
    ProcTree t;
    t.process(1, {.comm = "init", .ppid = 0});
    t.mkdir("2");
    ASSERT_EQ(::mkfifo((t.dir(2) / "stat").c_str(), 0600), 0);
    t.process(3, {.comm = "named"});
    ASSERT_EQ(::mkfifo((t.dir(3) / "cmdline").c_str(), 0600), 0);
    std::filesystem::remove(std::filesystem::path(t.root()) / "sys/kernel/pid_max");
    ASSERT_EQ(::mkfifo((std::filesystem::path(t.root()) / "sys/kernel/pid_max").c_str(), 0600), 0);
    FakeSignals signals;
    LinuxProcessSource src(t.root(), {}, signals);
    const Snapshot s = take(src);
    std::vector<std::uint32_t> pids = s.pids();
    std::sort(pids.begin(), pids.end());
    EXPECT_EQ(pids, (std::vector<std::uint32_t>{1, 3}));
    ASSERT_NE(s.process(3), nullptr);
    EXPECT_EQ(s.process(3)->name, "~ named");
    EXPECT_EQ(src.kill({4194305, 0}), korv::os::killInvalidId);
    EXPECT_EQ(signals.calls(), 0);
}

// A process whose directory cannot be opened for a reason that is neither
// "gone" nor "refused" (no descriptor or memory left; here a link that loops)
// is still listed, by no name of its own, rather than dropped unsaid.
TEST(LinuxProcessSource, AProcessThatCannotBeOpenedIsListedAsUnreadable) {
    ProcTree t;
    t.process(1, {.comm = "init", .ppid = 0});
    std::filesystem::create_directory_symlink("5", t.dir(5));
    LinuxProcessSource src(t.root());
    const Snapshot s = take(src);
    std::vector<std::uint32_t> pids = s.pids();
    std::sort(pids.begin(), pids.end());
    EXPECT_EQ(pids, (std::vector<std::uint32_t>{1, 5}));
    const auto* p = s.process(5);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->name, "<unreadable>");
    EXPECT_EQ(p->startTime, UINT64_MAX); // unknown: it cannot be ended by a guess
    EXPECT_NE(p->flags & sb::kFlagParentUnknown, 0);
    EXPECT_EQ(p->note, "Its modules are not known: nothing of the process can be read.");
}

// /proc mounted with hidepid is said once per snapshot, from the mount
// table of the tree read.
TEST(LinuxProcessSource, HidepidOfTheProcMountIsNoticed) {
    ProcTree t;
    t.process(1, {.ppid = 0});
    LinuxProcessSource plain(t.root());
    take(plain);
    EXPECT_EQ(korv::messages::snapshotNotice(plain.notice()), "");

    char real[PATH_MAX];
    ASSERT_NE(::realpath(t.root().c_str(), real), nullptr);
    t.rootFile("self/mountinfo", "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n22 1 0:21 / " +
                                     std::string(real) +
                                     " rw,nosuid - proc proc rw,hidepid=invisible\n");
    LinuxProcessSource hidden(t.root());
    take(hidden);
    EXPECT_EQ(korv::messages::snapshotNotice(hidden.notice()),
              "The system hides other users' processes from you (" + std::string(real) +
                  " is mounted with hidepid=invisible): they are not listed.");
}

// What a snapshot found of a process's program file is kept for the next one
// only while the process runs that program: the same exe link text, the same
// file mapped (device and inode in maps, the device one of our table's) and
// the same layout of its memory, which every exec makes anew.
TEST(LinuxProcessSource, AProgramIsKeptOnlyWhileTheProcessRunsIt) {
    korv::os::elf::test::TempDir files;
    const std::string progA = programNaming(files, "a", "liba.so");
    const std::string progB = programNaming(files, "b", "libb.so");
    const std::string progC = programNaming(files, "c", "liba.so");
    const std::vector<std::string> libA{"liba.so"}, libB{"libb.so"};
    const std::string fuseNote = "Its modules are not known: its program file lies on a "
                                 "fuse.sshfs file system, which is not read because it may not "
                                 "answer.";
    const auto maps = [](const std::string& dev, const std::string& inode,
                         const std::string& path) {
        return "55d0c3a00000-55d0c3a02000 r--p 00000000 " + dev + " " + inode + "        " + path +
               "\n";
    };
    // The stat record with another start of the stack (field 28), as an exec gives.
    const auto execAgain = [](std::string record) {
        const std::string from = " 18446744073709551615 1 1 0 ";
        record.replace(record.find(from), from.size(), " 18446744073709551615 1 1 140730 ");
        return record;
    };
    const struct {
        const char* what;
        std::string exe, maps;   // the second snapshot's
        bool reExec;             // its stat shows the layout of a new exec
        std::string replaceWith; // "" or the program whose bytes now lie at the path
        std::vector<std::string> libraries;
        std::string note;
        std::size_t looks; // program files looked at by the second snapshot
    } cases[] = {
        {"the same program", progA, maps("08:01", "1312", progA), false, "", libA, "", 0},
        {"exec of another program", progB, maps("08:01", "1400", progB), true, "", libB, "", 1},
        {"another file at the same path (maps shows another inode)", progA,
         maps("08:01", "1313", progA), true, progB, libB, "", 1},
        {"the same path now on a mount that may not answer",
         progA,
         maps("00:28", "1312", progA),
         true,
         "",
         {},
         fuseNote,
         0},
        {"the same file rewritten in place, then executed again", progA,
         maps("08:01", "1312", progA), true, progB, libB, "", 1},
        {"a file renamed, so that its $ORIGIN moves", progC, maps("08:01", "1312", progC), false,
         "", libA, "", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        programNaming(files, "a", "liba.so"); // as a earlier case may have left it
        ProcTree t;
        t.rootFile("self/mountinfo", "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
                                     "3 1 0:40 / /mnt/box rw - fuse.sshfs me@box: rw\n");
        t.process(60, {.startTime = 60});
        t.exe(60, progA);
        t.file(60, "maps", maps("08:01", "1312", progA));
        LinuxProcessSource src(t.root());
        const Snapshot first = take(src);
        ASSERT_NE(first.process(60), nullptr);
        ASSERT_NE(first.module(progA), nullptr);
        EXPECT_EQ(first.module(progA)->libraries, libA);

        if (!c.replaceWith.empty()) {
            std::filesystem::copy_file(c.replaceWith, progA + ".new");
            std::filesystem::rename(progA + ".new", progA);
        }
        std::filesystem::remove(t.dir(60) / "exe");
        t.exe(60, c.exe);
        t.file(60, "maps", c.maps);
        const std::string record = korv::test::statLine(60, {.startTime = 60});
        t.stat(60, c.reExec ? execAgain(record) : record);
        const Snapshot second = take(src);
        const auto* p = second.process(60);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->name, c.exe);
        EXPECT_EQ(p->note, c.note);
        ASSERT_NE(second.module(c.exe), nullptr);
        EXPECT_EQ(second.module(c.exe)->libraries, c.libraries);
        EXPECT_EQ(src.programLooks(), c.looks);
    }
}

// A process that runs another program between the look at its exe link and
// the helper's (an exec at that moment): here the helper reads a tree where
// process 60 already runs b. What it found there is not the file 60 is listed
// with, nor that of 61, which runs a from the same mapping: neither gets b's
// libraries, now or in the next snapshot.
TEST(LinuxProcessSource, AProgramChangedBetweenTheLooksLendsNoProcessItsLibraries) {
    korv::os::elf::test::TempDir files;
    const std::string progA = programNaming(files, "a", "liba.so");
    const std::string progB = programNaming(files, "b", "libb.so");
    const std::string mapsA =
        "55d0c3a00000-55d0c3a02000 r--p 00000000 08:01 1312        " + progA + "\n";
    ProcTree seen;  // what the scan reads
    ProcTree later; // what the helper reads
    for (ProcTree* t : {&seen, &later}) {
        t->rootFile("self/mountinfo", "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n");
        for (const std::uint32_t pid : {60u, 61u}) {
            t->process(pid, {.startTime = pid});
            t->file(pid, "maps", mapsA);
        }
        t->exe(61, progA);
    }
    seen.exe(60, progA);
    later.exe(60, progB);
    const std::filesystem::path script =
        files.write("probe", "#!/bin/sh\nexec '" + std::string(KORV_PROBE_PATH) +
                                 "' \"$@\" --proc '" + later.root() + "'\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    korv::os::linux_proc::setProbeProgram(script.string());
    const struct Restore {
        ~Restore() { korv::os::linux_proc::setProbeProgram(KORV_PROBE_PATH); }
    } restore;

    LinuxProcessSource src(seen.root());
    src.setScanThreads(1);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first snapshot" : "second snapshot");
        const Snapshot s = take(src);
        for (const std::uint32_t pid : {60u, 61u}) {
            const auto* p = s.process(pid);
            ASSERT_NE(p, nullptr) << pid;
            EXPECT_EQ(p->name, progA) << pid;
            for (const korv::test::SeenModule& m : s.modules) {
                if (m.handle == p->module) {
                    EXPECT_EQ(m.libraries, pid == 61 ? std::vector<std::string>{"liba.so"}
                                                     : std::vector<std::string>{})
                        << pid;
                }
            }
        }
        EXPECT_EQ(s.process(60)->note,
                  "Its modules are not known: its program file cannot be read (" +
                      std::string(std::strerror(ESRCH)) + ").");
        EXPECT_EQ(s.process(61)->note, "");
    }
}

// A snapshot of the tree alone (korvelin-snapshot's plain listing) gives the
// processes, their parents, names and priorities as a full one does, looks
// at no program file, reads no statm or task/, and keeps nothing: the full
// snapshot after it looks at the program a process runs then.
TEST(LinuxProcessSource, ATreeSnapshotReadsNamesAloneAndKeepsNothing) {
    korv::os::elf::test::TempDir files;
    const std::string progA = programNaming(files, "a", "liba.so");
    const std::string progB = programNaming(files, "b", "libb.so");
    const auto maps = [](const std::string& inode, const std::string& path) {
        return "55d0c3a00000-55d0c3a02000 r--p 00000000 08:01 " + inode + "        " + path + "\n";
    };
    ProcTree t;
    t.rootFile("self/mountinfo", "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n");
    t.process(1, {.comm = "init", .ppid = 0, .startTime = 1});
    t.process(60, {.ppid = 1, .startTime = 60});
    t.exe(60, progA);
    t.file(60, "maps", maps("1312", progA));
    t.file(60, "statm", "900 300 100 10 0 200 0\n");
    t.process(61, {.ppid = 60, .priority = 25, .numThreads = 3, .startTime = 61});
    t.exe(61, progA);
    t.file(61, "maps", maps("1312", progA));
    for (const std::uint32_t tid : {61u, 62u, 63u}) {
        t.thread(61, tid, {.priority = 25});
    }
    LinuxProcessSource src(t.root());
    const Snapshot full = take(src);
    ASSERT_EQ(full.pids(), (std::vector<std::uint32_t>{1, 60, 61}));
    ASSERT_NE(full.module(progA), nullptr);
    EXPECT_EQ(full.module(progA)->libraries, (std::vector<std::string>{"liba.so"}));

    src.setSnapshotScope(korv::os::SnapshotScope::tree);
    const Snapshot tree = take(src);
    EXPECT_EQ(src.programLooks(), 0u);
    ASSERT_EQ(tree.pids(), full.pids());
    EXPECT_TRUE(tree.modules.empty());
    constexpr std::uint16_t kNotRead = sb::kFlagThreadsUnknown | sb::kFlagPrivateUnknown;
    for (std::size_t i = 0; i < tree.processes.size(); ++i) {
        const korv::test::SeenProcess& was = full.processes[i];
        const korv::test::SeenProcess& is = tree.processes[i];
        SCOPED_TRACE(is.pid);
        EXPECT_EQ(is.ppid, was.ppid);
        EXPECT_EQ(is.startTime, was.startTime);
        EXPECT_EQ(is.name, was.name);
        EXPECT_EQ(is.prty, was.prty);
        EXPECT_EQ(is.note, was.note);
        EXPECT_EQ(is.flags & ~kNotRead, was.flags & ~kNotRead);
    }
    // statm gave process 60 its private part; stat alone does not.
    EXPECT_EQ(full.process(60)->flags & sb::kFlagPrivateUnknown, 0);
    EXPECT_NE(tree.process(60)->flags & sb::kFlagPrivateUnknown, 0);
    // One thread is known from stat; three would need task/.
    EXPECT_EQ(tree.process(60)->threads, (std::vector<korv::test::SeenThread>{{1, 60, 120}}));
    EXPECT_EQ(full.process(61)->threads.size(), 3u);
    EXPECT_TRUE(tree.process(61)->threads.empty());
    EXPECT_NE(tree.process(61)->flags & sb::kFlagThreadsUnknown, 0);

    // Process 60 executes another program, and the next snapshot is full
    // again: it looks at that program, not at one kept from before.
    std::filesystem::remove(t.dir(60) / "exe");
    t.exe(60, progB);
    t.file(60, "maps", maps("1400", progB));
    src.setSnapshotScope(korv::os::SnapshotScope::full);
    const Snapshot after = take(src);
    ASSERT_NE(after.process(60), nullptr);
    EXPECT_EQ(after.process(60)->name, progB);
    ASSERT_NE(after.module(progB), nullptr);
    EXPECT_EQ(after.module(progB)->libraries, (std::vector<std::string>{"libb.so"}));
    ASSERT_NE(after.module(progA), nullptr);
    EXPECT_EQ(after.module(progA)->libraries, (std::vector<std::string>{"liba.so"}));
    EXPECT_EQ(after.process(61)->threads.size(), 3u);
}

// Distinct program files met on several workers at once are looked at by as
// many helpers side by side: each file still gets its own libraries, and
// each process its own file's record.
TEST(LinuxProcessSource, DistinctProgramsOnSeveralWorkersKeepTheirOwnLibraries) {
    korv::os::elf::test::TempDir files;
    ProcTree t;
    constexpr std::uint32_t kPrograms = 64;
    constexpr std::uint32_t kEach = 4;
    for (std::uint32_t i = 0; i < kPrograms; ++i) {
        korv::os::elf::test::ElfLayout layout;
        layout.needed = {"lib" + std::to_string(i) + ".so"};
        const std::string prog =
            files.write("p" + std::to_string(i), korv::os::elf::test::buildElf(layout));
        for (std::uint32_t k = 0; k < kEach; ++k) {
            const std::uint32_t pid = 100 + i * kEach + k;
            t.process(pid, {.startTime = pid});
            t.exe(pid, prog);
        }
    }
    LinuxProcessSource src(t.root());
    src.setScanThreads(4);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first snapshot" : "second snapshot");
        const Snapshot s = take(src);
        EXPECT_EQ(src.lastScanThreads(), 4U);
        for (std::uint32_t i = 0; i < kPrograms; ++i) {
            const std::string prog = files.path() + "/p" + std::to_string(i);
            for (std::uint32_t k = 0; k < kEach; ++k) {
                const auto* p = s.process(100 + i * kEach + k);
                ASSERT_NE(p, nullptr);
                EXPECT_EQ(p->name, prog);
                EXPECT_EQ(p->note, "");
            }
            const auto* m = s.module(prog);
            ASSERT_NE(m, nullptr) << prog;
            EXPECT_EQ(m->libraries, std::vector<std::string>{"lib" + std::to_string(i) + ".so"});
        }
    }
}

// A program file is read only when the device its maps show is mounted, in
// the process's own mount namespace or in ours, by a file system that always
// answers, and its root directory only when the mounts on the way to it
// answer; otherwise its modules are not known, and the details say why.
TEST(LinuxProcessSource, ProgramFilesOnMountsThatMayNotAnswerAreNotRead) {
    korv::os::elf::test::TempDir files;
    korv::os::elf::test::ElfLayout layout;
    layout.needed = {"libneeded.so"};
    const auto elf = korv::os::elf::test::buildElf(layout);
    const std::string dirs = std::filesystem::canonical(files.path()).string();
    std::filesystem::create_directories(dirs + "/remote/jail");
    std::filesystem::create_directories(dirs + "/local/jail");
    ProcTree t;
    t.rootFile("self/mountinfo", "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
                                 "3 1 0:40 / /mnt/box rw - fuse.sshfs me@box: rw\n"
                                 "4 1 0:41 / " +
                                     dirs + "/remote rw - fuse.sshfs me@box: rw\n");
    t.mkdir("self/ns");
    std::filesystem::create_symlink("mnt:[1]", std::filesystem::path(t.root()) / "self/ns/mnt");
    const struct {
        std::uint32_t pid;
        const char* device;         // in its maps; nullptr = no maps file
        bool mapsNameIt;            // its maps name the program file
        const char* ownTable;       // mountinfo of a namespace of its own; nullptr = ours
        const char* note;           // "" = the file is read
        const char* root = nullptr; // its root link, below `dirs`; nullptr = none
    } cases[] = {
        {50, "08:01", true, nullptr, ""},
        {51, "00:28", true, nullptr,
         "Its modules are not known: its program file lies on a fuse.sshfs file system, which is "
         "not read because it may not answer."},
        {52, "00:3f", true, nullptr,
         "Its modules are not known: its program file lies on a file system that is no longer "
         "mounted, which is not read because it may not answer."},
        {53, "08:01", false, nullptr,
         "Its modules are not known: the file system of its program file is not known (its maps "
         "do not show the file), so the file is not read in case it does not answer."},
        {54, nullptr, false, nullptr, ""},
        {55, "00:32", true, "1 0 0:50 / / rw - nfs4 srv:/ rw\n",
         "Its modules are not known: its program file lies on a nfs4 file system, which is not "
         "read because it may not answer."},
        {56, "00:33", true, "1 0 0:51 / / rw - overlay overlay rw\n", ""},
        {57, "08:01", true, nullptr,
         "Its modules are not known: its root directory lies on a fuse.sshfs file system, which "
         "is not read because it may not answer.",
         "/remote/jail"},
        {58, "08:01", true, nullptr, "", "/local/jail"},
    };
    for (const auto& c : cases) {
        // Each under a name of its own: a program name is looked at once.
        const std::string prog = files.write("prog" + std::to_string(c.pid), elf);
        t.process(c.pid, {.startTime = c.pid});
        t.exe(c.pid, prog);
        if (c.device != nullptr) {
            t.file(c.pid, "maps",
                   std::string("55d0c3a00000-55d0c3a02000 r--p 00000000 ") + c.device +
                       " 1312        " + (c.mapsNameIt ? prog : "/usr/lib/other.so") + "\n");
        }
        if (c.root != nullptr) {
            std::filesystem::create_directory_symlink(dirs + c.root, t.dir(c.pid) / "root");
        }
        if (c.ownTable != nullptr) {
            t.mkdir(std::to_string(c.pid) + "/ns");
            std::filesystem::create_symlink("mnt:[" + std::to_string(c.pid) + "]",
                                            t.dir(c.pid) / "ns/mnt");
            t.file(c.pid, "mountinfo", c.ownTable);
        }
    }
    LinuxProcessSource src(t.root());
    const Snapshot s = take(src);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pid);
        const auto* p = s.process(c.pid);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->name, files.path() + "/prog" + std::to_string(c.pid));
        EXPECT_EQ(p->note, c.note);
        const auto* m = s.module(p->name);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->libraries, *c.note == '\0' ? std::vector<std::string>{"libneeded.so"}
                                                : std::vector<std::string>{});
    }
    // The details that --json and the window's facts read say the same.
    korv::os::ProcessFacts f;
    ASSERT_EQ(src.facts({51, 51}, f, korv::os::FactsDepth::withModules), korv::os::FactsRead::ok);
    EXPECT_FALSE(f.modules.has_value());
    EXPECT_EQ(korv::messages::modulesUnknown(f.modulesUnknown),
              "Its program file lies on a fuse.sshfs file system, which is not "
              "read because it may not answer.");
    ASSERT_EQ(src.facts({57, 57}, f, korv::os::FactsDepth::withModules), korv::os::FactsRead::ok);
    EXPECT_EQ(korv::messages::modulesUnknown(f.modulesUnknown),
              "Its root directory lies on a fuse.sshfs file system, which is "
              "not read because it may not answer.");
    ASSERT_EQ(src.facts({50, 50}, f, korv::os::FactsDepth::withModules), korv::os::FactsRead::ok);
    EXPECT_EQ(f.modules, std::optional(std::vector<std::string>{"libneeded.so"}));
}

// 64 programs that each name 1,024 distinct libraries, as an unprivileged
// user can start them, give more names than 16-bit handles could hold; the
// processes read after them keep their names, and one program that names
// more than the ELF reader takes adds none and says why.
TEST(LinuxProcessSource, LibraryNamesCannotCrowdOutProcessNames) {
    korv::os::elf::test::TempDir files;
    constexpr std::size_t kPrograms = 64;
    constexpr std::size_t kPerProgram = 1024;
    ProcTree t;
    for (std::size_t p = 0; p < kPrograms; ++p) {
        korv::os::elf::test::ElfLayout layout;
        for (std::size_t i = 0; i < kPerProgram; ++i) {
            layout.needed.push_back("lib" + std::to_string(p) + "_" + std::to_string(i) + ".so");
        }
        const std::string prog =
            files.write("p" + std::to_string(p), korv::os::elf::test::buildElf(layout));
        const auto pid = static_cast<std::uint32_t>(100 + p);
        t.process(pid, {.startTime = pid});
        t.exe(pid, prog);
    }
    korv::os::elf::test::ElfLayout big;
    for (std::size_t i = 0; i < korv::os::elf::kMaxNeededEntries + 10; ++i) {
        big.needed.push_back("big" + std::to_string(i) + ".so");
    }
    const std::string bigProg = files.write("big", korv::os::elf::test::buildElf(big));
    t.process(300, {.startTime = 300});
    t.exe(300, bigProg);
    // Processes that come after them: a program, a kernel thread, a chosen name.
    t.process(400, {.startTime = 400});
    t.exe(400, files.write("last", korv::os::elf::test::buildElf({})));
    t.process(401, {.comm = "kthread", .flags = kKthread, .startTime = 401});
    t.process(402, {.comm = "worker", .startTime = 402});

    // Nothing resolves, which keeps every name distinct and the test quick.
    korv::os::elf::ResolverConfig config;
    config.ldCachePath = files.path() + "/none.cache";
    config.ldConfPath = files.path() + "/none.conf";
    config.defaultDirs = {files.path() + "/nolib"};
    LinuxProcessSource src(t.root(), config);
    const Snapshot s = take(src);
    ASSERT_EQ(s.processes.size(), kPrograms + 4);
    for (std::size_t p = 0; p < kPrograms; ++p) {
        const auto* m = s.module(files.path() + "/p" + std::to_string(p));
        ASSERT_NE(m, nullptr) << p;
        ASSERT_EQ(m->libraries.size(), kPerProgram);
        EXPECT_EQ(m->libraries.back(), "lib" + std::to_string(p) + "_1023.so");
    }
    EXPECT_EQ(s.process(400)->name, files.path() + "/last");
    EXPECT_EQ(s.process(401)->name, "[kthread]");
    EXPECT_EQ(s.process(402)->name, "~ worker");
    const auto* bigModule = s.module(bigProg);
    ASSERT_NE(bigModule, nullptr);
    EXPECT_TRUE(bigModule->libraries.empty());
    EXPECT_EQ(s.process(300)->note, "Its modules are not known. The dynamic section names an "
                                    "implausibly large number of libraries.");
}

TEST(LinuxProcessSource, UnreadableRootFailsWithAClearMessage) {
    LinuxProcessSource src("/nonexistent/korv-proc");
    std::vector<std::byte> buf(4096, std::byte{0x55});
    EXPECT_EQ(src.fillStatusBuffer(buf), FillResult::failed);
    EXPECT_EQ(korv::messages::fillFailure(src.lastError()),
              "Cannot read the list of processes from "
              "\"/nonexistent/korv-proc\": No such file or directory.");
    EXPECT_TRUE(korv::test::readSnapshot(buf, src).processes.empty());
}

TEST(LinuxProcessSource, TooSmallBufferLeavesNoChainAndTheRetryReusesTheScan) {
    ProcTree t;
    for (std::uint32_t pid = 1; pid <= 20; ++pid) {
        t.process(pid, {.startTime = pid});
        t.exe(pid, "/usr/bin/prog" + std::to_string(pid % 3));
    }
    LinuxProcessSource src(t.root());
    std::vector<std::byte> small(200, std::byte{0x55});
    EXPECT_EQ(src.fillStatusBuffer(small), FillResult::bufferTooSmall);
    const Snapshot none = korv::test::readSnapshot(small, src);
    EXPECT_TRUE(none.processes.empty());
    EXPECT_TRUE(none.modules.empty());
    EXPECT_EQ(src.scanCount(), 1U);

    // A process that starts now is not in the retried snapshot: the retry lays
    // out the scan it already has.
    t.process(99, {.startTime = 99});
    std::vector<std::byte> big(1 << 16);
    ASSERT_EQ(src.fillStatusBuffer(big), FillResult::ok);
    const Snapshot retried = korv::test::readSnapshot(big, src);
    EXPECT_EQ(retried.processes.size(), 20U);
    EXPECT_EQ(retried.modules.size(), 3U);
    EXPECT_EQ(src.scanCount(), 1U);

    // The next refresh reads /proc again.
    ASSERT_EQ(src.fillStatusBuffer(big), FillResult::ok);
    EXPECT_EQ(src.scanCount(), 2U);
    EXPECT_NE(korv::test::readSnapshot(big, src).process(99), nullptr);
}

TEST(LinuxProcessSource, FullModuleNameAnswersOnlyTheHandlesOfTheSnapshot) {
    ProcTree t;
    t.process(1, {});
    t.exe(1, "/usr/bin/caf\xc3\xa9");
    LinuxProcessSource src(t.root());
    const Snapshot s = take(src);
    const std::uint16_t h = s.process(1)->module;
    EXPECT_EQ(src.fullModuleName(h), "/usr/bin/caf\xc3\xa9");
    EXPECT_EQ(src.fullModuleName(0), "");
    EXPECT_EQ(src.fullModuleName(999), "");
}

// Before the first fill and after a failed one there is no last snapshot:
// nothing of an earlier one may be answered.
TEST(LinuxProcessSource, AnswersNothingWithoutASnapshot) {
    ProcTree t;
    t.process(1, {.ppid = 0, .startTime = 10});
    t.process(2, {.ppid = 1, .startTime = 11});
    t.exe(2, "/usr/bin/prog");
    const std::filesystem::path moved = t.root() + "-moved";
    const struct {
        const char* what;
        bool failFirst;
    } cases[] = {{"before any fill", false}, {"after a failed fill", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeSignals signals;
        LinuxProcessSource src{t.root(), {}, signals};
        std::uint32_t h = 1;
        if (c.failFirst) {
            h = take(src).process(2)->module;
            std::filesystem::rename(t.root(), moved);
            std::vector<std::byte> buf(4096);
            EXPECT_EQ(src.fillStatusBuffer(buf), FillResult::failed);
            std::filesystem::rename(moved, t.root());
        }
        EXPECT_EQ(src.fullModuleName(h), "");
        std::uint16_t prio = 7;
        EXPECT_FALSE(src.priority(2, prio));
        EXPECT_EQ(prio, 7);
        EXPECT_TRUE(src.treeOf(1).empty());
    }
}

class KillTest : public ::testing::Test {
protected:
    void SetUp() override {
        t.process(500, {.startTime = 4242});
        t.process(501, {.comm = "zombie", .state = 'Z', .startTime = 4243});
        t.process(502, {.startTime = 4244});
        take(src);
        // After the snapshot: 502 ends, 600 starts.
        t.remove(502);
        t.process(600, {.startTime = 9000});
    }
    ProcTree t;
    FakeSignals signals;
    LinuxProcessSource src{t.root(), {}, signals};
};

TEST_F(KillTest, InvalidIdsMakeNoSystemCall) {
    const std::uint32_t cases[] = {
        0,
        static_cast<std::uint32_t>(-1),   // kill(-1) would signal every process
        static_cast<std::uint32_t>(-500), // a process group
        32769,                            // pid_max + 1
        2147483648U,                      // negative as pid_t
    };
    for (const std::uint32_t pid : cases) {
        SCOPED_TRACE(pid);
        EXPECT_EQ(src.kill({pid, 4242}), korv::os::killInvalidId);
    }
    EXPECT_EQ(signals.calls(), 0);
    // pid_max itself is a valid id; no process has it.
    EXPECT_EQ(src.kill({32768, 4242}), korv::os::killAlreadyEnded);
    EXPECT_EQ(signals.calls(), 0);
}

TEST_F(KillTest, SignalResultsMapToKillResults) {
    const struct {
        const char* what;
        int pidfdAnswer;
        int killAnswer;
        korv::os::KillResult expected;
        int killCalls;
    } cases[] = {
        {"sent", 0, 0, korv::os::killSuccess, 0},
        {"not permitted", EPERM, 0, korv::os::killNotPermitted, 0},
        {"ended meanwhile", ESRCH, 0, korv::os::killAlreadyEnded, 0},
        {"other error", EINVAL, 0, korv::os::killFailed, 0},
        {"no pidfd_send_signal", ENOSYS, 0, korv::os::killSuccess, 1},
        {"no pidfd_send_signal, not permitted", ENOSYS, EPERM, korv::os::killNotPermitted, 1},
        {"no pidfd_send_signal, ended", ENOSYS, ESRCH, korv::os::killAlreadyEnded, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        signals = FakeSignals{};
        signals.pidfdAnswer = c.pidfdAnswer;
        signals.killAnswer = c.killAnswer;
        EXPECT_EQ(src.kill({500, 4242}), c.expected);
        EXPECT_EQ(signals.pidfdCalls, 1);
        EXPECT_EQ(signals.killCalls, c.killCalls);
        EXPECT_EQ(signals.lastSignal, SIGTERM);
        if (c.killCalls != 0) {
            EXPECT_EQ(signals.lastKillPid, 500);
        }
    }
}

TEST_F(KillTest, RefusesWhenTheIdNoLongerNamesTheProcessSeen) {
    // The id was given to a new process since the snapshot.
    t.process(500, {.startTime = 4300});
    EXPECT_EQ(src.kill({500, 4242}), korv::os::killIdReused);
    // A process the snapshot did not have: its table knows no start time.
    EXPECT_EQ(src.kill(korv::os::ProcessKey::unseen(600)), korv::os::killIdReused);
    // Gone since the snapshot.
    EXPECT_EQ(src.kill({502, 4244}), korv::os::killAlreadyEnded);
    // Exited, waiting for its parent.
    EXPECT_EQ(src.kill({501, 4243}), korv::os::killAlreadyEnded);
    EXPECT_EQ(signals.calls(), 0);
}

// The kernel accepts SIGTERM for these and drops it: the user is told that
// the process cannot be ended, and no signal is sent.
TEST_F(KillTest, ProcessesTheSignalCannotEndAreRefused) {
    const struct {
        const char* what;
        std::uint32_t pid;
        std::uint32_t flags;
        const char* status; // nullptr = no status file
        korv::os::KillResult expected;
    } cases[] = {
        {"kernel thread", 700, kKthread, nullptr, korv::os::killKernelThread},
        {"first of its namespace, no handler", 701, 0,
         "NSpid:\t701\t1\nSigIgn:\t0000000000000000\nSigCgt:\t0000000000000000\n",
         korv::os::killNamespaceInit},
        {"ignores SIGTERM: asked all the same", 702, 0,
         "NSpid:\t702\nSigIgn:\t0000000000004000\nSigCgt:\t0\n", korv::os::killSuccess},
        {"first of its namespace with a handler", 703, 0,
         "NSpid:\t703\t1\nSigIgn:\t0\nSigCgt:\t0000000000004000\n", korv::os::killSuccess},
        {"status unreadable", 704, 0, nullptr, korv::os::killSuccess},
    };
    for (const auto& c : cases) {
        t.process(c.pid, {.flags = c.flags, .startTime = 5000 + c.pid});
        if (c.status != nullptr) {
            t.file(c.pid, "status", c.status);
        }
    }
    take(src);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        signals = FakeSignals{};
        EXPECT_EQ(src.kill({c.pid, 5000 + c.pid}), c.expected);
        EXPECT_EQ(signals.calls(), c.expected == korv::os::killSuccess ? 1 : 0);
    }
}

// SIGKILL to the first process of the namespace this program runs in
// (process 1 of a /proc that shows this program: its "self" link) is dropped
// by the kernel, and told; that of a /proc of another namespace is sent.
TEST_F(KillTest, TheForceEndOfOurOwnNamespacesFirstProcessIsTold) {
    t.process(1, {.startTime = 1});
    take(src);
    std::filesystem::create_symlink("4242", std::filesystem::path(t.root()) / "self");
    signals = FakeSignals{};
    EXPECT_EQ(src.kill({1, 1}, korv::os::EndSignal::atOnce), korv::os::killOwnNamespaceInit);
    EXPECT_EQ(signals.calls(), 0);
    std::filesystem::remove(std::filesystem::path(t.root()) / "self");
    EXPECT_EQ(src.kill({1, 1}, korv::os::EndSignal::atOnce), korv::os::killSuccess);
    EXPECT_EQ(signals.lastSignal, SIGKILL);
}

TEST_F(KillTest, UnreadablePidMaxFallsBackToTheKernelLimit) {
    std::filesystem::remove(std::filesystem::path(t.root()) / "sys/kernel/pid_max");
    EXPECT_EQ(src.kill({4194305, 0}), korv::os::killInvalidId);
    EXPECT_EQ(src.kill({4194304, 0}), korv::os::killAlreadyEnded);
    EXPECT_EQ(signals.calls(), 0);
}

// Pause, continue and lower priority take the path Kill takes: the same
// checks refuse the same processes before any system call.
TEST_F(KillTest, ActionsRefuseWhatKillRefuses) {
    using korv::os::ProcessAction;
    t.process(500, {.startTime = 4300}); // the id was given to a new process
    const struct {
        const char* what;
        korv::os::ProcessKey process;
        korv::os::KillResult expected;
    } cases[] = {
        {"id taken by a later process", {500, 4242}, korv::os::killIdReused},
        {"not in the snapshot", korv::os::ProcessKey::unseen(600), korv::os::killIdReused},
        {"gone since the snapshot", {502, 4244}, korv::os::killAlreadyEnded},
        {"a zombie", {501, 4243}, korv::os::killAlreadyEnded},
        {"id 0", {0, 0}, korv::os::killInvalidId},
        {"above pid_max", {32769, 4242}, korv::os::killInvalidId},
        {"negative as pid_t", {2147483648U, 4242}, korv::os::killInvalidId},
    };
    for (const ProcessAction action :
         {ProcessAction::pause, ProcessAction::resume, ProcessAction::lowerPriority}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", action " +
                         std::to_string(static_cast<int>(action)));
            EXPECT_EQ(src.act(c.process, action), c.expected);
        }
    }
    EXPECT_EQ(signals.calls(), 0);
}

TEST_F(KillTest, PauseAndContinueSignalThroughThePin) {
    using korv::os::ProcessAction;
    t.process(1, {.startTime = 1});
    t.process(700, {.flags = kKthread, .startTime = 5700});
    take(src);
    const struct {
        const char* what;
        korv::os::ProcessKey process;
        ProcessAction action;
        korv::os::KillResult expected;
        int signal; // 0: none sent
    } cases[] = {
        {"pause", {500, 4242}, ProcessAction::pause, korv::os::killSuccess, SIGSTOP},
        {"continue", {500, 4242}, ProcessAction::resume, korv::os::killSuccess, SIGCONT},
        {"pause a kernel thread", {700, 5700}, ProcessAction::pause, korv::os::killKernelThread, 0},
        {"continue a kernel thread",
         {700, 5700},
         ProcessAction::resume,
         korv::os::killKernelThread,
         0},
        // SIGSTOP to the first process of one's own namespace is dropped.
        {"pause process 1", {1, 1}, ProcessAction::pause, korv::os::killNamespaceInit, 0},
        {"continue process 1", {1, 1}, ProcessAction::resume, korv::os::killSuccess, SIGCONT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        signals = FakeSignals{};
        EXPECT_EQ(src.act(c.process, c.action), c.expected);
        EXPECT_EQ(signals.pidfdCalls, c.signal != 0 ? 1 : 0);
        EXPECT_EQ(signals.lastSignal, c.signal);
        EXPECT_EQ(signals.killCalls, 0);
        // A pause that was sent waits a moment for the stop to take effect.
        EXPECT_EQ(signals.awaits, c.signal == SIGSTOP ? 1 : 0);
    }
    signals = FakeSignals{};
    signals.pidfdAnswer = EPERM;
    EXPECT_EQ(src.act({500, 4242}, ProcessAction::pause), korv::os::killNotPermitted);
}

// Each thread goes one step down from its own nice; one at 19 is left alone.
TEST_F(KillTest, LowerPriorityStepsEachThreadOnce) {
    using korv::os::ProcessAction;
    using Calls = std::vector<std::pair<pid_t, int>>;
    t.process(800, {.numThreads = 3, .startTime = 5800});
    t.thread(800, 800, {.priority = 20, .startTime = 5800}); // nice 0
    t.thread(800, 801, {.priority = 15, .startTime = 5801}); // nice -5
    t.thread(800, 802, {.priority = 39, .startTime = 5802}); // nice 19
    t.process(810, {.numThreads = 1, .startTime = 5810});
    t.thread(810, 810, {.priority = 39, .startTime = 5810}); // nice 19
    take(src);

    EXPECT_EQ(src.act({800, 5800}, ProcessAction::lowerPriority), korv::os::killSuccess);
    Calls calls = signals.niceCalls;
    std::sort(calls.begin(), calls.end());
    EXPECT_EQ(calls, (Calls{{800, 1}, {801, -4}}));

    signals = FakeSignals{};
    EXPECT_EQ(src.act({810, 5810}, ProcessAction::lowerPriority), korv::os::killAtLowestPriority);
    EXPECT_TRUE(signals.niceCalls.empty());

    signals = FakeSignals{};
    signals.niceAnswer = EPERM;
    EXPECT_EQ(src.act({800, 5800}, ProcessAction::lowerPriority), korv::os::killNotPermitted);
    EXPECT_EQ(signals.pidfdCalls + signals.killCalls, 0);
}

// setpriority takes an id: a thread that cannot be read again through its
// pinned directory after the call ended in between, and is not counted.
TEST_F(KillTest, LowerPriorityCountsOnlyThreadsStillThereAfterTheCall) {
    using korv::os::ProcessAction;
    t.process(900, {.numThreads = 1, .startTime = 5900});
    t.thread(900, 900, {.startTime = 5900});
    take(src);
    signals.onSetNice = [&](pid_t tid) {
        std::filesystem::remove(t.dir(900) / "task" / std::to_string(tid) / "stat");
    };
    EXPECT_EQ(src.act({900, 5900}, ProcessAction::lowerPriority), korv::os::killAlreadyEnded);
    EXPECT_EQ(signals.niceCalls.size(), 1U);
}

} // namespace

namespace {

// A stand-in for korvelin-probe that never answers, and counts its starts.
class SilentHelper : public ::testing::Test {
protected:
    void SetUp() override {
        const std::filesystem::path script = dir_.write(
            "probe", "#!/bin/sh\necho started >>'" + dir_.path() + "/starts'\nexec sleep 60\n");
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        korv::os::linux_proc::setProbeProgram(script.string());
    }
    void TearDown() override { korv::os::linux_proc::setProbeProgram(KORV_PROBE_PATH); }
    std::size_t starts() const {
        std::ifstream in(dir_.path() + "/starts");
        std::size_t n = 0;
        for (std::string line; std::getline(in, line);) {
            ++n;
        }
        return n;
    }
    korv::os::elf::test::TempDir dir_;
};

} // namespace

// A program file that does not answer is listed with its modules unknown
// and the reason, the same in facts(); the next snapshots do not ask it
// again. A snapshot waits for at most three such files: the rest are said
// to be unasked, and asked in a later snapshot.
TEST_F(SilentHelper, AFileThatDoesNotAnswerIsToldAndNotAskedAgain) {
    ProcTree t;
    for (std::uint32_t pid = 10; pid < 15; ++pid) {
        t.process(pid, {.startTime = pid});
        t.exe(pid, "/usr/bin/prog" + std::to_string(pid));
    }
    LinuxProcessSource src(t.root());
    src.setScanThreads(1);
    const Snapshot first = take(src);
    const std::string silent = "Its modules are not known: its program file did not answer.";
    const std::string unasked = "Its modules are not known: this snapshot met 3 program files "
                                "that did not answer, and asked no more.";
    // In the order of the listing, which is the directory's.
    std::uint32_t silentOne = 0;
    std::size_t silents = 0;
    std::size_t unaskeds = 0;
    for (std::uint32_t pid = 10; pid < 15; ++pid) {
        SCOPED_TRACE(pid);
        ASSERT_NE(first.process(pid), nullptr);
        const std::string& note = first.process(pid)->note;
        EXPECT_TRUE(note == silent || note == unasked) << note;
        if (note == silent) {
            silentOne = pid;
        }
        silents += note == silent ? 1 : 0;
        unaskeds += note == unasked ? 1 : 0;
    }
    EXPECT_EQ(silents, 3U);
    EXPECT_EQ(unaskeds, 2U);
    // Each helper that did not answer was left behind: the first was asked
    // for the loader configuration's stamp at the start of the snapshot.
    EXPECT_EQ(starts(), 4U);

    korv::os::ProcessFacts f;
    ASSERT_EQ(src.facts({silentOne, silentOne}, f, korv::os::FactsDepth::withModules),
              korv::os::FactsRead::ok);
    EXPECT_EQ(korv::messages::modulesUnknown(f.modulesUnknown), "Its program file did not answer.");
    EXPECT_EQ(starts(), 4U);
    // The two left unasked are asked now, and do not answer either; the
    // three known not to answer are not asked again.
    const Snapshot second = take(src);
    for (std::uint32_t pid = 10; pid < 15; ++pid) {
        EXPECT_EQ(second.process(pid)->note, silent) << pid;
    }
    EXPECT_EQ(starts(), 7U);
}
