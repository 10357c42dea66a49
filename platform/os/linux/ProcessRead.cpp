// LinuxProcessSource: reading one process of the listing into its slot, on a
// worker thread.
#include "os/linux/LinuxProcessSource.hpp"

#include "os/SmallFile.hpp"
#include "os/linux/ProcStat.hpp"
#include "os/linux/SourceParts.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace korv::os {

using linux_proc::appendName;
using linux_proc::kernelPriority;
using linux_proc::kNameBufferSize;
using linux_proc::kPfKthread;
using linux_proc::readStatAt;
using linux_proc::StatRead;
using linux_proc::StatRecord;

namespace {

// A process that has exited and waits for its parent to collect it; a
// thread group whose leader exited early also shows 'Z' but still runs.
bool isZombie(const linux_proc::StatFields& st) {
    return st.state == 'Z' && st.numThreads <= 1;
}

// Start time recorded for a process whose stat could not be read: it sorts
// after every process whose start is known.
constexpr std::uint64_t kUnknownStart = UINT64_MAX;

// The unit of statm and of stat (24).
const std::uint64_t kPageSize = [] {
    const long size = ::sysconf(_SC_PAGESIZE);
    return size > 0 ? static_cast<std::uint64_t>(size) : 0;
}();

} // namespace

linux_proc::DisplayName linux_proc::displayNameAt(int pidFd, const StatFields& st, char* buf,
                                                  std::size_t size) {
    linux_proc::NameFacts facts;
    facts.kernelThread = (st.flags & kPfKthread) != 0;
    facts.zombie = isZombie(st);
    facts.comm = st.comm;
    // The policy looks at the exe link only for user processes, and at the
    // command line only when the exe link gave nothing.
    if (!facts.kernelThread && !facts.zombie) {
        const ssize_t n = ::readlinkat(pidFd, "exe", buf, size);
        if (n > 0 && static_cast<std::size_t>(n) < size) {
            facts.exe = std::string_view(buf, static_cast<std::size_t>(n));
        } else if (const ssize_t c = readSmallAt(pidFd, "cmdline", buf, size); c >= 0) {
            facts.cmdline = std::string_view(buf, static_cast<std::size_t>(c));
            facts.cmdlineCut = static_cast<std::size_t>(c) == size;
        }
    }
    return linux_proc::displayName(facts);
}

// What process `st` costs. Its CPU time comes with its stat; its memory from
// statm, read again unless the last scan read it from this same process
// (same id and start time) and since then the process has used no CPU time
// and its resident size (stat 24) is the same: a process that has not run has
// mapped or touched nothing, and pages taken from it (reclaim, swap) change
// its resident size. Most processes sleep between two refreshes, and statm
// would cost them a third of what the rest of their reading costs.
linux_proc::ProcessCost LinuxProcessSource::readCost(int pidFd,
                                                     const linux_proc::StatFields& st) const {
    const auto it =
        std::lower_bound(memoryReadings_.begin(), memoryReadings_.end(), st.pid,
                         [](const MemoryReading& m, std::uint32_t pid) { return m.pid < pid; });
    linux_proc::ProcessCost cost = linux_proc::costOf(st, std::nullopt, kPageSize);
    if (it != memoryReadings_.end() && it->pid == st.pid && it->startTime == st.startTime &&
        (cost.unknownFlags & sb::kFlagCpuUnknown) == 0 && it->cpuTime == cost.cpuTime &&
        st.residentPages == it->rssPages) {
        cost.residentBytes = it->residentBytes;
        cost.privateBytes = it->privateBytes;
        cost.unknownFlags = 0;
        return cost;
    }
    return linux_proc::costOf(st, linux_proc::readStatmAt(pidFd, "statm", procFs_), kPageSize);
}

// Runs on the calling thread once the workers are joined (none reads the
// last readings any more): the readings the next scan may use again, in id
// order (the listing's order already).
void LinuxProcessSource::keepMemoryReadings() {
    memoryReadings_.clear();
    for (const Slot& s : slots_) {
        if (s.kind != Slot::Kind::absent && s.rssPages && s.cost.unknownFlags == 0) {
            memoryReadings_.push_back({s.pid, s.startTime, s.cost.cpuTime, *s.rssPages,
                                       s.cost.residentBytes, s.cost.privateBytes});
        }
    }
    if (!std::is_sorted(
            memoryReadings_.begin(), memoryReadings_.end(),
            [](const MemoryReading& a, const MemoryReading& b) { return a.pid < b.pid; })) {
        std::sort(memoryReadings_.begin(), memoryReadings_.end(),
                  [](const MemoryReading& a, const MemoryReading& b) { return a.pid < b.pid; });
    }
}

void LinuxProcessSource::setNote(Worker& w, Slot& slot, ModulesUnknown why) {
    if (!why) {
        slot.note = 0;
        return;
    }
    w.notes.push_back(std::move(why));
    slot.note = static_cast<std::uint32_t>(w.notes.size());
}

const ModulesUnknown& LinuxProcessSource::slotNote(const Slot& slot) const {
    static const ModulesUnknown known;
    return slot.note == 0 ? known : workers_[slot.worker].notes[slot.note - 1];
}

// Runs on a worker thread: reads process `pid` into `slot` and the worker's
// buffers, and touches nothing else of this object but the claims, the
// worker's own helper and, under seenLock_, what the helpers answered.
void LinuxProcessSource::readProcess(Worker& w, Slot& slot, int rootFd, std::uint32_t pid) {
    slot = Slot{};
    char name[16];
    std::snprintf(name, sizeof name, "%u", pid);
    const Fd fd(::openat(rootFd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    StatRecord rec;
    StatRead r = StatRead::denied;
    if (fd.get() >= 0) {
        r = readStatAt(fd.get(), "stat", rec, procFs_);
    } else if (errno == ENOENT || errno == ESRCH || errno == ENOTDIR) {
        r = StatRead::vanished; // or a file of that name in a tree given with --proc
    } else if (errno != EACCES && errno != EPERM) {
        r = StatRead::failed;
    }
    // A directory without a stat record, or whose record names another
    // process, holds no process of this id. A refused or failed read still
    // lists the process, so that a snapshot taken short of descriptors or
    // memory drops nobody unsaid.
    if (r == StatRead::vanished || r == StatRead::malformed ||
        (r == StatRead::ok && rec.fields.pid != pid)) {
        return;
    }
    const auto setName = [&](std::string_view raw, const char* prefix, const char* suffix) {
        slot.nameOffset = appendName(w.text, raw, prefix, suffix);
        slot.nameLength = static_cast<std::uint32_t>(w.text.size()) - slot.nameOffset;
    };
    slot.pid = pid;
    if (r != StatRead::ok) {
        // hidepid=1 and similar, or a read that failed (EMFILE, ENFILE,
        // ENOMEM): the process exists, nothing of it is readable, and
        // nothing of it is made up.
        slot.kind = Slot::Kind::named;
        slot.startTime = kUnknownStart;
        const linux_proc::DisplayName unknown = linux_proc::displayName(
            {.accessDenied = r == StatRead::denied, .unreadable = r != StatRead::denied});
        setName(unknown.raw, unknown.prefix, unknown.suffix);
        setNote(w, slot, ModulesUnknown::because(ModulesUnknown::Why::nothingReadable));
        slot.cost = linux_proc::unknownCost();
        slot.flags = sb::kFlagPriorityUnknown | sb::kFlagThreadsUnknown | sb::kFlagParentUnknown |
                     slot.cost.unknownFlags | sb::nameFlags(sb::NameOrigin::unknown);
        slot.firstThread = static_cast<std::uint32_t>(w.threads.size());
        slot.threadCount = 0;
        return;
    }

    const linux_proc::StatFields& st = rec.fields;
    const std::uint16_t prio = kernelPriority(st.priority);
    char buf[kNameBufferSize];
    const linux_proc::DisplayName origin = linux_proc::displayNameAt(fd.get(), st, buf, sizeof buf);
    const bool full = scope_ == SnapshotScope::full;
    if (origin.kind == linux_proc::DisplayName::exe && !full) {
        slot.kind = Slot::Kind::named; // its name alone: no module record
        setName(origin.raw, "", "");
    } else if (origin.kind == linux_proc::DisplayName::exe) {
        slot.kind = Slot::Kind::program;
        setName(origin.raw, "", "");
        slot.startTime = st.startTime; // names the process for the look at its root
        slot.marks = linux_proc::execMarks(std::string_view(rec.bytes, rec.size));
        lookAtProgram(w, slot, fd.get(), origin.raw, st.startCode);
    } else {
        slot.kind = Slot::Kind::named;
        setName(origin.raw, origin.prefix, origin.suffix);
    }
    // Where the name came from, and why a process not shown by its program
    // file has no modules listed.
    using Why = ModulesUnknown::Why;
    sb::NameOrigin shownAs = sb::NameOrigin::programFile;
    switch (origin.kind) {
    case linux_proc::DisplayName::exe:
    case linux_proc::DisplayName::accessDenied:
    case linux_proc::DisplayName::unreadable:
        break;
    case linux_proc::DisplayName::kernelThread:
        shownAs = sb::NameOrigin::kernelThread;
        setNote(w, slot, ModulesUnknown::because(Why::kernelThread));
        break;
    case linux_proc::DisplayName::zombie:
        shownAs = sb::NameOrigin::comm;
        setNote(w, slot, ModulesUnknown::because(Why::ended));
        break;
    case linux_proc::DisplayName::argv0:
    case linux_proc::DisplayName::command:
        shownAs = origin.kind == linux_proc::DisplayName::argv0 ? sb::NameOrigin::argv0
                                                                : sb::NameOrigin::comm;
        setNote(w, slot, ModulesUnknown::because(Why::programNotKnown));
        break;
    }
    // What it costs: its stat gave the CPU times; statm, read without
    // looking at its memory map, gives the resident and shared pages.
    slot.cost = full ? readCost(fd.get(), st) : linux_proc::costOf(st, std::nullopt, kPageSize);
    slot.rssPages = st.residentPages;
    slot.flags = sb::nameFlags(shownAs) | slot.cost.unknownFlags;
    if (st.state == 'T') {
        slot.flags |= sb::kFlagStopped;
    }

    slot.firstThread = static_cast<std::uint32_t>(w.threads.size());
    if (full || st.numThreads == 1) {
        readThreads(w, fd.get(), pid, prio, st.numThreads,
                    !full || origin.kind != linux_proc::DisplayName::zombie);
    } else {
        slot.flags |= sb::kFlagThreadsUnknown;
    }
    slot.threadCount = static_cast<std::uint32_t>(w.threads.size()) - slot.firstThread;
    slot.ppid = st.ppid;
    slot.startTime = st.startTime;
    slot.priority = prio;
}

} // namespace korv::os
