// /proc/[pid]/stat and /proc/[pid]/task/[tid]/stat, as proc(5) describes them.
//
// parseStat is a pure function over the bytes of one record, so that it can be
// tested on tables of odd records and fuzzed; readStatAt is the thin opener
// that reads a record through a directory descriptor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace korv::os::linux_proc {

// Field (9) flags: the task is a kernel thread (include/linux/sched.h).
inline constexpr std::uint32_t kPfKthread = 0x00200000;

// The fields of a stat record that the process source uses, labelled with
// their numbers in proc(5).
struct StatFields {
    std::uint32_t pid = 0;        // (1) pid
    std::string_view comm;        // (2) comm, without its parentheses; views the record
    char state = '?';             // (3) state: R, S, D, Z, T, t, X, I, ...
    std::uint32_t ppid = 0;       // (4) ppid, 0 = none
    std::uint32_t group = 0;      // (5) pgrp, the process group's id; 0 = not known
    std::uint32_t session = 0;    // (6) session, the session's id; 0 = not known
    std::uint32_t flags = 0;      // (9) flags, PF_* bits
    std::uint64_t userTime = 0;   // (14) utime, clock ticks
    std::uint64_t systemTime = 0; // (15) stime, clock ticks
    std::int64_t priority = 0;    // (18) priority, kernel prio - 100
    std::int64_t nice = 0;        // (19) nice, -20 (most favourable) to 19 (least)
    std::int64_t numThreads = 0;  // (20) num_threads
    std::uint64_t startTime = 0;  // (22) starttime, clock ticks after boot
    // (24) rss, resident pages; none when the record ends before it or field
    // (23) or (24) is not a number of pages.
    std::optional<std::uint64_t> residentPages;
    // (26) startcode: where the program file's text is mapped; 0 where the
    // kernel hides it (it writes 1 for a process we may not trace), for a
    // kernel thread, or where the record stops early.
    std::uint64_t startCode = 0;
};

// Parses one stat record. The command name lies between the first '(' and the
// last ')': the kernel writes the name unescaped, so it may itself hold blanks,
// parentheses and newlines, while every later field is numeric. Fields (3) to
// (22) must all be present and well formed; anything else is rejected rather
// than guessed at. Fields (23) vsize and (24) rss are read when they are
// there, and only rss is lost when they are not well formed; (26) startcode
// when (23) to (26) are; later fields are not examined.
std::optional<StatFields> parseStat(std::string_view record);

// What exec sets anew in a stat record: the layout of the new program's
// memory, fields (26) startcode, (27) endcode, (28) startstack and (45) to (51)
// start_data to env_end, folded into one number. With address space layout
// randomisation every exec places the stack, the heap and a position-independent
// program anew, so two execs of one file seldom give the same number. 0 when
// the record has none of them (the kernel writes them as 0 to a reader that may
// not trace the process).
std::uint64_t execMarks(std::string_view record);

// The fields of /proc/[pid]/statm, in pages (proc(5)).
struct StatmFields {
    std::uint64_t size = 0;     // (1) size, the whole virtual memory
    std::uint64_t resident = 0; // (2) resident, as stat (24) rss
    std::uint64_t shared = 0;   // (3) shared: resident file-backed and shared-memory pages
};

// Parses a statm record: at least its first three fields, blank-separated
// numbers, with shared at most resident (the kernel counts the shared pages
// among the resident ones; a record that says otherwise is damaged).
std::optional<StatmFields> parseStatm(std::string_view record);

// What a process costs, as the status buffer carries it (kProcCpuTime,
// kProcResident, kProcPrivate), with the sb::kFlag*Unknown bits of the
// figures that could not be read.
struct ProcessCost {
    std::uint64_t cpuTime = 0; // clock ticks
    std::uint64_t residentBytes = 0;
    std::uint64_t privateBytes = 0;
    std::uint16_t unknownFlags = 0;
};

// The cost from a process's stat record and, when it could be read, its
// statm record: resident from statm, else stat (24); private only from statm.
// Page counts that would pass 64 bits in bytes are not known.
ProcessCost costOf(const StatFields& stat, const std::optional<StatmFields>& statm,
                   std::uint64_t pageSize);
// The cost of a process nothing of which can be read: every figure unknown.
ProcessCost unknownCost();

// Reads `name` (a process's "statm") relative to dirFd and parses it; none
// when it cannot be read or is damaged. `onProcFs` as for readStatAt.
std::optional<StatmFields> readStatmAt(int dirFd, const char* name, bool onProcFs = false);

// Kernel priority on the scale the viewer shows: field (18) + 100, so 0..99
// are real-time priorities and 100..139 the nice levels -20..19 (120 = nice 0).
// Values outside 0..139 are clamped.
std::uint16_t kernelPriority(std::int64_t statPriority);

// One stat record read into storage the caller owns, so that the comm view of
// the parsed fields stays valid while the record does.
struct StatRecord {
    // A record holds 52 numbers of at most 20 digits and a name of at most 64
    // bytes; 4 KiB leaves ample room, and a longer record is rejected.
    char bytes[4096];
    std::size_t size = 0;
    StatFields fields;
};

enum class StatRead {
    ok,        // record.fields holds the parsed record
    vanished,  // ENOENT or ESRCH: the task is gone
    denied,    // EACCES or EPERM
    malformed, // read, but not a stat record; or no regular file
    failed,    // any other error
};

// Opens `name` relative to dirFd (e.g. "stat" in a /proc/[pid] directory),
// reads it and parses it. `onProcFs`: dirFd lies on a proc file system
// (isProcFs), whose files the kernel makes, never FIFOs or devices, so the
// fstat that guards other trees is left out.
StatRead readStatAt(int dirFd, const char* name, StatRecord& record, bool onProcFs = false);

// Whether the directory dirFd lies on a proc file system (statfs(2)).
bool isProcFs(int dirFd);

} // namespace korv::os::linux_proc
