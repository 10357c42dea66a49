// LinuxProcessSource::facts over fixture /proc trees: the unit, container and
// namespace id of one process, and the exact name, path, owner and modules.
#include "Messages.hpp"
#include "ProcFixture.hpp"

#include "os/IndexRunner.hpp"
#include "os/linux/LinuxProcessSource.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstddef>
#include <vector>

namespace {

using korv::os::ContainerRef;
using korv::os::FactsDepth;
using korv::os::FactsRead;
using korv::os::LinuxProcessSource;
using korv::os::ProcessFacts;
using korv::os::ServiceUnit;
using korv::test::ProcTree;

using korv::test::kKthread;
const std::string kId = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

std::string status(std::uint32_t uid, const std::string& nspid) {
    return "Name:\tx\nUmask:\t0022\nState:\tS (sleeping)\nPid:\t1\nUid:\t" + std::to_string(uid) +
           "\t" + std::to_string(uid) + "\t" + std::to_string(uid) + "\t" + std::to_string(uid) +
           "\nNSpid:\t" + nspid + "\nNSpgid:\t1\n";
}

TEST(ProcFacts, ContainerProcessWithItsIdInside) {
    ProcTree t;
    t.process(500, {.state = 'R', .startTime = 777});
    // Control bytes and invalid UTF-8 reach the facts unescaped.
    const std::string path = "/opt/a\nb\xff/server";
    t.exe(500, path);
    t.file(500, "cgroup", "0::/system.slice/docker-" + kId + ".scope\n");
    t.file(500, "status", status(1000, "500\t7"));
    LinuxProcessSource src(t.root());

    ProcessFacts f;
    ASSERT_EQ(src.facts({500, 777}, f), FactsRead::ok);
    EXPECT_EQ(f.origin.service, (ServiceUnit{"docker-" + kId + ".scope", std::nullopt}));
    EXPECT_EQ(f.origin.container, (ContainerRef{"docker", kId, false}));
    EXPECT_EQ(f.origin.namespaceId, 7U);
    EXPECT_EQ(f.state, 'R');
    EXPECT_EQ(f.uid, 1000U);
    EXPECT_EQ(f.name, path);
    EXPECT_EQ(f.programPath, path);
    EXPECT_FALSE(f.modules.has_value()); // not asked for

    // Who started it, alone: the same origin, nothing of the program.
    ProcessFacts alone;
    ASSERT_EQ(src.facts({500, 777}, alone, FactsDepth::originAlone), FactsRead::ok);
    EXPECT_EQ(alone.origin, f.origin);
    EXPECT_EQ(alone.state, 'R');
    EXPECT_EQ(alone.programPath, std::nullopt);
}

TEST(ProcFacts, TheSameIdInsideAndMissingFilesGiveNothing) {
    ProcTree t;
    t.process(600, {.comm = "worker", .startTime = 5});
    t.file(600, "cgroup", "0::/\n");
    t.file(600, "status", status(0, "600"));
    t.process(601, {.comm = "bare", .startTime = 6}); // no cgroup, no status
    LinuxProcessSource src(t.root());

    ProcessFacts f;
    ASSERT_EQ(src.facts({600, 5}, f), FactsRead::ok);
    EXPECT_EQ(f.origin, korv::os::ProcessOrigin{});
    EXPECT_EQ(f.uid, 0U);
    EXPECT_EQ(f.name, "~ worker");
    EXPECT_EQ(f.programPath, std::nullopt);
    ASSERT_EQ(src.facts({601, 6}, f), FactsRead::ok);
    EXPECT_EQ(f.origin, korv::os::ProcessOrigin{});
    EXPECT_EQ(f.uid, std::nullopt);
}

TEST(ProcFacts, AnotherProcessUnderTheIdCountsAsEnded) {
    ProcTree t;
    t.process(700, {.startTime = 900});
    t.file(700, "cgroup", "0::/system.slice/cron.service\n");
    LinuxProcessSource src(t.root());
    ProcessFacts f;
    f.name = "stale";
    EXPECT_EQ(src.facts({700, 899}, f), FactsRead::ended); // started at another time
    EXPECT_EQ(f.name, "");
    EXPECT_EQ(f.origin.service, std::nullopt);
    EXPECT_EQ(src.facts({701, 900}, f), FactsRead::ended); // no such directory
    t.stat(702, "garbage");
    EXPECT_EQ(src.facts({702, 0}, f), FactsRead::refused);
}

TEST(ProcFacts, ModulesOrTheReasonTheyAreUnknown) {
    const std::string program = korv::test::thisProgram();
    ASSERT_FALSE(program.empty());

    ProcTree t;
    t.process(40, {.startTime = 1});
    t.exe(40, program);
    t.process(41, {.comm = "kworker/0:1", .flags = kKthread, .startTime = 2});
    t.process(42, {.comm = "gone", .state = 'Z', .startTime = 3});
    t.process(43, {.startTime = 4});
    t.cmdline(43, std::string("/usr/bin/refused\0--flag\0", 24)); // exe refused, argv[0] known
    t.process(44, {.startTime = 5});
    t.exe(44, "/dev/null");
    LinuxProcessSource src(t.root());

    // The facts name the libraries exactly, not escaped for display.
    const std::vector<std::string> expected = korv::test::librariesOf(program);
    ASSERT_FALSE(expected.empty());

    ProcessFacts f;
    ASSERT_EQ(src.facts({40, 1}, f, FactsDepth::withModules), FactsRead::ok);
    EXPECT_EQ(f.modules, expected);
    const struct {
        std::uint32_t pid;
        std::uint64_t start;
        const char* name;
        bool hasPath;
        const char* why;
    } unknown[] = {
        {41, 2, "[kworker/0:1]", false, "A kernel thread runs no program file."},
        {42, 3, "~ gone <defunct>", false, "The process has exited."},
        {43, 4, "~ /usr/bin/refused", false, "The program file is not known."},
        {44, 5, "/dev/null", true, "The program file cannot be read."},
    };
    for (const auto& c : unknown) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(src.facts({c.pid, c.start}, f, FactsDepth::withModules), FactsRead::ok);
        EXPECT_EQ(f.name, c.name);
        EXPECT_EQ(f.programPath.has_value(), c.hasPath);
        EXPECT_EQ(f.modules, std::nullopt);
        EXPECT_EQ(korv::messages::modulesUnknown(f.modulesUnknown), c.why);
    }
}

// Read once per snapshot, however many processes ask: the file is read again
// only by the next snapshot.
TEST(ProcFacts, BootTimeFromTheRootsStatFileOncePerSnapshot) {
    ProcTree t;
    LinuxProcessSource src(t.root());
    std::vector<std::byte> buf(1 << 16);
    ASSERT_EQ(src.fillStatusBuffer(buf), korv::os::FillResult::ok);
    EXPECT_EQ(src.bootTime(), std::nullopt);
    t.rootFile("stat", "cpu  1 2 3 4\nintr " + std::string(200000, '0') +
                           "\nbtime 1766390000\nprocesses 9\n");
    EXPECT_EQ(src.bootTime(), std::nullopt);
    ASSERT_EQ(src.fillStatusBuffer(buf), korv::os::FillResult::ok);
    EXPECT_EQ(src.bootTime(), 1766390000);
}

} // namespace

// What a line tip shows beside the origin: the owner by name, the moment the
// process started, and its arguments escaped as display names are.
TEST(ProcFacts, OwnerStartAndCommandLineForTheTip) {
    ProcTree t;
    t.process(800, {.startTime = 100 * static_cast<unsigned long long>(::sysconf(_SC_CLK_TCK))});
    t.rootFile("stat", "cpu  1 2 3\nbtime 1798536505\nprocesses 9\n");
    t.file(800, "status", status(0, "800"));
    t.cmdline(800, std::string_view("/bin/tool\0-x\0two words\0line\nbreak\0", 34));
    t.process(801, {.startTime = 5});
    t.cmdline(801, std::string_view("", 0)); // a kernel thread has no arguments
    LinuxProcessSource src(t.root());

    ProcessFacts f;
    ASSERT_EQ(src.facts({800, 100 * static_cast<std::uint64_t>(::sysconf(_SC_CLK_TCK))}, f),
              FactsRead::ok);
    EXPECT_EQ(f.user, "root");
    EXPECT_EQ(f.startedAt, 1798536605);
    EXPECT_EQ(f.commandLine, "/bin/tool -x two words line\\012break");
    EXPECT_FALSE(f.commandLineCut);

    ASSERT_EQ(src.facts({801, 5}, f), FactsRead::ok);
    EXPECT_EQ(f.commandLine, "");
    EXPECT_EQ(f.startedAt, 1798536505);
}

// korvelin-snapshot --details asks for the facts of every process on several
// threads at once: each answer is the one a single thread gets, and the boot
// time and the users' names are read once for all of them.
TEST(ProcFacts, ManyThreadsAskAtOnce) {
    ProcTree t;
    const auto ticks = static_cast<unsigned long long>(::sysconf(_SC_CLK_TCK));
    t.rootFile("stat", "cpu  1 2 3\nbtime 1798536505\nprocesses 9\n");
    constexpr std::uint32_t kFirst = 900, kCount = 64;
    for (std::uint32_t pid = kFirst; pid < kFirst + kCount; ++pid) {
        t.process(pid, {.startTime = pid * ticks});
        t.file(pid, "status", status(pid % 2, std::to_string(pid)));
        t.cmdline(pid, "/bin/tool\0" + std::to_string(pid));
    }
    LinuxProcessSource src(t.root());
    std::vector<ProcessFacts> one(kCount), many(kCount);
    for (std::uint32_t i = 0; i < kCount; ++i) {
        ASSERT_EQ(src.facts({kFirst + i, (kFirst + i) * ticks}, one[i]), FactsRead::ok);
    }
    std::vector<FactsRead> reads(kCount, FactsRead::refused);
    korv::os::forEachIndex(kCount, 4, [&](unsigned, std::size_t i) {
        const auto pid = static_cast<std::uint32_t>(kFirst + i);
        reads[i] = src.facts({pid, pid * ticks}, many[i]);
    });
    for (std::uint32_t i = 0; i < kCount; ++i) {
        SCOPED_TRACE(kFirst + i);
        EXPECT_EQ(reads[i], FactsRead::ok);
        EXPECT_EQ(many[i].user, one[i].user);
        EXPECT_EQ(many[i].startedAt, static_cast<std::int64_t>(1798536505 + kFirst + i));
        EXPECT_EQ(many[i].commandLine, one[i].commandLine);
        EXPECT_EQ(many[i].name, one[i].name);
    }
}
