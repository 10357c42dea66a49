// Why something of a process is not known, as codes with their data: the
// operating system layer says what happened, the program has the words for
// it (src/Messages.hpp), so that no sentence a user reads is made here.
#pragma once

#include "os/ElfError.hpp"
#include "os/RemoteFailure.hpp"

#include <cstdint>
#include <string>

namespace korv::os {

// Why the mount check leaves a file alone: a file system that may not answer
// would hold the asking thread for ever.
struct MountRefusal {
    enum class Kind : std::uint8_t {
        none,           // it may be read
        onMount,        // it lies on a file system of type fsType that may not answer
        unmounted,      // it lies on a file system that is no longer mounted
        mapsUnreadable, // (a program file) its maps cannot be read: its file system is not known
        notInMaps,      // (a program file) its maps do not show it: its file system is not known
        unknown,        // (a root directory) its file system is not known
        noDirectory,    // (a relative path) our working directory is not known
    };
    Kind kind = Kind::none;
    std::string fsType; // onMount: the type as the mount table gives it, not escaped

    explicit operator bool() const { return kind != Kind::none; }
    bool operator==(const MountRefusal&) const = default;
};

// Why the modules (the shared libraries of its program file) of a process are
// not known.
struct ModulesUnknown {
    enum class Why : std::uint8_t {
        known,             // nothing is wrong
        kernelThread,      // a kernel thread runs no program file
        ended,             // the process has ended and waits for its parent (a zombie)
        nothingReadable,   // nothing of the process can be read
        programNotKnown,   // it is not shown by its program file, which is not known
        programUnreadable, // its program file cannot be read (error: errno)
        programRefused,    // the mount check refused its program file (refusal)
        rootRefused,       // the mount check refused its root directory (refusal)
        rootUnreadable,    // its root directory cannot be read (error: errno)
        tooManyRoots,      // the snapshot met the roots of more than `limit` chroots
        programDamaged,    // the ELF reader refused its program file (elf)
        said,              // a test double's or a canned snapshot's own text (said)
        partial,           // they are listed, but for those a bound left unlooked for (bound)
        silent,            // its program file did not answer within the deadline
        unasked,           // this snapshot met `limit` program files that did not answer
        helperMissing,     // the helper that reads program files is not installed
        helperUnstartable, // that helper cannot be started (error: errno)
        helperBroken,      // that helper stopped working
    };
    Why why = Why::known;
    int error = 0;
    std::uint32_t limit = 0;
    MountRefusal refusal;
    elf::ElfError elf = elf::ElfError::none;
    std::string said;
    elf::LoaderBound bound;

    static ModulesUnknown because(Why why) { return withError(why, 0); }
    static ModulesUnknown withError(Why why, int error) {
        return {why, error, 0, {}, elf::ElfError::none, {}, {}};
    }
    static ModulesUnknown refused(Why why, MountRefusal refusal) {
        return {why, 0, 0, std::move(refusal), elf::ElfError::none, {}, {}};
    }
    explicit operator bool() const { return why != Why::known; }
    // Whether the modules are listed (all, or all but those a bound left out).
    bool listed() const { return why == Why::known || why == Why::partial; }
    bool operator==(const ModulesUnknown&) const = default;
};

// Why the last snapshot could not be taken.
struct FillFailure {
    enum class Why : std::uint8_t {
        none,           // it did not fail, or the source says nothing
        listUnreadable, // the list of processes at `root` cannot be read (error: errno)
        said,           // a test double's own text (said)
        remote,         // another machine's snapshot did not come or did not hold (remote)
    };
    Why why = Why::none;
    int error = 0;
    std::string root;
    std::string said;
    RemoteFailure remote;
};

// Something the user should know about every snapshot, once.
struct SnapshotNotice {
    enum class Why : std::uint8_t {
        none,   // nothing to say
        hidden, // the process file system at mountPoint is mounted with hidepid
        said,   // a test double's own text (said)
    };
    Why why = Why::none;
    std::string mountPoint;
    std::string hidepid;    // the option's value as the mount table gives it
    bool invisible = false; // other users' processes are not listed at all
    std::string said;
};

} // namespace korv::os
