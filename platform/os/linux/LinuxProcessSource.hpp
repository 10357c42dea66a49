// The process source of a Linux system: one snapshot per fillStatusBuffer,
// read from a /proc tree.
#pragma once

#include "os/ProcessSource.hpp"
#include "os/StatusBuffer.hpp"
#include "os/elf/LibraryResolver.hpp"
#include "os/linux/ModuleNames.hpp"
#include "os/linux/ProcStat.hpp"
#include "os/linux/SignalCalls.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace korv::os {

// Reads processes, their threads and their program files from `procRoot`
// (normally "/proc"; tests hand it fixture trees laid out the same way).
//
// A snapshot:
// - one pass over the numeric entries of the root; each process is read
//   through one descriptor of its own directory, so all its fields come from
//   the same process even if its id is reused meanwhile;
// - a process that vanishes while it is read is left out; one whose files are
//   refused is kept with what could be read;
// - processes in order of start time (stat field 22), ties by id, so a parent
//   precedes its children even after ids wrapped around;
// - module records: one per distinct program file, named as its display names
//   show it, listing the shared libraries it names; each library has a record
//   of its own. Handles 1.. index the names of this snapshot.
//
// The scan is kept after fillStatusBuffer answered bufferTooSmall, and the next
// call that offers a larger buffer lays the same scan out again instead of
// reading /proc once more.
class LinuxProcessSource final : public ProcessSource {
public:
    explicit LinuxProcessSource(std::string procRoot = "/proc", elf::ResolverConfig config = {},
                                linux_proc::SignalCalls& signals = linux_proc::realSignalCalls());

    FillResult fillStatusBuffer(std::span<std::byte> buffer) override;
    bool moduleName(std::uint16_t handle, char* dest, std::size_t len) override;
    std::string_view fullModuleName(std::uint16_t handle) override { return names_.name(handle); }
    bool priority(std::uint32_t pid, std::uint16_t& prty) override;
    KillResult kill(unsigned long pid) override;
    std::vector<TreeMember> treeOf(std::uint32_t pid) const override;
    TreeEndResult endTree(std::span<const TreeMember> members, EndSignal signal) override;
    std::string lastError() const override { return lastError_; }
    FactsRead facts(std::uint32_t pid, std::uint64_t startTime, ProcessFacts& facts,
                    FactsDepth depth = FactsDepth::origin) override;
    std::optional<std::int64_t> bootTime() override;

    // How many times /proc was scanned (for tests of the retry path).
    std::size_t scanCount() const { return scanCount_; }

private:
    struct Process {
        std::uint32_t pid;
        std::uint32_t ppid;
        std::uint64_t startTime;
        std::uint16_t module;
        std::uint16_t priority;
        bool priorityKnown;
        std::uint32_t firstThread; // index into threads_
        std::uint32_t threadCount;
    };
    // What a handle's name is used for in this snapshot.
    struct HandleUse {
        bool program = false;           // a program file: module record with its libraries
        bool library = false;           // a library: module record of its own
        bool librariesTried = false;    // the program file was looked at
        std::uint32_t firstLibrary = 0; // index into libraries_
        std::uint32_t libraryCount = 0;
    };

    // Where a process's display name comes from.
    struct NameOrigin {
        enum Kind { kernelThread, zombie, exe, argv0, command } kind;
        std::string_view raw; // the comm of the stat record, or the path in `buf`
        // What the display name puts around raw.
        struct Parts {
            const char* prefix;
            const char* suffix;
        };
        Parts parts() const;
    };
    static NameOrigin nameOriginOf(int pidFd, const linux_proc::StatFields& st, char* buf,
                                   std::size_t size);

    bool scan();
    void clearScan();
    void readProcess(int rootFd, std::uint32_t pid, const char* name);
    void readThreads(int pidFd, std::uint32_t pid, std::uint16_t processPriority,
                     std::int64_t numThreads, bool singleThreadShortcut);
    std::uint16_t nameProgram(int pidFd, const char* exeTarget, std::size_t exeLen);
    std::uint16_t internName(std::string_view raw, const char* prefix, const char* suffix);
    FillResult layOut(std::span<std::byte> buffer);
    const Process* find(std::uint32_t pid) const;
    std::uint32_t pidMax() const;

    std::string root_;
    elf::LibraryResolver resolver_;
    linux_proc::SignalCalls& signals_;
    std::string lastError_;
    std::size_t scanCount_ = 0;
    bool retryPending_ = false;  // the last layout did not fit; the scan is kept
    std::size_t failedSize_ = 0; // size of the buffer that was too small

    // The last scan. Kept across refreshes so that their storage is reused.
    std::vector<Process> processes_;
    std::vector<std::uint32_t> byPid_; // indexes into processes_, sorted by pid
    std::vector<sb::ThreadFields> threads_;
    std::vector<std::uint32_t> tids_;
    linux_proc::ModuleNames names_;
    std::vector<HandleUse> uses_; // uses_[handle]
    std::vector<std::uint16_t> libraries_;
    std::string scratch_;
};

} // namespace korv::os
