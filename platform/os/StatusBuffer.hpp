// The layout of the process status buffer: one snapshot of the system as a
// single little-endian byte array, filled by a ProcessSource and read in place
// by the process table.
//
// A link is a 32-bit offset from the start of the buffer; 0 means "none".
// Every record and name that a link reaches lies inside the buffer.
//
//   pointer record   at offset 0
//   process chain    process record, its thread records, next process record,
//                    ... ended by a 32-bit type word kTypeEnd
//   module chain     module records linked by their next field, ended by 0
//
// Where the Linux source takes each field from is said beside it: "stat (n)"
// is field n of /proc/[pid]/stat as proc(5) numbers them, "task/" the
// directory /proc/[pid]/task/[tid]/ of each thread, "exe" the
// /proc/[pid]/exe link. A process whose stat is refused (hidepid) is listed
// with its id alone and every other value marked unknown.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

namespace korv::os::sb {

static_assert(std::endian::native == std::endian::little,
              "the status buffer is read in place and is little-endian");

// Pointer record, at offset 0 of the buffer.
// Both links are the writer's own; the other bytes are written as 0.
inline constexpr std::uint32_t kPtrFirstProcess = 4; // u32 link: first process record
// u64 when the source began reading this snapshot, in nanoseconds on a
// monotonic clock of its own (CLOCK_MONOTONIC on Linux); 0 = not said. Only
// the difference between two snapshots of one source means anything: it is
// the interval over which CPU shares are measured.
inline constexpr std::uint32_t kPtrTakenAt = 8;
inline constexpr std::uint32_t kPtrFirstModule = 20; // u32 link: first module record, 0 = none
inline constexpr std::uint32_t kPointerRecordSize = 24;

// Process record. Ids, the thread count and name handles are 32-bit: Linux
// ids go far past 65,535, and so can the names of one snapshot. Records are
// in order of start time, then process id.
inline constexpr std::uint32_t kProcType = 0;    // u32 type word, see below
inline constexpr std::uint32_t kProcThreads = 4; // u32 link: first thread record
// u32 process id: the name of the /proc/[pid] directory, equal to stat (1).
inline constexpr std::uint32_t kProcId = 8;
// u32 parent id, 0 = none: stat (4) ppid.
inline constexpr std::uint32_t kProcParentId = 12;
// u32 number of thread records: the readable entries of task/; one, the
// process itself, when stat (20) num_threads is 1 and it is no zombie, or
// when task/ cannot be read.
inline constexpr std::uint32_t kProcThreadCount = 16;
// u32 handle of the name the process is shown by: the exe target, else
// argv[0] from /proc/[pid]/cmdline, else stat (2) comm, with the marks of
// os/linux/DisplayName.hpp. Only exe targets get a module record.
inline constexpr std::uint32_t kProcModule = 20;
// u16 priority on the kernel scale 0..139: stat (18) priority + 100, clamped
// (kernelPriority in os/linux/ProcStat.hpp).
inline constexpr std::uint32_t kProcPriority = 24;
// u16 kFlag* bits and the name's origin (exe, cmdline, stat (2), or a kernel
// thread by PF_KTHREAD in stat (9)).
inline constexpr std::uint32_t kProcFlags = 26;
// u64 start time: stat (22) starttime, clock ticks after boot. With the id it
// tells a process from a later one given the same id.
inline constexpr std::uint32_t kProcStartTime = 28;
// u32 handle: why its modules are not known (no exe, a zombie, a kernel
// thread, or the program file's libraries could not be resolved).
inline constexpr std::uint32_t kProcNote = 36;
// u64 CPU time the process has used, user and system, its threads included:
// stat (14) utime + (15) stime, in clock ticks as the start time is.
inline constexpr std::uint32_t kProcCpuTime = 40;
// u64 resident memory in bytes: statm (2) resident, else stat (24) rss, in
// pages times the page size. 0 for a kernel thread, which has no memory of
// its own.
inline constexpr std::uint32_t kProcResident = 48;
// u64 the private part of it in bytes: statm (2) resident - (3) shared, the
// shared being the file-backed and shared-memory pages that are resident.
inline constexpr std::uint32_t kProcPrivate = 56;
inline constexpr std::uint32_t kProcessRecordSize = 64;

// Process flags: values that could not be read are said to be unknown
// rather than given as 0 or 1.
inline constexpr std::uint16_t kFlagPriorityUnknown = 1u << 0;
inline constexpr std::uint16_t kFlagThreadsUnknown = 1u << 1; // the thread records are none
inline constexpr std::uint16_t kFlagParentUnknown = 1u << 2;
// Stopped by a signal (SIGSTOP, or SIGTSTP and the like): stat (3) state T.
// It stays so until it is continued; a stop under a debugger (t) is not this.
inline constexpr std::uint16_t kFlagStopped = 1u << 3;
inline constexpr std::uint16_t kFlagCpuUnknown = 1u << 4;      // kProcCpuTime could not be read
inline constexpr std::uint16_t kFlagResidentUnknown = 1u << 5; // kProcResident could not be read
inline constexpr std::uint16_t kFlagPrivateUnknown = 1u << 6;  // kProcPrivate could not be read
// This program's own process, as the source sees it; in a snapshot handed
// over from another machine, the korvelin-snapshot there that took it.
inline constexpr std::uint16_t kFlagSelf = 1u << 7;
// Where the display name came from, in bits 8 to 11 of the flags.
inline constexpr std::uint16_t kNameShift = 8;
inline constexpr std::uint16_t kNameMask = 0x0F00;
enum class NameOrigin : std::uint16_t {
    programFile = 0,  // the exe link: the path of its program file
    argv0 = 1,        // its first argument, which the process chooses
    comm = 2,         // its command name (stat field 2), which the process chooses
    kernelThread = 3, // a kernel thread's name (PF_KTHREAD in stat field 9)
    unknown = 4,      // nothing of it could be read
};
inline constexpr std::uint16_t nameFlags(NameOrigin o) {
    return static_cast<std::uint16_t>(static_cast<std::uint16_t>(o) << kNameShift);
}
inline constexpr NameOrigin nameOrigin(std::uint16_t flags) {
    return static_cast<NameOrigin>((flags & kNameMask) >> kNameShift);
}

// Type word values. A producer writes kTypeUnlisted into every process record;
// the tree walk rewrites it (kTypeListed = already listed).
inline constexpr std::uint32_t kTypeListed = 0;
inline constexpr std::uint32_t kTypeUnlisted = 1;
inline constexpr std::uint32_t kTypeEnd = 3;

// Thread record: exactly 28 bytes, a process's records one after the other.
// u32 1-based number within the process: the main thread (tid = pid) is 1,
// the others follow in thread id order.
inline constexpr std::uint32_t kThrThreadId = 4;
// u32 system-wide thread id: the name of the task/[tid] directory.
inline constexpr std::uint32_t kThrSysId = 8;
// u16 priority: task/[tid]/stat (18) on the scale of kProcPriority; 0 when
// that record is refused or damaged.
inline constexpr std::uint32_t kThrPriority = 12;
inline constexpr std::uint32_t kThreadRecordSize = 28;

// Module record, variable length.
// One record per program file (an exe target) and per shared library of one.
inline constexpr std::uint32_t kModNext = 0;        // u32 link: next module record, 0 = last
inline constexpr std::uint32_t kModHandle = 4;      // u32 this module's own handle
inline constexpr std::uint32_t kModHandleCount = 8; // u32 entries in the handle list
// u32 link: NUL-terminated full path, the exe target or the library's path.
inline constexpr std::uint32_t kModName = 20;
// u32 x handle count: the libraries the program file needs, from its ELF
// DT_NEEDED entries resolved as the dynamic loader would (os/elf/); none for
// a library's own record.
inline constexpr std::uint32_t kModHandles = 24;
inline constexpr std::uint32_t kModuleRecordHeader = 24;

// Module handle 0 never names a module.
inline constexpr std::uint32_t kNoModule = 0;

// Bounds-checked loads and stores. A load outside the buffer answers 0, which
// every reader treats as "none" or as the end of a chain; a store outside it
// does nothing.
template <class T> T loadAt(std::span<const std::byte> b, std::uint64_t off) {
    T v = 0;
    if (off <= b.size() && b.size() - off >= sizeof v) {
        std::memcpy(&v, b.data() + off, sizeof v);
    }
    return v;
}
template <class T> void storeAt(std::span<std::byte> b, std::uint64_t off, T v) {
    if (off <= b.size() && b.size() - off >= sizeof v) {
        std::memcpy(b.data() + off, &v, sizeof v);
    }
}
inline std::uint16_t load16(std::span<const std::byte> b, std::uint64_t off) {
    return loadAt<std::uint16_t>(b, off);
}
inline std::uint32_t load32(std::span<const std::byte> b, std::uint64_t off) {
    return loadAt<std::uint32_t>(b, off);
}
inline std::uint64_t load64(std::span<const std::byte> b, std::uint64_t off) {
    return loadAt<std::uint64_t>(b, off);
}
inline void store32(std::span<std::byte> b, std::uint64_t off, std::uint32_t v) {
    storeAt(b, off, v);
}

// Calls f(offset) for each process record of `b` in chain order, as far as
// the chain stays inside the buffer and moves forward; answers the offset
// where the walk stopped (the kTypeEnd word of a sound buffer). A chain that
// does not move forward would never end: a producer always lays the next
// record out behind the current one.
template <class F> std::uint64_t forEachProcessRecord(std::span<const std::byte> b, F&& f) {
    std::uint64_t pos = load32(b, kPtrFirstProcess);
    while (pos != 0 && pos + kProcessRecordSize <= b.size() &&
           load32(b, pos + kProcType) != kTypeEnd) {
        f(pos);
        const std::uint64_t next =
            std::uint64_t{load32(b, pos + kProcThreads)} +
            std::uint64_t{kThreadRecordSize} * load32(b, pos + kProcThreadCount);
        if (next <= pos) {
            break;
        }
        pos = next;
    }
    return pos;
}

struct ThreadFields {
    std::uint32_t threadId = 0;
    std::uint32_t sysId = 0;
    std::uint16_t priority = 0;
};

struct ProcessFields {
    std::uint32_t pid = 0;
    std::uint32_t parentPid = 0;
    std::uint32_t module = kNoModule;
    std::uint16_t priority = 0;
    std::uint16_t flags = 0;
    std::uint64_t startTime = 0;
    std::uint32_t note = kNoModule;
    // With their kFlag*Unknown bits set in flags when they could not be read.
    std::uint64_t cpuTime = 0;
    std::uint64_t residentBytes = 0;
    std::uint64_t privateBytes = 0;
};

// Lays records out in a buffer in the order above. Every add answers false once
// the buffer is full; the writer then stays full, and abandon() leaves a buffer
// that holds no process and no module, never a partial chain.
//
// Usage: addProcess... , endProcesses(), addModule..., and check ok().
class Writer {
public:
    explicit Writer(std::span<std::byte> buffer);

    bool addProcess(const ProcessFields& process, std::span<const ThreadFields> threads);
    bool endProcesses();
    // Records when the snapshot was begun (kPtrTakenAt).
    void setTakenAt(std::uint64_t nanoseconds);
    bool addModule(std::uint32_t handle, std::string_view name,
                   std::span<const std::uint32_t> handles);

    bool ok() const { return !full_; }
    std::size_t used() const { return pos_; }
    // Makes the buffer an empty snapshot (when it can hold one at all).
    void abandon();

private:
    bool reserve(std::size_t bytes, std::size_t& at);

    std::span<std::byte> buf_;
    std::size_t pos_ = 0;
    std::size_t lastModule_ = 0; // offset of the previous module record, 0 = none yet
    bool full_ = false;
    bool processesEnded_ = false;
};

} // namespace korv::os::sb
