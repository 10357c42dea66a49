// What a process costs: the share of one CPU between two snapshots of the
// same process, and the words and units the views show the figures in.
#include "ProcessFigures.hpp"
#include "ProcessInfo.hpp"

#include "os/StatusBuffer.hpp"
#include "os/fake/FakeProcessSource.hpp"
#include "os/linux/LinuxProcessSource.hpp"

#include "../os_linux/ProcFixture.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace sb = korv::os::sb;
using korv::os::FakeProcessSource;

constexpr std::uint64_t kSecond = 1'000'000'000; // kPtrTakenAt is in nanoseconds
constexpr std::uint64_t kAllUnknown =
    sb::kFlagCpuUnknown | sb::kFlagResidentUnknown | sb::kFlagPrivateUnknown;

TEST(CpuShareBetween, IsCpuTimeOverTheInterval) {
    const struct {
        const char* what;
        std::uint64_t before, after;
        double seconds;
        long hz;
        std::optional<double> share;
    } cases[] = {
        {"one CPU all the time", 100, 300, 2.0, 100, 1.0},
        {"97 % over 2 s", 1000, 1194, 2.0, 100, 0.97},
        {"idle", 5, 5, 2.0, 100, 0.0},
        {"four CPUs", 0, 400, 1.0, 100, 4.0},
        {"another clock rate", 0, 250, 1.0, 1000, 0.25},
        {"time went back: not the same process", 300, 100, 2.0, 100, std::nullopt},
        {"no interval", 100, 200, 0.0, 100, std::nullopt},
        {"no clock rate", 100, 200, 1.0, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<double> got = CpuShareBetween(c.before, c.after, c.seconds, c.hz);
        ASSERT_EQ(got.has_value(), c.share.has_value());
        if (got) {
            EXPECT_DOUBLE_EQ(*got, *c.share);
        }
    }
}

TEST(FigureTexts, UnitsAPersonReads) {
    const struct {
        std::uint64_t bytes;
        const char* text;
    } sizes[] = {
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1.0 KiB"},
        {10180, "9.9 KiB"},
        {10189, "10 KiB"}, // 9.95 KiB: shown as it rounds
        {10200, "10 KiB"},
        {1048575, "1.0 MiB"}, // 1023.999 KiB rounds up to the next unit
        {300ULL << 20, "300 MiB"},
        {1288490189, "1.2 GiB"},
        {UINT64_MAX, "16 EiB"},
    };
    for (const auto& c : sizes) {
        EXPECT_EQ(ByteSizeText(c.bytes), c.text) << c.bytes;
    }
    const struct {
        std::uint64_t ticks;
        long hz;
        const char* text;
    } times[] = {
        {0, 100, "0.00 s"},        {12, 100, "0.12 s"},       {5999, 100, "59.99 s"},
        {6000, 100, "1 min 00 s"}, {8340, 100, "1 min 23 s"}, {754000, 100, "2 h 05 min"},
        {2500, 1000, "2.50 s"},    {100, 0, "unknown"},
    };
    for (const auto& c : times) {
        EXPECT_EQ(CpuTimeText(c.ticks, c.hz), c.text) << c.ticks;
    }
    EXPECT_EQ(CpuShareText(0.97, 2.0), "97 % of one CPU over the last 2.0 s");
    EXPECT_EQ(CpuShareText(0.005, 2.0), "0.5 % of one CPU over the last 2.0 s");
    EXPECT_EQ(CpuShareText(0.0, 1.04), "0 % of one CPU over the last 1.0 s");
    EXPECT_EQ(CpuShareText(3.5, 0.96), "350 % of one CPU over the last 1.0 s");
}

FakeProcessSource::Process process(std::uint32_t pid, std::uint64_t start, std::uint64_t cpu,
                                   std::uint16_t flags = 0) {
    FakeProcessSource::Process p;
    p.pid = pid;
    p.module = "/usr/bin/p" + std::to_string(pid);
    p.priority = 120;
    p.threads = {{1, pid, 120}};
    p.startTime = start;
    p.flags = flags;
    p.cpuTime = cpu;
    p.residentBytes = 8ULL << 20;
    p.privateBytes = 3ULL << 20;
    return p;
}

int indexOf(const PI_Object& table, std::uint32_t pid) {
    for (int i = 0; i < table.GetNumber(); ++i) {
        if (table.ProcId(i) == pid) {
            return i;
        }
    }
    return -1;
}

// A share is only ever the same process's: same id and start time in both
// snapshots. Before that it is unknown, never 0.
TEST(TableShares, BetweenTheLastTwoSnapshotsOfTheSameProcess) {
    FakeProcessSource src;
    src.addProcess(process(1, 1, 50));
    src.addProcess(process(200, 10, 1000));                   // busy: 194 ticks in 2 s
    src.addProcess(process(300, 20, 40));                     // idle
    src.addProcess(process(400, 30, 70));                     // ends and its id is given again
    src.addProcess(process(500, 40, 0, sb::kFlagCpuUnknown)); // cannot be read
    src.setTakenAt(5 * kSecond);
    PI_Object table(src);
    table.Refresh();
    EXPECT_FALSE(table.ShareInterval());
    for (int i = 0; i < table.GetNumber(); ++i) {
        EXPECT_FALSE(table.CpuShare(i)) << table.ProcId(i);
    }
    EXPECT_EQ(ProcFigureLines(table, indexOf(table, 200))[1],
              "CPU share : unknown: it is measured between two refreshes");

    src.clear();
    src.addProcess(process(1, 1, 50));
    src.addProcess(process(200, 10, 1194));
    src.addProcess(process(300, 20, 40));
    src.addProcess(process(400, 90, 75)); // a later process given id 400
    src.addProcess(process(500, 40, 0, sb::kFlagCpuUnknown));
    src.addProcess(process(600, 95, 30)); // new since the last snapshot
    src.setTakenAt(7 * kSecond);
    table.Refresh();
    ASSERT_TRUE(table.ShareInterval());
    EXPECT_DOUBLE_EQ(*table.ShareInterval(), 2.0);
    const auto share = [&](std::uint32_t pid) { return table.CpuShare(indexOf(table, pid)); };
    ASSERT_TRUE(share(200));
    EXPECT_NEAR(*share(200), 0.97, 1e-6);
    ASSERT_TRUE(share(300));
    EXPECT_EQ(*share(300), 0.0);
    EXPECT_FALSE(share(400));
    EXPECT_FALSE(share(500));
    EXPECT_FALSE(share(600));
    EXPECT_EQ(ProcFigureLines(table, indexOf(table, 200)),
              (std::vector<std::string>{"CPU time : 11.94 s",
                                        "CPU share : 97 % of one CPU over the last 2.0 s",
                                        "Resident memory : 8.0 MiB", "Private memory : 3.0 MiB"}));

    // A failed snapshot is no snapshot: the next one starts afresh.
    src.failWith("gone");
    table.Refresh();
    src.failWith("");
    src.setTakenAt(9 * kSecond);
    table.Refresh();
    EXPECT_FALSE(table.ShareInterval());
    EXPECT_FALSE(share(200));
}

TEST(TableShares, ANewSourceStartsAfresh) {
    FakeProcessSource a;
    a.addProcess(process(200, 10, 1000));
    a.setTakenAt(1 * kSecond);
    FakeProcessSource b;
    b.addProcess(process(200, 10, 1100));
    b.setTakenAt(2 * kSecond);
    PI_Object table(a);
    table.Refresh();
    table.SetSource(b);
    table.Refresh();
    EXPECT_FALSE(table.ShareInterval());
    EXPECT_FALSE(table.CpuShare(0));
}

// Where the source does not say when it read, the table's own clock gives
// the interval.
TEST(TableShares, TheTablesClockWhereTheSourceSaysNothing) {
    FakeProcessSource src;
    src.addProcess(process(200, 10, 1000));
    PI_Object table(src);
    table.Refresh();
    table.Refresh();
    ASSERT_TRUE(table.ShareInterval());
    EXPECT_GT(*table.ShareInterval(), 0.0);
    ASSERT_TRUE(table.CpuShare(0));
    EXPECT_EQ(*table.CpuShare(0), 0.0);
}

TEST(TableFigures, UnknownSaysUnknown) {
    FakeProcessSource src;
    src.addProcess(process(77, 10, 0, kAllUnknown));
    PI_Object table(src);
    table.Refresh();
    ASSERT_EQ(table.GetNumber(), 1);
    EXPECT_FALSE(table.CpuTime(0));
    EXPECT_FALSE(table.ResidentBytes(0));
    EXPECT_FALSE(table.PrivateBytes(0));
    EXPECT_EQ(ProcFigureLines(table, 0),
              (std::vector<std::string>{"CPU time : unknown", "CPU share : unknown",
                                        "Resident memory : unknown", "Private memory : unknown"}));
}

// A fixture /proc read twice: statm is read again when the process has run
// or its resident size (stat 24) changed, and its reading stands while it
// has not; a process given the same id later is read afresh.
TEST(LinuxFigures, StatmIsReadAgainWhenTheProcessRanOrItsResidentSizeChanged) {
    korv::test::ProcTree proc;
    korv::test::StatValues sv;
    sv.startTime = 40;
    proc.process(70, sv);
    proc.file(70, "statm", "2500 1043 850 214 0 376 0\n");
    korv::os::LinuxProcessSource src(proc.root());
    PI_Object table(src);
    const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    const auto figures = [&] {
        table.Refresh();
        EXPECT_EQ(table.GetNumber(), 1);
        return std::vector<std::optional<std::uint64_t>>{table.CpuTime(0), table.ResidentBytes(0),
                                                         table.PrivateBytes(0)};
    };
    using F = std::vector<std::optional<std::uint64_t>>;
    EXPECT_EQ(figures(), (F{12, 1043 * page, 193 * page}));

    // Nothing ran: the reading stands (a fixture's statm may change alone;
    // a live one cannot).
    proc.file(70, "statm", "2500 1100 850 214 0 376 0\n");
    EXPECT_EQ(figures(), (F{12, 1043 * page, 193 * page}));
    // It ran: read again.
    sv.userTime = 9;
    proc.process(70, sv);
    EXPECT_EQ(figures(), (F{16, 1100 * page, 250 * page}));
    // Its resident size changed without running (pages reclaimed): read again.
    proc.file(70, "statm", "2500 900 700 214 0 376 0\n");
    sv.rss = 900;
    proc.process(70, sv);
    EXPECT_EQ(figures(), (F{16, 900 * page, 200 * page}));
    // Another process with the same id and the same times: read afresh.
    proc.file(70, "statm", "2500 300 100 214 0 376 0\n");
    sv.startTime = 41;
    proc.process(70, sv);
    EXPECT_EQ(figures(), (F{16, 300 * page, 200 * page}));
    // statm gone: resident from stat (24), the private part unknown.
    std::filesystem::remove(proc.dir(70) / "statm");
    sv.userTime = 10;
    proc.process(70, sv);
    EXPECT_EQ(figures(), (F{17, 900 * page, std::nullopt}));
}

} // namespace
