// The four system services the process table needs, behind one interface.
// The Linux implementation (linux/LinuxProcessSource) reads /proc; tests use
// FakeProcessSource, which serves buffers they build.
#pragma once

#include "os/ModulesUnknown.hpp"
#include "os/ProcessKey.hpp"
#include "os/ProcessOrigin.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korv::os {

enum class FillResult {
    ok,             // the buffer holds a complete snapshot
    bufferTooSmall, // nothing usable was written; offer a larger buffer
    failed,         // no snapshot could be taken; lastError() says why
};

// Result codes of kill(). 0 is success, as the caller expects of a kill service.
enum KillResult : int {
    killSuccess = 0,
    killNotPermitted = 1,     // the process belongs to another user (EPERM)
    killAlreadyEnded = 2,     // no process has that id any more (ESRCH)
    killIdReused = 3,         // the id now names another process; nothing was signalled
    killInvalidId = 4,        // 0, negative as pid_t, or above pid_max: no system call made
    killFailed = 5,           // any other failure
    killKernelThread = 6,     // a kernel thread: the kernel drops the signal; none sent
    killNamespaceInit = 7,    // first of its pid namespace without a SIGTERM handler; none sent
    killAtLowestPriority = 8, // lowering the priority: it is at the lowest already; none changed
    killOwnNamespaceInit = 9, // SIGKILL to the first of the pid namespace we run in: dropped
};

// What can be done to a process short of ending it.
enum class ProcessAction {
    pause,         // SIGSTOP: every thread stops until it is continued
    resume,        // SIGCONT: a paused process runs on
    lowerPriority, // one step down the nice scale (nice + 1), to at most 19
};

// One process of a tree to be ended, as the snapshot recorded it.
struct TreeMember {
    ProcessKey key;
    std::uint32_t parentPid = 0;
    std::string name;  // the program path as the process list shows it
    bool self = false; // this program's own process
};

// The signal a tree is ended with.
enum class EndSignal {
    request, // SIGTERM: the process may tidy up, or refuse
    atOnce,  // SIGKILL
};

// What ending a tree did. Every member, and every child found stopped under
// one, is counted once, in exactly one of these.
struct TreeEndResult {
    std::vector<TreeMember> ended;        // were sent the signal
    std::vector<TreeMember> notPermitted; // belong to another user; never stopped
    std::size_t alreadyEnded = 0;         // had ended, or their id names another process now
    std::size_t failed = 0;               // could not be signalled for another reason
    // The kernel would drop the signal: the first process of a pid namespace
    // that does not handle the end request, or, for the signal to end at
    // once, the first of the namespace this program runs in. Never stopped.
    std::vector<TreeMember> cannotEnd;
    std::size_t lateChildren = 0; // of `ended`: found under stopped members, not
                                  // among those given (started after the snapshot)
    bool selfIncluded = false;    // this program was a member, signalled last
    // Not members and never signalled: processes that started after the
    // snapshot and run outside the tree when its members are stopped, each
    // in the session, the process group or the control groups of a member
    // but not in those of its parent, and a child of an ancestor of the root
    // as the snapshot had it (where a
    // process goes when the one that started it ends, see ProcessSource::
    // endTree), and the processes those started. Nothing records whether a
    // member started them. Parents before their children.
    std::vector<TreeMember> outside;
};
// What facts() found out.
enum class FactsRead {
    ok,      // the facts hold what could be read (a refused file leaves its fields unset)
    ended,   // the process has ended, or its id now names a later process
    refused, // nothing of the process is readable
};

// Facts about one process that the snapshot does not carry, read when they
// are asked for.
struct ProcessFacts {
    ProcessOrigin origin;
    char state = '?';                 // proc(5) stat field (3): R, S, D, Z, T, t, X, I, ...
    std::optional<std::uint32_t> uid; // the effective user id
    // The display name byte for byte: neither escaped nor cut.
    std::string name;
    // The program file's path; none for kernel threads, zombies and
    // processes whose program is not known.
    std::optional<std::string> programPath;
    // With FactsDepth::withModules: the shared libraries of the program
    // file, byte for byte, or none and modulesUnknown saying why.
    std::optional<std::vector<std::string>> modules;
    ModulesUnknown modulesUnknown;
    // The user name of uid; empty when the user database does not know it.
    std::string user;
    // When the process started, in seconds since the epoch; none when the
    // boot time is not known.
    std::optional<std::int64_t> startedAt;
    // The arguments, separated by blanks, each escaped as display names are
    // (unlike `name`, this is text to show); empty for kernel threads and
    // zombies. commandLineCut: longer than could be read, and cut.
    std::string commandLine;
    bool commandLineCut = false;
};

// How much facts() reads. originAlone: `origin` and `state` only (what Find
// and korvelin-snapshot --details ask of every process); origin: all but the
// modules (the tip); withModules: everything.
enum class FactsDepth { originAlone, origin, withModules };

// How much of every process a snapshot reads. `full`: all a snapshot
// carries. `tree`: for a caller that shows the tree by name alone and reads
// nothing else of it: a source may then leave out what it reads only for
// the rest, and the snapshot lists no module of any process (a process
// shown by its program file has no note why; the others keep theirs), gives each process's memory
// as far as its stat tells it (the private part not known) and the thread records only of a process
// with one thread (the others have none, kFlagThreadsUnknown).
enum class SnapshotScope { full, tree };

/// A source of process snapshots and the calls that act on the last one.
///
/// Call order. Every query (fullModuleName, moduleNote, priority, treeOf)
/// answers about the *last snapshot*, the one the latest fillStatusBuffer
/// took:
/// - Before the first fill, and after a fill that answered failed, there is
///   no last snapshot. fullModuleName answers "", priority answers false and leaves prty as it
///   was, and treeOf answers no member. Nothing of a snapshot taken before a
///   failed fill is answered.
/// - After a fill that answered bufferTooSmall, the snapshot that did not fit
///   is the last one, and the next fill with a larger buffer lays out
///   that same snapshot instead of taking a new one (the Linux source; the
///   none source's snapshot never changes). The queries answer about it,
///   although the buffer holds none of it.
/// - lastError() describes the latest failed fill and is "" after one that
///   did not fail; notice() holds only after a fill that answered ok.
///   facts() and bootTime() do not depend on any fill.
/// - kill, act and endTree act on the processes they are given, by id and start
///   time as the caller's table recorded them, not on the last snapshot (the
///   none source, which signals nothing, answers killInvalidId before the
///   first fill).
///
/// FakeProcessSource, the test double, answers what its test set up whatever
/// fills were made, and kill and act answer the result the test chose.
class ProcessSource {
public:
    virtual ~ProcessSource() = default;

    // Fills `buffer` with one snapshot in the layout of StatusBuffer.hpp. The
    // whole span is offered. On bufferTooSmall the buffer holds no partial
    // chain, and the caller asks again with a larger buffer.
    virtual FillResult fillStatusBuffer(std::span<std::byte> buffer) = 0;

    // The full path name of module `handle` of the last snapshot, whole,
    // however long; empty when the handle names no module. The text stays
    // valid until the next fillStatusBuffer.
    virtual std::string_view fullModuleName(std::uint32_t handle) = 0;

    // Why the modules of a process of the last snapshot are not known: `note`
    // is its record's note (sb::kProcNote), 0 when they are known.
    virtual ModulesUnknown moduleNote(std::uint32_t note) const {
        static_cast<void>(note);
        return {};
    }

    // The priority recorded for `pid` in the last snapshot. False when the last
    // snapshot has no such process.
    virtual bool priority(std::uint32_t pid, std::uint16_t& prty) = 0;

    // Ends `process` alone, provided its id still names the process that
    // started at its start time: with the end request that it may catch
    // (SIGTERM on Linux), or at once (SIGKILL). Ids outside 1..pid_max make
    // no system call.
    virtual KillResult kill(const ProcessKey& process, EndSignal signal) = 0;
    KillResult kill(const ProcessKey& process) { return kill(process, EndSignal::request); }

    // Pauses, continues or lowers the priority of `process`, through the
    // same checks as kill: provided its id still names the process that
    // started at its start time. Lowering the priority lowers that of each
    // of its threads by one step, those at the lowest left as they are;
    // killAtLowestPriority when all are.
    virtual KillResult act(const ProcessKey& process, ProcessAction action) = 0;

    // The process `pid` of the last snapshot and all its descendants there,
    // found by parent id: the root first, every parent before its children,
    // siblings in snapshot order, each process once. Empty when the last
    // snapshot has no process `pid` (or pid is 0, which is nobody).
    virtual std::vector<TreeMember> treeOf(std::uint32_t pid) const = 0;

    // Ends the processes `members` (a tree as treeOf gave it, root first) and
    // the children they start meanwhile, so that none escapes and no stranger
    // is hit:
    // - each member is pinned and compared by start time with the snapshot:
    //   one that changed is left alone and counted as already ended;
    // - the members are stopped top-down, so none can start another child;
    // - children of stopped members that are not members yet (started after
    //   the snapshot) are pinned, stopped and added, until there are no more;
    // - each is sent `signal` and then continued, so that it can handle it;
    // - while they are stopped, the processes that left the tree since the
    //   snapshot are looked for (TreeEndResult::outside): a process whose
    //   parent ends is given to the nearest subreaper above it, or to the
    //   first process of its pid namespace, and the kernel keeps no record
    //   of the parent it had, so they are only listed, for the caller to
    //   offer.
    // A member that refuses (not permitted) is never stopped. Every member that
    // was stopped is continued, on every path. This program's own process is
    // never stopped; when it is a member it is signalled last, after every
    // other member was continued.
    virtual TreeEndResult endTree(std::span<const TreeMember> members, EndSignal signal) = 0;

    // Why the last fillStatusBuffer failed.
    virtual FillFailure lastError() const { return {}; }

    // How much of every process the next snapshots read (full until told).
    // The default reads all of it whatever it is told.
    virtual void setSnapshotScope(SnapshotScope scope) { static_cast<void>(scope); }

    // For a source whose snapshot may take long (another machine's): begins
    // taking the next snapshot without waiting for it and answers a
    // descriptor that becomes readable once it has come or failed; the next
    // fillStatusBuffer answers with it (waiting for it if it has not come).
    // While one is begun and not taken, the same descriptor again. -1: the
    // source takes its snapshots as it is filled (the default).
    virtual int beginSnapshot() { return -1; }
    // Gives up the snapshot beginSnapshot began, whether it has come or not:
    // what it runs is ended before this returns, and the next fill takes a
    // new one. Nothing when none is begun.
    virtual void abandonSnapshot() {}

    // Reads what `facts` describes for `process`, provided its id still names
    // the process that started at its start time (as the snapshot recorded
    // it). Costs a few small reads of that one process; it
    // is never called while a snapshot is taken, and may be called on several
    // threads at once (so are bootTime and those of one source; for
    // korvelin-snapshot --details). The default knows nothing.
    virtual FactsRead facts(const ProcessKey& process, ProcessFacts& facts,
                            FactsDepth depth = FactsDepth::origin);

    // When the system booted, in seconds since the epoch; none when unknown.
    virtual std::optional<std::int64_t> bootTime() { return std::nullopt; }

    // The machine the snapshots come from, as the user named it ("user@host");
    // empty for this one. An administrator's retry is offered only here.
    virtual std::string host() const { return {}; }

    // Why the latest kill or endTree could not reach the processes at all
    // (a connection to another machine that failed); none when it could.
    virtual RemoteFailure endProblem() const { return {}; }

    // Something the user should know about every snapshot, once (for example
    // that the system hides other users' processes); empty when there is
    // nothing to say. Valid after a fill that answered ok.
    virtual SnapshotNotice notice() const { return {}; }
};

// The tree of `root` among n processes of a snapshot, as treeOf answers it:
// indexes of the members, root first (the first process with that id), every
// parent before its children, siblings in index order, each id once.
// pidOf(i) and parentOf(i) give process i's id and parent id.
//
// In a sound snapshot (each id once, no parent loop) these are the lines the
// process list shows below the root's line, in that order (the table's walk,
// PI_Object::ProcTree). It is a walk of its own because a tree end must name
// each process once however the snapshot is damaged: where the table lists a
// record twice (an id listed twice, a loop of parent links), this walk takes
// the id once and stops at the loop.
std::vector<std::size_t> treeIndexes(std::size_t n, std::uint32_t root,
                                     const std::function<std::uint32_t(std::size_t)>& pidOf,
                                     const std::function<std::uint32_t(std::size_t)>& parentOf);
// Clock ticks per second, the unit of start times (sysconf(_SC_CLK_TCK)).
long clockTicksPerSecond();

// The login name of user `uid` in the user database; none when it has none.
std::optional<std::string> userName(std::uint32_t uid);

// The process-wide default source of the backend the build chose: Linux
// /proc at "/proc", or the none backend's canned snapshot.
ProcessSource& defaultProcessSource();
// A new source that reads the process file system mounted at root, for a
// backend that reads one (linux); nullptr for one that does not (none).
std::unique_ptr<ProcessSource> processSourceAt(const std::string& root);

} // namespace korv::os
