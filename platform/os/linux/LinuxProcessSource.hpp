// The process source of a Linux system: one snapshot per fillStatusBuffer,
// read from a /proc tree.
#pragma once

#include "os/FileKey.hpp"
#include "os/ModulesUnknown.hpp"
#include "os/ProcessSource.hpp"
#include "os/StatusBuffer.hpp"
#include "os/elf/LibraryResolver.hpp"
#include "os/linux/DisplayName.hpp"
#include "os/linux/ModuleNames.hpp"
#include "os/linux/MountCheck.hpp"
#include "os/linux/ProbeClient.hpp"
#include "os/linux/ProbeWire.hpp"
#include "os/linux/ProcStat.hpp"
#include "os/linux/ProgramClaims.hpp"
#include "os/linux/SignalCalls.hpp"
#include "os/linux/TreeEnd.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace korv::os {

// Reads processes, their threads and their program files from `procRoot`
// (normally "/proc"; tests hand it fixture trees laid out the same way).
//
// A snapshot:
// - one pass over the numeric entries of the root; each process is read
//   through one descriptor of its own directory, so all its fields come from
//   the same process even if its id is reused meanwhile;
// - the processes are read on several threads (setScanThreads), each result
//   in the slot of its place in the listing, and put together in listing order
//   on the calling thread: the snapshot is the one a single thread would take,
//   and no thread runs between snapshots;
// - a process that vanishes while it is read is left out; one whose files are
//   refused is kept with what could be read;
// - processes in order of start time (stat field 22), ties by id, so a parent
//   precedes its children even after ids wrapped around;
// - module records: one per distinct program file (by identity and root, not
//   by path: two files shown at one path get two records of that name), and
//   each process links to its own file's record; a program's record lists the
//   shared libraries it names, and each library has a record of its own.
//   Handles 1.. index the names of this snapshot.
//
// The scan is kept after fillStatusBuffer answered bufferTooSmall, and the next
// call that offers a larger buffer lays the same scan out again instead of
// reading /proc once more.
class LinuxProcessSource final : public ProcessSource {
public:
    explicit LinuxProcessSource(std::string procRoot = "/proc", elf::ResolverConfig config = {},
                                linux_proc::SignalCalls& signals = linux_proc::realSignalCalls());

    FillResult fillStatusBuffer(std::span<std::byte> buffer) override;
    std::string_view fullModuleName(std::uint32_t handle) override { return names_.name(handle); }
    ModulesUnknown moduleNote(std::uint32_t note) const override {
        return note != 0 && note <= notes_.size() ? notes_[note - 1] : ModulesUnknown{};
    }
    bool priority(std::uint32_t pid, std::uint16_t& prty) override;
    using ProcessSource::kill;
    KillResult kill(const ProcessKey& process, EndSignal signal) override;
    KillResult act(const ProcessKey& process, ProcessAction action) override;
    std::vector<TreeMember> treeOf(std::uint32_t pid) const override;
    TreeEndResult endTree(std::span<const TreeMember> members, EndSignal signal) override;
    FillFailure lastError() const override { return lastError_; }
    FactsRead facts(const ProcessKey& process, ProcessFacts& facts,
                    FactsDepth depth = FactsDepth::origin) override;
    std::optional<std::int64_t> bootTime() override;
    // The pid namespace the /proc read belongs to, where it is ours: 0 when
    // not known. Read once per snapshot.
    std::uint64_t procPidNamespace();
    SnapshotNotice notice() const override { return notice_; }
    // With SnapshotScope::tree a snapshot reads each process's directory,
    // stat and exe link (or command line) alone: no program file is looked
    // at, no helper asked or started, and neither statm nor task/ is read.
    void setSnapshotScope(SnapshotScope scope) override { scope_ = scope; }

    // How many times /proc was scanned (for tests of the retry path).
    std::size_t scanCount() const { return scanCount_; }

    // The threads a scan may use: 0 (the default) for as many as the CPUs this
    // process may run on; 1 reads on the calling thread; never more than
    // kMaxScanThreads.
    void setScanThreads(unsigned threads) { scanThreads_ = threads; }
    // The threads the last scan used.
    unsigned lastScanThreads() const { return lastScanThreads_; }
    // How many program files the last scan looked at (one per file and root).
    std::size_t programLooks() const { return looks_.load(std::memory_order_relaxed); }

private:
    struct Process {
        std::uint32_t pid;
        std::uint32_t ppid;
        std::uint64_t startTime;
        std::uint32_t module;
        std::uint32_t note; // why its modules are not known: 1 + index into notes_, 0 = known
        std::uint16_t priority;
        std::uint16_t flags;       // sb::kFlag* and the name's origin
        std::uint32_t firstThread; // index into threads_
        std::uint32_t threadCount;
        linux_proc::ProcessCost cost;
    };
    // What a handle's name is used for in this snapshot.
    struct HandleUse {
        bool program = false;           // one program file's module record, with its libraries
        bool library = false;           // a library: module record of its own
        std::uint32_t firstLibrary = 0; // index into libraries_
        std::uint32_t libraryCount = 0;
        std::uint32_t note = 0; // why its libraries are not known, as Process::note
    };

    // What the last snapshot tells endTree of the tree it is given.
    linux_proc::OutsideLook outsideLook(std::span<const TreeMember> members) const;

    // What one worker thread keeps between the processes it reads; kept across
    // snapshots so that their storage is reused.
    struct Worker {
        std::string text; // display names and library names, back to back
        std::vector<sb::ThreadFields> threads;
        std::vector<std::uint32_t> tids;
        std::vector<std::uint32_t> libraryNames; // start and end in text, two per library
        std::vector<std::string> libraries;      // of the program file being looked at
        // Why the modules of its slots are not known, where they are not:
        // few slots have a note, and a note is large.
        std::vector<ModulesUnknown> notes;
        // The program files this worker's slots claimed and looked at: the
        // slot and the claim, for keepPrograms.
        std::vector<std::pair<std::uint32_t, ProgramKey>> claimed;
    };
    struct KeptProgram; // what a look at a program file found, kept (below)
    struct Slot;
    static void setNote(Worker& w, Slot& slot, ModulesUnknown why);
    const ModulesUnknown& slotNote(const Slot& slot) const;
    // One process of the listing as a worker read it, in the slot of its place
    // in the listing. Texts and threads lie in the buffers of that worker.
    struct Slot {
        enum class Kind : std::uint8_t {
            absent,  // vanished, damaged or another process: left out
            named,   // shown by a name that gets no module record
            program, // shown by its program file's path
        };
        Kind kind = Kind::absent;
        std::uint8_t worker = 0; // whose buffers hold its texts and threads
        std::uint16_t flags = 0; // sb::kFlag* and the name's origin
        std::uint16_t priority = 0;
        std::uint32_t pid = 0;
        std::uint32_t ppid = 0;
        std::uint64_t startTime = 0;
        std::uint32_t nameOffset = 0, nameLength = 0;
        std::uint32_t firstThread = 0, threadCount = 0;
        // The libraries, when this slot claimed its program name: into
        // libraryNames, in pairs.
        std::uint32_t firstLibrary = 0, libraryCount = 0;
        // Why its modules are not known: 1 + index into its worker's notes,
        // 0 = known (setNote, slotNote).
        std::uint32_t note = 0;
        // The slot that claimed the program file it runs (by identity and
        // root, kind program), kNone when the file could not be stat'ed.
        std::uint32_t programOwner = linux_proc::ProgramClaims::kNone;
        // What the next snapshot may keep of it (KeptProcess): `keep` when
        // its look rests on what stays true while the process runs the same
        // program; `reused` when it was kept from the last snapshot.
        bool keep = false;
        std::uint64_t exeHash = 0, marks = 0;
        linux_proc::FileMapping mapping;
        std::shared_ptr<const KeptProgram> reused;
        linux_proc::ProcessCost cost{}; // its unknown bits are in flags too
        // stat (24) rss, when it was read: what tells whether the memory
        // reading of the last scan still holds.
        std::optional<std::uint64_t> rssPages;
    };
    // One process's memory as the last scan read it from statm, to be used
    // again while nothing of it can have changed (see readCost).
    struct MemoryReading {
        std::uint32_t pid;
        std::uint64_t startTime;
        std::uint64_t cpuTime;  // stat (14) + (15) then
        std::uint64_t rssPages; // stat (24) then
        std::uint64_t residentBytes;
        std::uint64_t privateBytes;
    };
    linux_proc::ProcessCost readCost(int pidFd, const linux_proc::StatFields& st) const;
    void keepMemoryReadings();

    // What a look at a program file found, kept for the processes that run
    // it into the next snapshot: the claim and the libraries of a file that
    // was read, or why it was not (a mount our table says may not answer).
    struct KeptProgram {
        bool claims = false; // key names the file; false: note says why it is not read
        ProgramKey key;
        std::vector<std::string> libraries;
        ModulesUnknown note;
    };
    // One process as the last snapshot found it, known by id and start time:
    // while the next snapshot finds the same exe link text, the same file
    // mapped as its program (device and inode in maps) and the same layout
    // that exec gives (linux_proc::execMarks), it runs the program it ran
    // then, and `program` is not looked at again.
    struct KeptProcess {
        std::uint32_t pid = 0;
        std::uint64_t startTime = 0;
        std::uint64_t exeHash = 0; // of the exe link text
        std::uint64_t marks = 0;
        linux_proc::FileMapping mapping;
        std::shared_ptr<const KeptProgram> program;
    };
    const KeptProcess* keptOf(std::uint32_t pid, std::uint64_t startTime) const;
    void keepPrograms();
    void useKept(Worker& w, Slot& slot, const std::shared_ptr<const KeptProgram>& program);

    // The program file of a process, for lookUpLibraries.
    struct ProgramAt {
        std::string_view path; // the target of its exe link
        std::uint32_t pid = 0; // with startTime, names the process
        std::uint64_t startTime = 0;
        std::uint64_t startCode = 0; // stat field (26), 0 where not known
        // What the mount check said of the program file, when the caller
        // asked it already (the scan does, for its kept records).
        std::optional<MountRefusal> programRefusal;
        // The program file as maps shows it, where the caller found it.
        std::optional<linux_proc::FileMapping> mapping;
        // Which helper is asked (probes_): the scan's worker, 0 for facts().
        std::size_t probe = 0;
    };
    // Asked once the identity of the file and its root are known, before the
    // file is opened: false leaves it alone (another thread looks at it).
    using ClaimProgram = std::function<bool(const ProgramKey&)>;

    // The one way from a process's program file to its libraries, for the
    // scan and for facts(): the mount check of the file here, then in the
    // helper (probes_[at.probe]), each question with its deadline, the check of its
    // root, the root its loader used, the claim (null: none, for facts()),
    // the ELF reader. pidFd is the process's /proc directory. `libraries`
    // gets the libraries, or the answer says why they are not known.
    ModulesUnknown lookUpLibraries(int pidFd, const ProgramAt& at, const ClaimProgram& claim,
                                   std::vector<std::string>& libraries);
    // What identifies a program file without touching it: its mapping's
    // device and inode in the process's mount namespace, and the process's
    // root as its link names it. A process without maps (a fixture) is its
    // own: its id and start time stand in.
    struct FileSeen {
        std::uint32_t major = 0, minor = 0;
        std::uint64_t inode = 0;
        std::uint64_t mountNamespace = 0;
        std::string root;
        // The link shows a root of a lazily unmounted file system as "/"
        // too: whether its root reaches any mount tells it from ours.
        bool rootDetached = false;
        bool operator==(const FileSeen&) const = default;
    };
    struct FileSeenHash {
        std::size_t operator()(const FileSeen& f) const;
    };
    // Asks the helper; false with `why` set where it did not answer.
    bool askProbe(linux_proc::probe::Op op, const FileSeen& seen, const ProgramAt& at,
                  linux_proc::probe::Answer& answer, ModulesUnknown& why);
    bool scan();
    void clearScan();
    void readProcess(Worker& w, Slot& slot, int rootFd, std::uint32_t pid);
    void readThreads(Worker& w, int pidFd, std::uint32_t pid, std::uint16_t processPriority,
                     std::int64_t numThreads, bool singleThreadShortcut);
    void lookAtProgram(Worker& w, Slot& slot, int pidFd, std::string_view path,
                       std::uint64_t startCode);
    void addSlot(const Slot& slot);
    bool programHandle(std::string_view name, std::uint32_t owner, std::uint32_t& handle);
    std::uint32_t intern(std::string_view name);
    std::uint32_t noteOf(const ModulesUnknown& why);
    FillResult layOut(std::span<std::byte> buffer);
    const Process* find(std::uint32_t pid) const;
    SnapshotNotice hiddenProcessesNotice() const;
    // Where the unified cgroup hierarchy is mounted, by the mount table the
    // last snapshot read; "" when it is not.
    std::string cgroupRoot() const;

    std::string root_;
    // Which program files may be touched at all: the cheap first filter,
    // before the helper is asked.
    linux_proc::MountCheck mounts_;
    // The helpers that touch program files, roots and library directories
    // for us, each question with a deadline: one per worker of the last scan,
    // so that distinct programs are looked at side by side; each is started
    // when first asked, and ends with this source. facts() asks the first.
    elf::ResolverConfig config_;
    std::vector<std::unique_ptr<linux_proc::ProbeClient>> probes_;
    // Under seenLock_: the identities the helper gave in this snapshot, by
    // what identifies a file without touching it, so that a thousand
    // processes of one program cost one question; the files that did not
    // answer, in any snapshot, which are not asked again; how many did not
    // answer in this snapshot.
    std::mutex seenLock_;
    std::unordered_map<FileSeen, ProgramKey, FileSeenHash> identities_;
    std::unordered_map<FileSeen, bool, FileSeenHash> silent_;
    std::size_t silencesThisSnapshot_ = 0;
    // When the scan began (CLOCK_MONOTONIC, ns), and this program's own id
    // in the /proc it reads (0 when it is not there: another root).
    std::uint64_t scanStartedAt_ = 0;
    std::uint32_t selfPid_ = 0;
    linux_proc::SignalCalls& signals_;
    FillFailure lastError_;
    SnapshotNotice notice_;
    std::size_t scanCount_ = 0;
    bool retryPending_ = false;  // the last layout did not fit; the scan is kept
    std::size_t failedSize_ = 0; // size of the buffer that was too small

    // The last scan. Kept across refreshes so that their storage is reused.
    std::vector<Process> processes_;
    std::vector<std::uint32_t> byPid_; // indexes into processes_, sorted by pid
    std::vector<sb::ThreadFields> threads_;
    linux_proc::ModuleNames names_;
    std::vector<HandleUse> uses_; // uses_[handle]
    std::vector<std::uint32_t> libraries_;
    std::vector<ModulesUnknown> notes_; // each once, in order of first sight

    unsigned scanThreads_ = 0;
    SnapshotScope scope_ = SnapshotScope::full;
    unsigned lastScanThreads_ = 0;
    std::atomic<std::size_t> looks_{0};
    std::vector<std::uint32_t> listed_; // the ids of one listing of the root
    bool procFs_ = false;               // the root is a proc file system (isProcFs)
    std::vector<Slot> slots_;           // slots_[i]: process listed_[i]
    // The memory readings of the last scan, by id; the workers only read
    // them, and they are replaced once the workers are joined.
    std::vector<MemoryReading> memoryReadings_;
    std::vector<Worker> workers_;
    linux_proc::ProgramClaims claims_;
    // The processes of the last snapshot whose program is kept, by id; made
    // after each scan, only read while the workers run.
    std::vector<KeptProcess> kept_;
    std::uint64_t keptTable_ = 0;  // the mount table's version they rest on
    std::uint64_t keptLoader_ = 0; // the loader configuration's stamp
    // What facts() keeps for the processes of one snapshot, under factsLock_
    // (facts() may be asked on several threads at once): the boot time, the
    // pid namespace of the /proc read (0: not known) and the names of the
    // users met.
    std::mutex factsLock_;
    bool bootKnown_ = false;
    std::optional<std::int64_t> boot_;
    bool procPidNsKnown_ = false;
    std::uint64_t procPidNs_ = 0;
    std::unordered_map<std::uint32_t, std::string> users_;
    // The module record of each program file and name met by addSlot: key
    // (claiming slot << 32 | first handle of the name), value its handle.
    std::unordered_map<std::uint64_t, std::uint32_t> recordOf_;
};

} // namespace korv::os
