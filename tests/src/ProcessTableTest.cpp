#include "ProcessDetails.hpp"
#include "ProcessInfo.hpp"

#include "os/StatusBuffer.hpp"
#include "os/fake/FakeProcessSource.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

using korv::os::FakeProcessSource;
namespace sb = korv::os::sb;

namespace {

struct P {
    std::uint32_t pid;
    std::uint32_t parent;
    const char* name;
};

std::vector<std::string> namesOf(const PI_Object& t) {
    std::vector<std::string> out;
    for (int i = 0; i < t.GetNumber(); ++i) {
        out.emplace_back(t.ProcName(i));
    }
    return out;
}

struct TreeCase {
    const char* what;
    std::vector<P> chain;
    std::vector<std::string> expected;
};

class TreeOrder : public ::testing::TestWithParam<TreeCase> {};

TEST_P(TreeOrder, ListsProcessesInTreeOrderWithTwoBlanksPerLevel) {
    FakeProcessSource src;
    for (const P& p : GetParam().chain) {
        src.addProcess(p.pid, p.parent, p.name);
    }
    PI_Object table(src);
    table.Refresh();
    EXPECT_EQ(namesOf(table), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TreeOrder,
    ::testing::Values(
        TreeCase{"empty snapshot", {}, {}},
        TreeCase{"parents, children and an orphan",
                 {{1, 0, "A"}, {2, 1, "B"}, {3, 0, "C"}, {4, 2, "D"}, {5, 9, "E"}, {6, 5, "F"}},
                 {"A", "  B", "    D", "C", "E", "  F"}},
        // F's parent E comes later in the chain: the second pass lists F at the
        // top level, then once more under E.
        TreeCase{"child before its orphaned parent", {{6, 5, "F"}, {5, 9, "E"}}, {"F", "E", "  F"}},
        // After its own turn a record counts as not listed again, so a parent
        // found later lists it (and its child) once more.
        TreeCase{"orphan chain resolved late",
                 {{5, 9, "E"}, {6, 5, "F"}, {9, 100, "G"}},
                 {"E", "  F", "G", "  E", "    F"}},
        TreeCase{"two processes that are each other's parent",
                 {{7, 8, "X"}, {8, 7, "Y"}},
                 {"X", "  Y", "    X"}},
        TreeCase{"a process that is its own parent", {{4, 4, "S"}}, {"S", "  S"}},
        // Id 0 is nobody's parent: descending into it would list the top
        // level below itself for ever.
        TreeCase{"a record with id 0",
                 {{0, 0, "Z"}, {3, 0, "T"}, {5, 7, "U"}, {0, 5, "V"}},
                 {"Z", "T", "U", "  V"}},
        // Ids past 65,535 must never merge with small ids.
        TreeCase{"32-bit ids",
                 {{100000, 0, "P"}, {11, 100000, "C"}, {34464, 0, "Q"}},
                 {"P", "  C", "Q"}}),
    [](const auto& testInfo) {
        std::string n = testInfo.param.what;
        for (char& c : n) {
            if (!std::isalnum(static_cast<unsigned char>(c))) {
                c = '_';
            }
        }
        return n;
    });

// Every entry hangs under the nearest entry above it that is one level less
// indented, and that entry is its parent; every process is listed once.
TEST(ProcessTable, RandomForestsKeepTheParentInvariant) {
    std::mt19937 rng(12345);
    for (int round = 0; round < 20; ++round) {
        FakeProcessSource src;
        const int n = 1 + static_cast<int>(rng() % 400);
        for (int i = 0; i < n; ++i) {
            // Parents always precede children in the chain, as start times make it.
            const std::uint32_t pid = 70000 + static_cast<std::uint32_t>(i) * 3;
            const std::uint32_t parent =
                (i == 0 || rng() % 5 == 0) ? 0 : 70000 + static_cast<std::uint32_t>(rng() % i) * 3;
            src.addProcess(pid, parent, "p" + std::to_string(pid));
        }
        PI_Object table(src);
        table.Refresh();
        ASSERT_EQ(table.GetNumber(), n);
        std::vector<std::uint32_t> pathByDepth;
        std::vector<bool> seen(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
            const std::string name = table.ProcName(i);
            const std::size_t blanks = name.find_first_not_of(' ');
            ASSERT_EQ(blanks % 2, 0u);
            const std::size_t depth = blanks / 2;
            ASSERT_LE(depth, pathByDepth.size());
            pathByDepth.resize(depth);
            const std::uint32_t expectedParent = depth == 0 ? 0 : pathByDepth.back();
            EXPECT_EQ(table.ProcParId(i), expectedParent) << "entry " << i;
            pathByDepth.push_back(table.ProcId(i));
            const std::size_t k = (table.ProcId(i) - 70000) / 3;
            EXPECT_FALSE(seen[k]);
            seen[k] = true;
        }
    }
}

TEST(ProcessTable, DeepChainIsWalkedWithoutRecursionAndNamesStayWhole) {
    constexpr std::uint32_t kDepth = 20000;
    FakeProcessSource src;
    for (std::uint32_t i = 1; i <= kDepth; ++i) {
        src.addProcess(i, i - 1, "/usr/bin/sh");
    }
    src.addModule("/usr/bin/sh", {"/lib/libc.so.6"});
    PI_Object table(src);
    table.Refresh();
    ASSERT_EQ(table.GetNumber(), static_cast<int>(kDepth));
    for (int i = 0; i < table.GetNumber(); ++i) {
        ASSERT_EQ(table.ProcId(i), static_cast<std::uint32_t>(i + 1));
        ASSERT_EQ(table.ProcIndent(i), static_cast<std::uint32_t>(2 * i));
        ASSERT_EQ(table.ProcPath(i), "/usr/bin/sh");
    }
    EXPECT_STREQ(table.ProcName(2), "    /usr/bin/sh");
    // Past depth 127 a name of 255 characters would be blanks alone.
    for (int i : {127, 128, 5000, static_cast<int>(kDepth) - 1}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(std::string(table.ProcName(i)),
                  std::string(2 * static_cast<std::size_t>(i), ' ') + "/usr/bin/sh");
        // So the module record is found at any depth.
        ASSERT_EQ(table.ModuleNumber(i), 1);
        EXPECT_STREQ(table.ModuleName(i, 0), "/lib/libc.so.6");
    }
    // A name asked for twice is the same text, and stays while others are built.
    const char* deep = table.ProcName(static_cast<int>(kDepth) - 1);
    for (int i = 0; i < 1000; ++i) {
        table.ProcName(i);
    }
    EXPECT_EQ(table.ProcName(static_cast<int>(kDepth) - 1), deep);
    EXPECT_EQ(std::strlen(deep), 2 * (kDepth - 1) + 11);
}

TEST(ProcessTable, ManyProcessesGrowTheBufferAndTheTableWithoutDroppingAny) {
    constexpr std::uint32_t kCount = 30000;
    FakeProcessSource src;
    for (std::uint32_t i = 1; i <= kCount; ++i) {
        src.addProcess(i, i > 1 ? 1 : 0, "/bin/p");
    }
    PI_Object table(src);
    table.Refresh();
    ASSERT_EQ(table.GetNumber(), static_cast<int>(kCount));
    EXPECT_EQ(table.ProcName(0), std::string("/bin/p"));
    EXPECT_EQ(table.ProcName(kCount - 1), std::string("  /bin/p"));
    // The source was offered the whole buffer, doubled each time it was too small.
    ASSERT_GE(src.offeredSizes.size(), 2u);
    EXPECT_EQ(src.offeredSizes.front(), 65536u);
    for (std::size_t i = 1; i < src.offeredSizes.size(); ++i) {
        EXPECT_EQ(src.offeredSizes[i], 2 * src.offeredSizes[i - 1]);
    }
    // Once grown, the next refresh fits at the first try.
    src.offeredSizes.clear();
    table.Refresh();
    EXPECT_EQ(src.offeredSizes.size(), 1u);
    EXPECT_EQ(table.GetNumber(), static_cast<int>(kCount));
}

TEST(ProcessTable, FailedSnapshotGivesAnEmptyTableAndAMessage) {
    FakeProcessSource src;
    src.addProcess(1, 0, "/sbin/init");
    PI_Object table(src);
    table.Refresh();
    ASSERT_EQ(table.GetNumber(), 1);
    src.failWith("Cannot read /nowhere: No such file or directory");
    table.Refresh();
    EXPECT_EQ(table.GetNumber(), 0);
    EXPECT_EQ(table.LastError(), "Cannot read /nowhere: No such file or directory");
}

TEST(ProcessTable, FailedPriorityQueryRecordsZeroNotThePreviousValue) {
    FakeProcessSource src;
    FakeProcessSource::Process a{1, 0, "/a", std::uint16_t{97}, {{1, 1, 97}}, 0};
    FakeProcessSource::Process b{2, 1, "/b", std::nullopt, {{1, 2, 0}}, 0};
    src.addProcess(a);
    src.addProcess(b);
    PI_Object table(src);
    table.Refresh();
    ASSERT_EQ(table.GetNumber(), 2);
    EXPECT_EQ(table.ProcPrty(0), 97);
    EXPECT_EQ(table.ProcPrty(1), 0);
}

TEST(ProcessTable, LongPathsStayWholeAndFindTheirModules) {
    // 2,000 two-byte characters, and a library path as long, four blanks deep.
    std::string longName = "/";
    std::string longLib = "/lib/";
    for (int i = 0; i < 2000; ++i) {
        longName += "\xC3\xA9"; // é
        longLib += "l";
    }
    FakeProcessSource src;
    src.addProcess(1, 0, "/x");
    src.addProcess(2, 1, "/y");
    src.addProcess(3, 2, longName);
    src.addModule(longName, {longLib});
    PI_Object table(src);
    table.Refresh();
    EXPECT_EQ(table.ProcName(2), "    " + longName);
    ASSERT_EQ(table.ModuleNumber(2), 1);
    EXPECT_EQ(table.ModuleName(2, 0), longLib);
    const std::vector<std::string> lines = ProcDetailLines(table, 2);
    EXPECT_EQ(lines[1], "  " + longName);
    EXPECT_EQ(lines[4], "Parent Process :   /y, ID : 2");
    EXPECT_EQ(lines[lines.size() - 2], "  " + longLib);
}

TEST(ProcessTable, TypeWordZeroInAFreshBufferMeansAlreadyListed) {
    FakeProcessSource layout;
    layout.addProcess(1, 0, "/a");
    layout.addProcess(2, 0, "/b");
    std::vector<std::byte> bytes(4096);
    ASSERT_EQ(layout.fillStatusBuffer(bytes), korv::os::FillResult::ok);
    // Mark the second record (behind the first and its one thread) as listed.
    const std::uint32_t second =
        sb::kPointerRecordSize + sb::kProcessRecordSize + sb::kThreadRecordSize;
    ASSERT_EQ(sb::load32(bytes, second + sb::kProcId), 2u);
    sb::store32(bytes, second + sb::kProcType, sb::kTypeListed);
    layout.setRawBuffer(bytes);
    PI_Object table(layout);
    table.Refresh();
    EXPECT_EQ(namesOf(table), (std::vector<std::string>{"/a"}));
}

TEST(ProcessTable, NextRecordFollowsTheLastThreadRecord) {
    FakeProcessSource src;
    FakeProcessSource::Process none{10, 0, "/none", std::uint16_t{120}, {}, 0};
    FakeProcessSource::Process three{
        11, 0, "/three", std::uint16_t{120}, {{1, 11, 120}, {2, 12, 100}, {3, 13, 139}}, 0};
    src.addProcess(none);
    src.addProcess(three);
    src.addProcess(12, 0, "/last");
    PI_Object table(src);
    table.Refresh();
    EXPECT_EQ(namesOf(table), (std::vector<std::string>{"/none", "/three", "/last"}));
    EXPECT_EQ(table.ThreadCount(0), 0u);
    EXPECT_EQ(table.ThreadCount(1), 3u);
}

TEST(ProcessTable, ThreadInfoOutOfRangeDescribesTheFirstThread) {
    FakeProcessSource src;
    FakeProcessSource::Process p{
        300000, 0, "/t", std::uint16_t{120}, {{1, 300000, 120}, {2, 300001, 100}, {3, 300002, 139}},
        0};
    src.addProcess(p);
    PI_Object table(src);
    table.Refresh();
    const std::string first = "  ThreadId : 1, ThreadSysId : 300000, Prty 120";
    const struct {
        int thread;
        std::string text;
    } cases[] = {
        {0, first},
        {1, "  ThreadId : 2, ThreadSysId : 300001, Prty 100"},
        {2, "  ThreadId : 3, ThreadSysId : 300002, Prty 139"},
        {3, first},
        {-1, first},
        {1000, first},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(table.ThreadInfo(0, c.thread), c.text) << "thread " << c.thread;
    }
}

TEST(ProcessTable, ModulesAreFoundByTheNameWithoutIndentation) {
    FakeProcessSource src;
    src.addProcess(1, 0, "/sbin/init");
    src.addProcess(2, 1, "/bin/bash");
    src.addProcess(3, 2, "/usr/bin/edit");
    src.addProcess(4, 0, "/opt/unknown");
    src.addModule("/usr/bin/edit", {"/lib/libc.so.6", "/lib/libm.so.6"});
    src.addModule("/bin/bash", {});
    PI_Object table(src);
    table.Refresh();
    ASSERT_STREQ(table.ProcName(2), "    /usr/bin/edit");
    ASSERT_EQ(table.ModuleNumber(2), 2);
    EXPECT_STREQ(table.ModuleName(2, 0), "/lib/libc.so.6");
    EXPECT_STREQ(table.ModuleName(2, 1), "/lib/libm.so.6");
    EXPECT_EQ(table.ModuleNumber(1), 0); // a record with no handles
    EXPECT_NE(table.ModuleName(1, 0), nullptr);
    EXPECT_EQ(table.ModuleNumber(3), 0); // no record carries the name
    EXPECT_EQ(table.ModuleName(3, 0), nullptr);
}

TEST(ProcessTable, EmptyModuleChainMatchesNothing) {
    FakeProcessSource src;
    src.addProcess(1, 0, "/sbin/init");
    PI_Object table(src);
    table.Refresh();
    EXPECT_EQ(table.ModuleNumber(0), 0);
    EXPECT_EQ(table.ModuleName(0, 0), nullptr);
}

TEST(ProcessTable, MyKillProcessPassesTheIdAndTheResultThrough) {
    FakeProcessSource src;
    korv::os::ProcessSource& before = PI_Info.Source();
    PI_Info.SetSource(src);
    src.setKillResult(korv::os::killIdReused);
    EXPECT_EQ(MyKillProcess(4194304ul), korv::os::killIdReused);
    // An id the table does not list goes with a start time no process has.
    EXPECT_EQ(src.kills, (std::vector{korv::os::ProcessKey::unseen(4194304)}));
    PI_Info.SetSource(before);
}

// The id and start time go to the source as the table recorded them, and an
// id that does not fit 32 bits never reaches it (narrowed it would name
// another process).
TEST(ProcessTable, MyKillProcessTakesTheStartTimeFromTheTable) {
    FakeProcessSource src;
    FakeProcessSource::Process p;
    p.pid = 500;
    p.module = "/usr/bin/p";
    p.startTime = 4242;
    src.addProcess(p);
    korv::os::ProcessSource& before = PI_Info.Source();
    PI_Info.SetSource(src);
    PI_Info.Refresh();
    EXPECT_EQ(MyKillProcess(500ul), korv::os::killSuccess);
    EXPECT_EQ(MyKillProcess(4294967296ul + 500, korv::os::EndSignal::atOnce),
              korv::os::killInvalidId);
    EXPECT_EQ(src.kills, (std::vector<korv::os::ProcessKey>{{500, 4242}}));
    PI_Info.SetSource(before);
    PI_Info.Refresh();
}

} // namespace
