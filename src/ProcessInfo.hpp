// The process table: one snapshot of the system turned into an ordered list
// of processes, parents before their children, each indented by two blanks
// per tree level so that a list filled in table order shows the tree.
#pragma once

#include "os/ProcessSource.hpp"
#include "os/StatusBuffer.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class PI_Object {
public:
    // Uses the system's process source (Linux /proc).
    PI_Object();
    // Uses `source`, which must outlive the table (tests pass a fake).
    explicit PI_Object(korv::os::ProcessSource& source);
    ~PI_Object();
    PI_Object(const PI_Object&) = delete;
    PI_Object& operator=(const PI_Object&) = delete;

    // Takes a new snapshot and rebuilds the whole table. When the snapshot
    // cannot be taken the table is empty and LastError() says why.
    void Refresh();
    // Appends the entries below `parent` at indentation `width`; the call for
    // parent 0 also lists every process whose parent is not in the snapshot.
    // Refresh calls it with (0, 0) after indexing the snapshot.
    void ProcTree(std::uint32_t parent, std::uint32_t width);

    // Accessors by 0-based index in table order; callers keep
    // 0 <= index < GetNumber().
    int GetNumber() const { return count_; }
    // The display name: ProcIndent blanks, then the whole ProcPath, however
    // deep the entry and however long its path. Valid until the next Refresh.
    const char* ProcName(int index) const;
    // The display name in its two parts, without building it: the number of
    // leading blanks (2 per tree level) and the program module's path.
    std::uint32_t ProcIndent(int index) const { return entries_[index].indent; }
    std::string_view ProcPath(int index) const {
        const Entry& e = entries_[index];
        return {names_.data() + e.nameOffset, e.nameLength};
    }
    std::uint32_t ProcId(int index) const { return entries_[index].pid; }
    std::uint16_t ProcPrty(int index) const { return entries_[index].priority; }
    std::uint32_t ProcParId(int index) const { return entries_[index].parentPid; }
    std::uint32_t ThreadCount(int index) const { return entries_[index].threadCount; }
    // Clock ticks after boot (proc(5) stat field 22): with the id, it tells
    // this process from a later one given the same id.
    std::uint64_t ProcStartTime(int index) const { return entries_[index].startTime; }
    // The id and start time together: the process the user saw on that line,
    // as kill, tree end and facts name it.
    korv::os::ProcessKey ProcKey(int index) const {
        return {entries_[index].pid, entries_[index].startTime};
    }
    // The index of the first entry with process id `pid` (a process can be
    // listed twice), -1 when the table has none.
    int IndexOf(std::uint32_t pid) const;
    // The entry's level in the tree (0 = top).
    std::uint32_t ProcDepth(int index) const { return entries_[index].indent / 2; }
    // korv::os::sb::kFlag* bits (values that could not be read) and where the
    // display name came from (korv::os::sb::nameOrigin).
    std::uint16_t ProcFlags(int index) const { return entries_[index].flags; }
    // Why the entry's modules are not known (or not all listed), or null;
    // overwritten by the next call.
    const char* ModuleNote(int index);
    // One line describing thread `thread` of the entry (the first thread when
    // `thread` is out of range); overwritten by the next call.
    const char* ThreadInfo(int index, int thread);
    // The fields of that thread's record, picked as ThreadInfo picks it; all
    // 0 for an entry without threads.
    korv::os::sb::ThreadFields ThreadRecord(int index, int thread) const;
    // The number of modules the entry's program file refers to, 0 when no
    // module record has the entry's module handle.
    int ModuleNumber(int index) const;
    // The full name of module `module` of the entry's module record, whole,
    // or null when no module record has the entry's module handle;
    // overwritten by the next call.
    const char* ModuleName(int index, int module);

    // What the process costs, from the snapshot (ProcessFigures.hpp turns
    // them into words); each is none when the source could not read it.
    // CPU time used, user and system, in clock ticks (proc(5) stat 14 + 15).
    std::optional<std::uint64_t> CpuTime(int index) const;
    // Resident memory and the private part of it (resident less the
    // file-backed and shared-memory pages), in bytes.
    std::optional<std::uint64_t> ResidentBytes(int index) const;
    std::optional<std::uint64_t> PrivateBytes(int index) const;
    // The CPU time the process used between the previous snapshot and this
    // one, as a fraction of one CPU (2.0: two CPUs all the time), over
    // ShareInterval(). None before there are two snapshots of that same
    // process (same id, same start time), or when its CPU time is not known.
    std::optional<double> CpuShare(int index) const;
    // Seconds between the previous snapshot and the last one; none after the
    // first snapshot (or the first after a failed one, or a new source).
    std::optional<double> ShareInterval() const;
    // This program's own process.
    bool IsSelf(int index) const;
    // When the last Refresh that took a snapshot ended, on the steady clock;
    // none before the first, or after a failed one.
    std::optional<std::chrono::steady_clock::time_point> RefreshedAt() const {
        return refreshedAt_;
    }

    korv::os::ProcessSource& Source();
    // A new source starts the CPU shares afresh: its processes are not the
    // previous snapshot's.
    void SetSource(korv::os::ProcessSource& source);
    // Empty when the last Refresh took a snapshot.
    const std::string& LastError() const { return lastError_; }
    // What the source says of the last snapshot as a whole (for example that
    // other users' processes are hidden); empty when nothing.
    const std::string& Notice() const { return notice_; }
    std::size_t BufferSize() const { return bufferSize_; }
    // The status buffer of the last Refresh, as the source filled it but for
    // the type words, which the tree walk rewrites.
    std::span<const std::byte> StatusBuffer() const { return buffer(); }

private:
    // The paths of all entries lie back to back in names_, each followed by
    // a NUL, so the table's memory follows the paths' real lengths. The
    // indentation is a count: a display name with its blanks is only built
    // when ProcName asks for it (a chain 10,000 deep would otherwise hold
    // 100 MB of blanks).
    struct Entry {
        std::uint64_t startTime;
        std::uint32_t pid;
        std::uint32_t parentPid;
        std::uint32_t threadCount;
        std::uint32_t threadLink; // offset of the first thread record
        std::uint32_t note;       // handle of the text that says why its modules are not known
        std::uint32_t module;     // handle of its name and of its program file's module record
        std::uint16_t priority;
        std::uint16_t flags;
        std::uint32_t indent;
        // Its program file's module record once findModuleRecord looked for
        // it (0 when there is none), kNone before: the details ask for it
        // once per module.
        mutable std::uint32_t moduleRecord;
        std::size_t nameOffset; // into names_
        std::size_t nameLength;
        mutable const char* display; // ProcName once built, else null
        std::uint32_t record;        // offset of its process record in the buffer
    };
    // The CPU time of one process of the previous snapshot.
    struct CpuSample {
        std::uint64_t startTime;
        std::uint32_t pid;
        std::uint64_t cpuTime;
        // Chain order, which is start time, then id.
        bool operator<(const CpuSample& o) const {
            return startTime != o.startTime ? startTime < o.startTime : pid < o.pid;
        }
    };

    struct Record {           // one process record, in chain order
        std::uint32_t offset; // of the record in the buffer
        std::uint32_t pid;
        std::uint32_t nextSibling; // next record with the same parent, kNone at the end
    };
    struct Slot { // children of one parent id
        std::uint32_t parent;
        std::uint32_t first;
        std::uint32_t last;
    };
    struct Frame { // one level of the tree walk
        std::uint32_t parent;
        std::uint32_t width;
        std::uint32_t cursor; // next child (pass 1) or next record (pass 2)
        std::uint32_t root;   // pass 2: the record whose descendants are being listed
        bool secondPass;
    };
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

    std::span<std::byte> buffer() { return {buffer_.get(), bufferSize_}; }
    std::span<const std::byte> buffer() const { return {buffer_.get(), bufferSize_}; }
    bool growBuffer();
    void indexSnapshot();
    std::uint32_t firstChild(std::uint32_t parent) const;
    void listRecord(const Record& r, std::uint32_t width);
    std::uint32_t findModuleRecord(int index) const;
    std::uint32_t moduleRecordOf(std::uint32_t handle) const;
    void keepCpuSamples();
    std::optional<double> shareOf(std::uint32_t record) const;

    korv::os::ProcessSource* source_ = nullptr;
    std::unique_ptr<std::byte[]> buffer_;
    std::size_t bufferSize_ = 0;
    std::vector<Entry> entries_; // grows, never shrinks: a refresh reuses it
    int count_ = 0;
    std::vector<Record> records_;
    std::vector<Slot> slots_; // open addressing, size a power of two
    std::vector<Frame> stack_;
    std::string lastError_;
    std::string names_;
    // The display names ProcName built since the last Refresh; a deque keeps
    // each one in place while more are added.
    mutable std::deque<std::string> built_;
    char threadText_[512] = {};
    std::string moduleText_;
    std::string notice_;
    std::string noteText_;
    // The previous snapshot's CPU times, sorted, and when each snapshot was
    // taken (kPtrTakenAt, or the table's steady clock where the source does
    // not say), in nanoseconds.
    std::vector<CpuSample> previous_;
    std::optional<std::uint64_t> previousTakenAt_;
    std::optional<std::uint64_t> takenAt_;
    std::optional<double> interval_;
    std::optional<std::chrono::steady_clock::time_point> refreshedAt_;
};

// The program's one process table.
extern PI_Object PI_Info;

// Ends process `pid` alone, provided it is still the process PI_Info lists
// under that id (an id it does not list is refused as another process's);
// answers a korv::os::KillResult (0 = success).
int MyKillProcess(unsigned long pid, korv::os::EndSignal signal = korv::os::EndSignal::request);
