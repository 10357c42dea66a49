// Comparing what a scan on one thread and a scan on several threads make of
// the same /proc: the snapshot record by record (ids, handles, names, thread
// records, module records in their order) and the table line by line.
#pragma once

#include "ProcessDetails.hpp"
#include "ProcessInfo.hpp"

#include "../os_linux/ProcFixture.hpp"

#include "os/linux/LinuxProcessSource.hpp"
#include "os/linux/ProbeClient.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <unistd.h>
#include <vector>

namespace korv::test {

inline Snapshot takeSnapshot(os::LinuxProcessSource& src) {
    os::FillResult r{};
    const std::vector<std::byte> buf = fill(src, r);
    EXPECT_EQ(r, os::FillResult::ok);
    return readSnapshot(buf, src);
}

// Every entry of the table: its id, its display name and all its detail lines.
struct TableEntry {
    std::uint32_t pid = 0;
    std::vector<std::string> lines;
};

inline std::vector<TableEntry> tableLines(os::LinuxProcessSource& src) {
    PI_Object table(src);
    table.Refresh();
    EXPECT_EQ(table.LastError(), "");
    std::vector<TableEntry> entries;
    for (int i = 0; i < table.GetNumber(); ++i) {
        TableEntry e{table.ProcId(i), ProcDetailLines(table, i)};
        e.lines.insert(e.lines.begin(), table.ProcName(i));
        entries.push_back(std::move(e));
    }
    return entries;
}

// The snapshot without the sources' own helpers (korvelin-probe, children of
// this process): a source starts one per worker of its scan when that worker
// first asks, so how many run differs from scan to scan.
inline Snapshot withoutHelpers(Snapshot s) {
    const auto self = static_cast<std::uint32_t>(::getpid());
    const std::string helper = os::linux_proc::probeProgram();
    std::erase_if(s.processes,
                  [&](const SeenProcess& p) { return p.ppid == self && p.name == helper; });
    return s;
}
inline std::vector<TableEntry> withoutHelpers(std::vector<TableEntry> entries,
                                              const Snapshot& kept) {
    std::erase_if(entries, [&](const TableEntry& e) { return kept.process(e.pid) == nullptr; });
    return entries;
}

inline bool listed(const std::vector<std::uint32_t>& pids, std::uint32_t pid) {
    return std::find(pids.begin(), pids.end(), pid) != pids.end();
}

// Entry by entry, so that a failure names the first entry that differs.
// Processes listed in `skip` are compared by place and id only (the scanning
// process itself runs a different number of threads in each scan).
inline void expectSameSnapshot(const Snapshot& one, const Snapshot& many,
                               const std::vector<std::uint32_t>& skip = {}) {
    ASSERT_EQ(one.processes.size(), many.processes.size());
    for (std::size_t i = 0; i < one.processes.size(); ++i) {
        const SeenProcess& a = one.processes[i];
        const SeenProcess& b = many.processes[i];
        SCOPED_TRACE(testing::Message() << "process " << i << ", id " << a.pid);
        ASSERT_EQ(a.pid, b.pid);
        if (listed(skip, a.pid)) {
            continue;
        }
        EXPECT_EQ(a.ppid, b.ppid);
        EXPECT_EQ(a.module, b.module);
        EXPECT_EQ(a.name, b.name);
        EXPECT_EQ(a.prty, b.prty);
        EXPECT_EQ(a.startTime, b.startTime);
        EXPECT_EQ(a.threads, b.threads);
    }
    ASSERT_EQ(one.modules.size(), many.modules.size());
    for (std::size_t i = 0; i < one.modules.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "module record " << i);
        EXPECT_EQ(one.modules[i].handle, many.modules[i].handle);
        EXPECT_EQ(one.modules[i].name, many.modules[i].name);
        EXPECT_EQ(one.modules[i].libraries, many.modules[i].libraries);
    }
}

inline void expectSameTable(const std::vector<TableEntry>& one, const std::vector<TableEntry>& many,
                            const std::vector<std::uint32_t>& skip = {}) {
    ASSERT_EQ(one.size(), many.size());
    for (std::size_t i = 0; i < one.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "entry " << i << ": " << one[i].lines.front());
        ASSERT_EQ(one[i].pid, many[i].pid);
        if (listed(skip, one[i].pid)) {
            EXPECT_EQ(one[i].lines.front(), many[i].lines.front());
            continue;
        }
        EXPECT_EQ(one[i].lines, many[i].lines);
    }
}

} // namespace korv::test
