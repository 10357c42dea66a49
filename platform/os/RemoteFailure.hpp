// Why a snapshot or an end on another machine failed, as codes with their
// data: the remote source (os/remote/) says what happened, src/Messages.cpp
// has the words for it.
#pragma once

#include <cstdint>
#include <string>

namespace korv::os {

// Why a host is refused before ssh is started.
enum class HostProblem : std::uint8_t {
    none,    // it may be tried
    empty,   // no host was given
    option,  // it begins with '-': ssh would take it for an option
    blanked, // it holds a blank or a control character
};

// What of a handed-over snapshot does not hold (os/remote/SnapshotWire.hpp).
enum class SnapshotDamage : std::uint8_t {
    none,
    headerCut,            // the header is cut short
    sizesDisagree,        // the header's sizes do not add up to the bytes received
    bufferShort,          // the status buffer is shorter than its pointer record
    bufferTooLarge,       // the status buffer is larger than its links can reach
    firstProcessOverlaps, // the first process record overlaps the pointer record
    processChainRunsOff,  // the process chain runs off the end of the buffer
    processRecordRunsOff, // a process record runs off the end of the buffer
    threadsMisplaced,     // a process record's threads are not where its record ends
    threadsRunOff,        // a process's thread records run off the end of the buffer
    moduleChainBack,      // the module chain goes back
    moduleRecordRunsOff,  // a module record runs off the end of the buffer
    handleListRunsOff,    // a module record's handle list runs off the end of the buffer
    moduleNameRunsOff,    // a module record's name runs off the end of the buffer
    namesCut,             // the names section is cut short
    namesEntryBad,        // it gives an entry twice, entry 0 or one it cannot read
    namesTrailing,        // it has bytes after its last entry
    notesCut,             // the same of the notes section
    notesEntryBad,
    notesTrailing,
    factsCut,         // the facts section is cut short
    factsUnreadable,  // the facts of process `pid` cannot be read
    factsTrailing,    // the facts section has bytes after its last entry
    noticeUnreadable, // the notice cannot be read
};

struct RemoteFailure {
    enum class Why : std::uint8_t {
        none,           // nothing failed
        hostRefused,    // the host was refused before ssh ran (hostProblem)
        programUnsafe,  // the remote program's path may not be sent to a shell
        sshUnstartable, // ssh could not be run: `call` (a call's name, or ssh's path) failed
                        // with `error`
        timedOut,       // `step` did not come within the deadline; ssh was ended
        tooLarge,       // `step` was larger than any snapshot can be (ssh was ended), or
                        // the names a snapshot's processes show would be
        signalled,      // ssh was ended by a signal before `step` came
        cancelled,      // the user stopped waiting for `step`; ssh was ended
        cannotConnect,  // ssh's own failure (its status 255); `said`: its last line
        programMissing, // the remote shell found no korvelin-snapshot (126, 127)
        olderProgram,   // the korvelin-snapshot there does not know the option
        programFailed,  // korvelin-snapshot there exited with `status`; `said`: its last line
        noSnapshot,     // it could take no snapshot there; `said`: its reason
        notASnapshot,   // what came is not a snapshot
        version,        // the snapshot is of format version `found`, this program reads `reads`
        byteOrder,      // the snapshot is of the other byte order
        damaged,        // the snapshot does not hold (`damage`, with `pid`)
        badAnswer,      // the answer to an end tree does not read
    };
    // What was waited for.
    enum class Step : std::uint8_t { snapshot, answer };

    Why why = Why::none;
    Step step = Step::snapshot;
    std::string host; // as the user named it
    HostProblem hostProblem = HostProblem::none;
    std::string call;
    int error = 0;
    int status = 0;
    std::string said;
    std::uint32_t found = 0;
    std::uint32_t reads = 0;
    SnapshotDamage damage = SnapshotDamage::none;
    std::uint32_t pid = 0;

    explicit operator bool() const { return why != Why::none; }
};

} // namespace korv::os
