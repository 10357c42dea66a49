// The scan spread over threads gives the snapshot and the table a scan on one
// thread gives, over a fixture /proc that holds every kind of process the
// source tells apart.
#include "ScanCompare.hpp"

#include "../common/Threads.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using korv::os::LinuxProcessSource;
using korv::test::ProcTree;
using korv::test::StatValues;

constexpr std::uint32_t kKthread = 0x00208040; // PF_KTHREAD | PF_NOFREEZE | PF_FORKNOEXEC

std::string selfExe() {
    char buf[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

// A fixture /proc of `count` processes. Program names repeat (a few real ELF
// files, some under two names), so most processes find their name already
// claimed; the other names are one per process, so that handles depend on
// the order names are met in.
struct Fixture {
    ProcTree tree;
    std::vector<std::string> programs;

    explicit Fixture(std::uint32_t count) {
        for (const char* p : {"/bin/sh", "/bin/ls", "/bin/cat", "/usr/bin/env", "/bin/sleep"}) {
            if (std::filesystem::is_regular_file(p)) {
                programs.emplace_back(p);
            }
        }
        programs.push_back(selfExe());
        // The same file under another name: a record of its own, looked at once.
        tree.mkdir("bin");
        const std::string alias = tree.root() + "/bin/alias-of-self";
        std::filesystem::create_symlink(selfExe(), alias);
        programs.push_back(alias);
        // A name whose file is no regular file: looked at, found wanting.
        tree.mkdir("not-a-file");
        programs.push_back(tree.root() + "/not-a-file");

        std::uint64_t seed = 12345;
        const auto next = [&seed] {
            seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
            return static_cast<std::uint32_t>(seed >> 33);
        };
        for (std::uint32_t i = 1; i <= count; ++i) {
            const std::uint32_t pid = 100 + 3 * i;
            StatValues st;
            // Parents among the earlier processes, or one that is not there.
            st.ppid = i == 1 ? 0 : (next() % 8 == 0 ? 99999 : 100 + 3 * (1 + next() % (i - 1)));
            // Start times with ties, so that the id decides some of the order.
            st.startTime = 1000 + i / 3;
            st.priority = static_cast<long>(next() % 40);
            st.comm = "c" + std::to_string(i);
            switch (i % 10) {
            case 0: // a kernel thread
                st.flags = kKthread;
                tree.process(pid, st);
                break;
            case 1: // a zombie
                st.state = 'Z';
                tree.process(pid, st);
                break;
            case 2: // several threads, listed from task/
                st.numThreads = 3;
                tree.process(pid, st);
                tree.exe(pid, programs[next() % programs.size()]);
                for (std::uint32_t t = 0; t < 3; ++t) {
                    StatValues ts = st;
                    ts.priority = static_cast<long>(t * 7);
                    tree.thread(pid, pid + (t == 0 ? 0 : 100000 + t), ts);
                }
                break;
            case 3: // no exe link: the name it chose, marked
                tree.process(pid, st);
                tree.cmdline(pid, i % 20 == 3 ? std::string("/usr/sbin/d\0-x\0", 15)
                                              : std::string("rel\0", 4));
                break;
            case 4: // a damaged stat: left out
                tree.stat(pid, "garbage\n");
                break;
            case 5: // a stat of another process: left out
                tree.stat(pid, korv::test::statLine(pid + 1, st));
                break;
            case 6: // a name with bytes that are escaped
                st.comm = "a\nb\x1b" + std::to_string(i);
                tree.process(pid, st);
                break;
            default: // a program file
                tree.process(pid, st);
                tree.exe(pid, programs[next() % programs.size()]);
                break;
            }
        }
    }
};

TEST(ParallelScan, ManyThreadsGiveTheSnapshotAndTableOfOne) {
    Fixture f(3000);
    LinuxProcessSource one(f.tree.root());
    one.setScanThreads(1);
    const korv::test::Snapshot expected = korv::test::takeSnapshot(one);
    ASSERT_EQ(one.lastScanThreads(), 1U);
    const auto expectedTable = korv::test::tableLines(one);
    // Sanity of the fixture itself: every kind is there.
    ASSERT_EQ(expected.processes.size(), 2400U);
    ASSERT_GT(expected.modules.size(), 8U);

    // The same source object across thread counts, so that buffers kept from
    // one scan to the next cannot leak into the next.
    LinuxProcessSource many(f.tree.root());
    many.setScanThreads(2);
    korv::test::takeSnapshot(many); // a sanitizer may start a thread of its own once
    const std::size_t threadsBefore = korv::test::threadCount();
    for (const unsigned threads : {8U, 3U, 2U, 1U, 8U}) {
        SCOPED_TRACE(testing::Message() << threads << " threads");
        many.setScanThreads(threads);
        const korv::test::Snapshot seen = korv::test::takeSnapshot(many);
        ASSERT_EQ(many.lastScanThreads(), threads);
        // None of the scan's threads is left running, or waiting, afterwards.
        EXPECT_EQ(korv::test::threadCount(), threadsBefore);
        korv::test::expectSameSnapshot(expected, seen);
        korv::test::expectSameTable(expectedTable, korv::test::tableLines(many));
    }
}

TEST(ParallelScan, EachProgramFileIsLookedAtOncePerSnapshot) {
    Fixture f(3000);
    LinuxProcessSource src(f.tree.root());
    src.setScanThreads(8);
    const korv::test::Snapshot s = korv::test::takeSnapshot(src);
    std::set<std::string> names;
    for (const korv::test::SeenProcess& p : s.processes) {
        if (!p.name.empty() && p.name.front() == '/') {
            names.insert(p.name);
        }
    }
    ASSERT_EQ(names.size(), f.programs.size());
    // One look per file, known by device and inode: the alias is not looked
    // at again.
    std::set<std::pair<dev_t, ino_t>> files;
    for (const std::string& name : names) {
        struct ::stat st {};
        ASSERT_EQ(::stat(name.c_str(), &st), 0) << name;
        files.insert({st.st_dev, st.st_ino});
    }
    ASSERT_LT(files.size(), names.size());
    EXPECT_EQ(src.programLooks(), files.size());
    // Every name that is a real program got its libraries: the test program
    // and its alias name libc.
    for (const std::string& p : {selfExe(), f.tree.root() + "/bin/alias-of-self"}) {
        const korv::test::SeenModule* m = s.module(p);
        ASSERT_NE(m, nullptr) << p;
        bool libc = false;
        for (const std::string& lib : m->libraries) {
            libc = libc || lib.find("libc.so") != std::string::npos;
        }
        EXPECT_TRUE(libc) << p;
    }
}

TEST(ParallelScan, FewProcessesAreReadOnTheCallingThread) {
    const struct {
        std::uint32_t processes;
        unsigned asked;
        unsigned used;
    } rows[] = {{0, 8, 1},    {10, 8, 1},   {64, 8, 1},    {65, 8, 2},
                {1000, 8, 8}, {1000, 1, 1}, {1000, 300, 8}};
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << r.processes << " processes, " << r.asked << " asked");
        ProcTree t;
        for (std::uint32_t i = 1; i <= r.processes; ++i) {
            t.process(i, StatValues{.ppid = 0});
        }
        LinuxProcessSource src(t.root());
        src.setScanThreads(r.asked);
        EXPECT_EQ(korv::test::takeSnapshot(src).processes.size(), r.processes);
        EXPECT_EQ(src.lastScanThreads(), r.used);
    }
}

} // namespace
