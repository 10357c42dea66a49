/*
 * Turns failure codes, statuses and notices about processes, ELF files and remote snapshots into
 * sentences for the user. A function switches on the reason, picks a whole translatable sentence
 * with tr or trn, and puts values into its %1, %2 markers with fill. Larger messages are built
 * from smaller ones: modulesUnknown falls back on modulesNote, which uses elfError, loaderBound
 * and the mount sentences, and fillFailure hands remote trouble to remoteFailure. No state is kept
 * between calls. In many of the functions a reason that means nothing is wrong gives an empty
 * string.
 */
#include "Messages.hpp"

#include "res/Text.hpp"
#include "res/TextCodec.hpp"

#include "Words.hpp"

#include <cstring>
#include <initializer_list>
#include <string_view>

namespace korv::messages {

using os::elf::ElfError;
using words::fill;
using words::tr;
using words::trn;

// Each answer must be a sentence that stands alone, because modulesNote sets it after "Its modules
// are not known." and modulesUnknown returns it by itself. ElfError::none gets a sentence too,
// unlike the reasons in loaderBound and modulesNote that give an empty string.
const char* elfError(ElfError error) {
    switch (error) {
    case ElfError::none:
        return tr("The file was read without trouble.");
    case ElfError::notElf:
        return tr("The file is not an ELF file.");
    case ElfError::truncated:
        return tr("The file ends inside its ELF header.");
    case ElfError::badClass:
        return tr("The ELF header gives a class that is neither 32-bit nor 64-bit.");
    case ElfError::badByteOrder:
        return tr("The ELF header gives a byte order that is neither little nor big endian.");
    case ElfError::badVersion:
        return tr("The ELF header gives an unknown ELF version.");
    case ElfError::badProgramHeaderSize:
        return tr("The ELF header gives a wrong size for program header entries.");
    case ElfError::tooManyProgramHeaders:
        return tr("The ELF header gives an implausibly large number of program headers.");
    case ElfError::programHeadersOutsideFile:
        return tr("The program header table lies past the end of the file.");
    case ElfError::dynamicOutsideFile:
        return tr("The dynamic section lies past the end of the file.");
    case ElfError::dynamicTooLarge:
        return tr("The dynamic section is implausibly large.");
    case ElfError::noStringTable:
        return tr("The dynamic section names libraries but has no string table.");
    case ElfError::stringTableUnmapped:
        return tr("The dynamic string table's address lies in no loaded segment.");
    case ElfError::stringTableOutsideFile:
        return tr("The dynamic string table runs past its segment or the end of the file.");
    case ElfError::stringOutsideTable:
        return tr("A library name lies outside the dynamic string table.");
    case ElfError::stringNotTerminated:
        return tr("A library name is not terminated inside the dynamic string table.");
    case ElfError::stringTooLong:
        return tr("A library name is implausibly long.");
    case ElfError::tooManyNeeded:
        return tr("The dynamic section names an implausibly large number of libraries.");
    case ElfError::readFailed:
        return tr("The file could not be read; it may have changed while it was read.");
    case ElfError::notOpenRegular:
        return tr("The program file is not an open regular file.");
    }
    // The switch has no default label, so a compiler that checks enum switches can report an
    // enumerator left out. A value that matches no case ends here.
    return tr("The file is damaged.");
}

// Says which limit cut the search for libraries short. The texts differ in scope: some limits hold
// for one program, others for the whole snapshot, and bound.limit is a count or a number of bytes
// depending on bound.kind.
std::string loaderBound(const os::elf::LoaderBound& bound) {
    using Kind = os::elf::LoaderBound::Kind;
    // Made a string once for the cases below; with a limit of 64 and Kind::searchDirs the text
    // reads "are bounded at 64".
    const std::string n = std::to_string(bound.limit);
    // TRANSLATORS: %1 is a number (a count or a size in bytes).
    switch (bound.kind) {
    case Kind::none:
        return {};
    case Kind::searchDirs:
        return fill(tr("Not every library was looked for: one program's search directories (run "
                       "paths, loader configuration, system directories) are bounded at %1, and "
                       "the rest were not searched."),
                    {n});
    case Kind::programLookups:
        return fill(tr("Not every library was looked for: the search for one program's libraries "
                       "stops after %1 look-ups."),
                    {n});
    case Kind::snapshotLookups:
        return fill(tr("Not every library was looked for: the search for libraries stops after %1 "
                       "look-ups in one snapshot."),
                    {n});
    case Kind::snapshotListings:
        return fill(tr("Not every library was looked for: the search for libraries lists at most "
                       "%1 directories in one snapshot, and the rest were not searched."),
                    {n});
    case Kind::snapshotNames:
        return fill(tr("Not every library was looked for: the search for libraries reads at most "
                       "%1 names of directories in one snapshot."),
                    {n});
    case Kind::snapshotConfigBytes:
        return fill(tr("Not every library was looked for: the loader caches and configurations "
                       "read in one snapshot are bounded at %1 bytes, and its loader cache was "
                       "not read."),
                    {n});
    case Kind::configFiles:
        return fill(tr("Not every library was looked for: its loader configuration has more than "
                       "%1 files, and the rest was not read."),
                    {n});
    case Kind::configBytes:
        return fill(tr("Not every library was looked for: its loader configuration is larger than "
                       "%1 bytes, and the rest was not read."),
                    {n});
    case Kind::configDirs:
        return fill(tr("Not every library was looked for: its loader configuration names more "
                       "than %1 directories, and the rest were not searched."),
                    {n});
    }
    return {};
}

namespace {

// Why the mount check left a file alone, as a whole sentence: on its own, or
// (asNote) after "Its modules are not known: " as the details say it. Each
// sentence is whole, for the translation; "" for none.
std::string refusalSentence(const os::MountRefusal& refusal, Refused what, bool asNote) {
    using Kind = os::MountRefusal::Kind;
    // These flags matter for onMount and unmounted alone; the other kinds have their subject built
    // into the text. In the short form, a value of what that is neither of the two gets the
    // wording with "It".
    const bool program = what == Refused::programFile;
    const bool root = what == Refused::rootDirectory;
    switch (refusal.kind) {
    case Kind::none:
        break;
    case Kind::onMount: {
        std::string type;
        text::appendEscaped(type, refusal.fsType);
        // TRANSLATORS: %1 is the type of a file system, such as fuse.sshfs or nfs4.
        const char* sentence =
            asNote ? (program ? tr("Its modules are not known: its program file lies on a %1 file "
                                   "system, which is not read because it may not answer.")
                              : tr("Its modules are not known: its root directory lies on a %1 "
                                   "file system, which is not read because it may not answer."))
            : program ? tr("Its program file lies on a %1 file system, which is not read because "
                           "it may not answer.")
            : root    ? tr("Its root directory lies on a %1 file system, which is not read "
                              "because it may not answer.")
                      : tr("It lies on a %1 file system, which is not read because it may not "
                              "answer.");
        // With type fuse.sshfs, the program file and asNote false, the text starts "Its program
        // file lies on a fuse.sshfs file system". With asNote true, whatever is not the program
        // file gets the root directory sentence, as a note has no form with "It".
        return fill(sentence, {type});
    }
    case Kind::unmounted:
        return asNote ? (program ? tr("Its modules are not known: its program file lies on a file "
                                      "system that is no longer mounted, which is not read "
                                      "because it may not answer.")
                                 : tr("Its modules are not known: its root directory lies on a "
                                      "file system that is no longer mounted, which is not read "
                                      "because it may not answer."))
               : program ? tr("Its program file lies on a file system that is no longer mounted, "
                              "which is not read because it may not answer.")
               : root    ? tr("Its root directory lies on a file system that is no longer "
                                 "mounted, which is not read because it may not answer.")
                         : tr("It lies on a file system that is no longer mounted, which is not "
                                 "read because it may not answer.");
    case Kind::mapsUnreadable:
        // The parameter what is not asked here or for notInMaps: both kinds concern the maps of
        // the process, which would show the file system of its program file.
        return asNote ? tr("Its modules are not known: the file system of its program file is not "
                           "known (its maps cannot be read), so the file is not read in case it "
                           "does not answer.")
                      : tr("The file system of its program file is not known (its maps cannot be "
                           "read), so the file is not read in case it does not answer.");
    case Kind::notInMaps:
        return asNote ? tr("Its modules are not known: the file system of its program file is not "
                           "known (its maps do not show the file), so the file is not read in "
                           "case it does not answer.")
                      : tr("The file system of its program file is not known (its maps do not "
                           "show the file), so the file is not read in case it does not answer.");
    case Kind::unknown:
        return asNote ? tr("Its modules are not known: the file system of its root directory is "
                           "not known, so it is not read in case it does not answer.")
                      : tr("The file system of its root directory is not known, so it is not read "
                           "in case it does not answer.");
    case Kind::noDirectory:
        return asNote ? tr("Its modules are not known: its directory is not known.")
                      : tr("Its directory is not known.");
    }
    return {};
}

using Why = os::ModulesUnknown::Why;

// Which file was refused follows from why.why. Both callers come here only for programRefused and
// rootRefused, so anything but programRefused means the root directory.
std::string refusalOf(const os::ModulesUnknown& why, bool asNote) {
    return refusalSentence(
        why.refusal, why.why == Why::programRefused ? Refused::programFile : Refused::rootDirectory,
        asNote);
}

} // namespace

// For a refusal that has no ModulesUnknown around it. It asks for the short form, so Refused
// values other than the program file and the root directory keep their own "It" wording.
std::string mountRefusal(const os::MountRefusal& refusal, Refused what) {
    return refusalSentence(refusal, what, false);
}

// The long form: where the modules are missing the text says so first, and then why. A kernel
// thread, a text made elsewhere and a partial search do not get that opening.
std::string modulesNote(const os::ModulesUnknown& why) {
    switch (why.why) {
    case Why::known:
        break;
    case Why::kernelThread:
        return tr("A kernel thread runs no program file.");
    case Why::ended:
        return tr("Its modules are not known: the process has ended.");
    case Why::nothingReadable:
        return tr("Its modules are not known: nothing of the process can be read.");
    case Why::programNotKnown:
        return tr("Its modules are not known: its program file cannot be read.");
    case Why::programUnreadable:
        // TRANSLATORS: %1 is the system's reason, such as "Permission denied".
        return fill(tr("Its modules are not known: its program file cannot be read (%1)."),
                    {std::strerror(why.error)});
    case Why::programRefused:
    case Why::rootRefused:
        return refusalOf(why, true);
    case Why::rootUnreadable:
        // TRANSLATORS: %1 is the system's reason, such as "Permission denied".
        return fill(tr("Its modules are not known: its root directory cannot be read (%1), so "
                       "where its loader found its libraries is not known."),
                    {std::strerror(why.error)});
    // The field why.limit is the number of roots here and the number of silent program files under
    // unasked, so its meaning hangs on why.why. With a limit of 16 the text says "more than 16
    // chroots or containers".
    case Why::tooManyRoots:
        return fill(tr("Its modules are not known: this snapshot met the roots of more than %1 "
                       "chroots or containers, and libraries are not looked up in further ones."),
                    {std::to_string(why.limit)});
    // One sentence is set after another: for badClass the result is "Its modules are not known.
    // The ELF header gives a class that is neither 32-bit nor 64-bit." The text of elfError
    // therefore has to bring its own full stop.
    case Why::programDamaged:
        // TRANSLATORS: %1 is a sentence that says what is wrong with the file.
        return fill(tr("Its modules are not known. %1"), {elfError(why.elf)});
    // The text arrives ready made and is returned as it is, without tr or fill, so a percent sign
    // in it is left alone.
    case Why::said:
        return why.said;
    // The search ran but stopped at a limit, so the sentence speaks of libraries not looked for
    // instead of modules not known. A bound of Kind::none gives an empty note.
    case Why::partial:
        return loaderBound(why.bound);
    case Why::silent:
        return tr("Its modules are not known: its program file did not answer.");
    // Differs from silent: this program file was not asked at all, because the snapshot had
    // already met the limit of files that did not answer.
    case Why::unasked:
        return fill(tr("Its modules are not known: this snapshot met %1 program files that did "
                       "not answer, and asked no more."),
                    {std::to_string(why.limit)});
    case Why::helperMissing:
        return tr("Its modules are not known: the helper korvelin-probe, which reads program "
                  "files, is not installed.");
    case Why::helperUnstartable:
        // TRANSLATORS: %1 is the system's reason, such as "Permission denied".
        return fill(tr("Its modules are not known: the helper korvelin-probe, which reads program "
                       "files, cannot be started (%1)."),
                    {std::strerror(why.error)});
    case Why::helperBroken:
        return tr("Its modules are not known: the helper korvelin-probe, which reads program "
                  "files, stopped working.");
    }
    return {};
}

// The short form, which says what happened without first saying that the modules are not known.
// Reasons without a short wording of their own use the long one from modulesNote, and the system's
// reason for an unreadable program file is left out.
std::string modulesUnknown(const os::ModulesUnknown& why) {
    switch (why.why) {
    case Why::ended:
        return tr("The process has exited.");
    case Why::programNotKnown:
    case Why::nothingReadable:
        return tr("The program file is not known.");
    case Why::programUnreadable:
        return tr("The program file cannot be read.");
    case Why::programRefused:
    case Why::rootRefused:
        return refusalOf(why, false);
    case Why::programDamaged:
        return elfError(why.elf);
    case Why::silent:
        return tr("Its program file did not answer.");
    // These are listed instead of a default label, so that a compiler can report a new reason that
    // has not been sorted into either group. Why::known ends as the empty string of modulesNote.
    case Why::known:
    case Why::kernelThread:
    case Why::rootUnreadable:
    case Why::tooManyRoots:
    case Why::said:
    case Why::partial:
    case Why::unasked:
    case Why::helperMissing:
    case Why::helperUnstartable:
    case Why::helperBroken:
        break;
    }
    return modulesNote(why);
}

// Explains why the process list could not be filled. Only for listUnreadable is the sentence put
// together here, from failure.root and the errno value in failure.error; the other reasons bring a
// finished text, are passed on or give an empty string.
std::string fillFailure(const os::FillFailure& failure) {
    switch (failure.why) {
    case os::FillFailure::Why::none:
        break;
    case os::FillFailure::Why::listUnreadable:
        // TRANSLATORS: %1 is a directory (/proc), %2 the system's reason.
        return fill(tr("Cannot read the list of processes from \"%1\": %2."),
                    {failure.root, std::strerror(failure.error)});
    case os::FillFailure::Why::said:
        return failure.said;
    case os::FillFailure::Why::remote:
        return remoteFailure(failure.remote);
    }
    return {};
}

std::string snapshotNotice(const os::SnapshotNotice& notice) {
    switch (notice.why) {
    case os::SnapshotNotice::Why::none:
        break;
    // The flag notice.invisible separates processes that are not listed from those of which only
    // the ids can be read. With mount point /proc and hidepid 2 the text in brackets is "/proc is
    // mounted with hidepid=2"; hidepid is handed over as text, since it may be a word.
    case os::SnapshotNotice::Why::hidden:
        // TRANSLATORS: %1 is where /proc is mounted, %2 the value of its hidepid option (a
        // number or a word, as the system writes it).
        return fill(notice.invisible
                        ? tr("The system hides other users' processes from you (%1 is mounted "
                             "with hidepid=%2): they are not listed.")
                        : tr("The system hides other users' processes from you (%1 is mounted "
                             "with hidepid=%2): nothing of them but their ids can be read."),
                    {notice.mountPoint, notice.hidepid});
    case os::SnapshotNotice::Why::said:
        return notice.said;
    }
    return {};
}

const char* ldCacheError(os::elf::LdCacheError error) {
    using os::elf::LdCacheError;
    switch (error) {
    case LdCacheError::none:
        return tr("The library cache was read without trouble.");
    case LdCacheError::notCache:
        return tr("The file is not a library cache written by ldconfig.");
    case LdCacheError::truncated:
        return tr("The library cache ends inside its header.");
    case LdCacheError::tooManyEntries:
        return tr("The library cache gives an implausibly large number of entries.");
    case LdCacheError::entriesOutsideFile:
        return tr("The library cache's entries run past the end of the file.");
    case LdCacheError::stringOutsideFile:
        return tr("A library cache entry names a string past the end of the file.");
    case LdCacheError::stringNotTerminated:
        return tr("A string of the library cache is not terminated.");
    }
    return tr("The library cache is damaged.");
}

// Works in two steps. The first switch settles the problems that have a sentence of their own;
// unreadable leaves it and goes on to p.status, which tells how the read went wrong. For the other
// reasons p.status is not looked at.
std::string ldConfProblem(const os::elf::LdConfProblem& p) {
    using Why = os::elf::LdConfProblem::Why;
    using os::ReadStatus;
    // TRANSLATORS: %1 is the path of a file of the loader configuration.
    switch (p.why) {
    case Why::relativeDirectory:
        // TRANSLATORS: %1 is a file, %2 a line number, %3 the directory the line names.
        return fill(tr("%1:%2: the directory \"%3\" is not an absolute path and is skipped."),
                    {p.file, std::to_string(p.line), p.directory});
    case Why::nestedTooDeeply:
        return fill(tr("%1: includes are nested too deeply; not read."), {p.file});
    case Why::tooManyFiles:
        // TRANSLATORS: %1 is a file, %2 a number of files.
        return fill(tr("%1: more than %2 configuration files; the rest is not read."),
                    {p.file, std::to_string(p.limit)});
    case Why::mayNotAnswer:
        return fill(tr("%1: it lies on a file system that may not answer; not read."), {p.file});
    // Stands for the problems beyond those listed, so it names no file and p.file is not used.
    case Why::furtherNotListed:
        return tr("Further problems of the loader configuration are not listed.");
    case Why::unreadable:
        break;
    }
    switch (p.status) {
    case ReadStatus::ok:
        return fill(tr("%1: read."), {p.file});
    case ReadStatus::missing:
        return fill(tr("%1: the file does not exist."), {p.file});
    case ReadStatus::notPermitted:
        return fill(tr("%1: permission to read the file is denied."), {p.file});
    case ReadStatus::notRegular:
        return fill(tr("%1: this is not a regular file."), {p.file});
    case ReadStatus::tooLarge:
        return fill(tr("%1: the file is implausibly large."), {p.file});
    case ReadStatus::failed:
        break;
    }
    return fill(tr("%1: the file could not be read."), {p.file});
}

// The result is a plain int compared with constants, so a compiler cannot tell when one is left
// out. A result added later shows as the default sentence until it has a case here.
const char* killResult(int result) {
    switch (result) {
    case os::killSuccess:
        return tr("The process was asked to end.");
    case os::killNotPermitted:
        return tr("Not permitted: the process belongs to another user.");
    case os::killAlreadyEnded:
        return tr("The process has already ended.");
    // An id can pass to a new process once the old one is gone, so this result is kept apart from
    // killAlreadyEnded: the id is in use, but not by the process that was meant.
    case os::killIdReused:
        return tr("The process has ended and its id now belongs to another process; "
                  "nothing was ended.");
    case os::killInvalidId:
        return tr("That is not a valid process id; nothing was ended.");
    case os::killKernelThread:
        return tr("This process cannot be ended: it is a kernel thread, and the kernel ignores "
                  "the request.");
    // Linux drops a signal sent from inside a process id namespace to its first process when that
    // process has no handler for it. SIGKILL cannot be handled, which is why the text for
    // killOwnNamespaceInit includes even that signal.
    case os::killNamespaceInit:
        return tr("This process cannot be ended: it is the first process of its process id "
                  "namespace and does not handle the request to end, so the kernel drops it.");
    case os::killOwnNamespaceInit:
        return tr("This process cannot be ended: it is the first process of the process id "
                  "namespace this program runs in, and from inside that namespace the kernel drops "
                  "even the signal to end it at once.");
    case os::killAtLowestPriority:
        return tr("The process has the lowest priority already (nice 19); nothing was changed.");
    default:
        return tr("The process could not be ended.");
    }
}

namespace {

// What went wrong with a run that failed, as the whole sentence.
std::string adminFailure(const os::AdminResult& r) {
    // The field r.error has two meanings: an errno value for AdminFailure::call, a signal number
    // for AdminFailure::signal. Likewise r.detail is the name of the failed call in one case and a
    // description in the last sentence.
    switch (r.failure) {
    // Not an early return: none goes on to the general sentence below the switch, so a failed run
    // without a stated reason still shows r.detail.
    case os::AdminFailure::none:
        break;
    case os::AdminFailure::busy:
        return tr("pkexec could not be run: an earlier run has not ended.");
    case os::AdminFailure::call:
        // TRANSLATORS: %1 is the call that failed (such as posix_spawn), %2 the system's reason.
        return fill(tr("pkexec could not be run: %1: %2."), {r.detail, std::strerror(r.error)});
    case os::AdminFailure::nothingRuns:
        return tr("pkexec could not be run: nothing runs.");
    case os::AdminFailure::signal:
        // TRANSLATORS: %1 is the number of a signal.
        return fill(tr("pkexec could not be run: pkexec ended by signal %1."),
                    {std::to_string(r.error)});
    }
    // TRANSLATORS: %1 says what went wrong (in English, from the system).
    return fill(tr("pkexec could not be run: %1."), {r.detail});
}

} // namespace

// Sorts the outcome of a run through pkexec. An empty string means it was done;
// AdminStatus::failed alone goes on to r.failure, which the other statuses do not look at.
std::string adminStatus(const os::AdminResult& r) {
    switch (r.status) {
    case os::AdminStatus::done:
        break;
    case os::AdminStatus::dismissed:
        return tr("The authentication was cancelled.");
    case os::AdminStatus::refused:
        return tr("The authentication was refused, or there was no way to ask for it (no "
                  "authentication agent runs).");
    case os::AdminStatus::cancelled:
        return tr("You stopped waiting for the authentication; the list shows what has ended.");
    case os::AdminStatus::helperMissing:
        // TRANSLATORS: %1 is the path of a program.
        return fill(tr("The helper program %1 is not installed."), {r.detail});
    case os::AdminStatus::failed:
        return adminFailure(r);
    }
    return {};
}

namespace {

using os::SnapshotDamage;

// The sentence for a snapshot from `host` that does not hold, by what of it.
const char* damageSentence(SnapshotDamage damage) {
    // The texts come back with their markers still in them; remoteFailure fills in the host and
    // the process id. SnapshotDamage::none goes on to the last sentence, which gives no cause.
    switch (damage) {
    case SnapshotDamage::none:
        break;
    case SnapshotDamage::headerCut:
        return tr("The snapshot from %1 cannot be read: the header is cut short.");
    case SnapshotDamage::sizesDisagree:
        return tr("The snapshot from %1 cannot be read: the sizes in the header do not add up to "
                  "the bytes received.");
    case SnapshotDamage::bufferShort:
        return tr("The snapshot from %1 cannot be read: the status buffer is shorter than its "
                  "pointer record.");
    case SnapshotDamage::bufferTooLarge:
        return tr("The snapshot from %1 cannot be read: the status buffer is larger than its links "
                  "can reach.");
    case SnapshotDamage::firstProcessOverlaps:
        return tr("The snapshot from %1 cannot be read: the first process record overlaps the "
                  "pointer record.");
    case SnapshotDamage::processChainRunsOff:
        return tr("The snapshot from %1 cannot be read: the process chain runs off the end of the "
                  "buffer.");
    case SnapshotDamage::processRecordRunsOff:
        return tr("The snapshot from %1 cannot be read: a process record runs off the end of the "
                  "buffer.");
    case SnapshotDamage::threadsMisplaced:
        return tr("The snapshot from %1 cannot be read: a process record's threads are not where "
                  "its record ends.");
    case SnapshotDamage::threadsRunOff:
        return tr("The snapshot from %1 cannot be read: a process's thread records run off the end "
                  "of the buffer.");
    case SnapshotDamage::moduleChainBack:
        return tr("The snapshot from %1 cannot be read: the module chain goes back.");
    case SnapshotDamage::moduleRecordRunsOff:
        return tr("The snapshot from %1 cannot be read: a module record runs off the end of the "
                  "buffer.");
    case SnapshotDamage::handleListRunsOff:
        return tr("The snapshot from %1 cannot be read: a module record's handle list runs off the "
                  "end of the buffer.");
    case SnapshotDamage::moduleNameRunsOff:
        return tr("The snapshot from %1 cannot be read: a module record's name runs off the end of "
                  "the buffer.");
    case SnapshotDamage::namesCut:
        return tr("The snapshot from %1 cannot be read: the names section is cut short.");
    case SnapshotDamage::namesEntryBad:
        return tr("The snapshot from %1 cannot be read: the names section gives an entry twice, "
                  "entry 0 or one it cannot read.");
    case SnapshotDamage::namesTrailing:
        return tr("The snapshot from %1 cannot be read: the names section has bytes after its last "
                  "entry.");
    case SnapshotDamage::notesCut:
        return tr("The snapshot from %1 cannot be read: the notes section is cut short.");
    case SnapshotDamage::notesEntryBad:
        return tr("The snapshot from %1 cannot be read: the notes section gives an entry twice, "
                  "entry 0 or one it cannot read.");
    case SnapshotDamage::notesTrailing:
        return tr("The snapshot from %1 cannot be read: the notes section has bytes after its last "
                  "entry.");
    case SnapshotDamage::factsCut:
        return tr("The snapshot from %1 cannot be read: the facts section is cut short.");
    // The only text here with a %2, for the id of the process whose facts cannot be read. The
    // marker must keep that number, because remoteFailure passes the host first and the id second.
    case SnapshotDamage::factsUnreadable:
        return tr("The snapshot from %1 cannot be read: the facts of process %2 cannot be read.");
    case SnapshotDamage::factsTrailing:
        return tr("The snapshot from %1 cannot be read: the facts section has bytes after its last "
                  "entry.");
    case SnapshotDamage::noticeUnreadable:
        return tr("The snapshot from %1 cannot be read: the notice cannot be read.");
    }
    return tr("The snapshot from %1 cannot be read.");
}

// Like damageSentence it returns a text with %1 still in it, which hostRefused fills. The same
// three reasons appear in another form in hostRefusedLine, so a new HostProblem needs a case in
// both.
const char* hostSentence(os::HostProblem problem) {
    switch (problem) {
    case os::HostProblem::none:
        break;
    case os::HostProblem::empty:
        return tr("The host \"%1\" is refused: no host was given.");
    // ssh would read a host that begins with '-' as one of its options.
    case os::HostProblem::option:
        return tr("The host \"%1\" is refused: a host cannot begin with '-'.");
    case os::HostProblem::blanked:
        return tr("The host \"%1\" is refused: a host cannot hold blanks or control characters.");
    }
    return "";
}

} // namespace

// The host is shown in quotes so that even an empty one can be seen: the text is then "The host ""
// is refused: no host was given."
std::string hostRefused(const std::string& host, os::HostProblem problem) {
    return fill(hostSentence(problem), {host});
}

// The same reasons as hostRefused, but without a capital or a full stop, so the text can be set
// into a longer line. It has translations of its own, since changing the case of a translated
// sentence in code would not work for every language.
std::string hostRefusedLine(const std::string& host, os::HostProblem problem) {
    switch (problem) {
    case os::HostProblem::none:
        break;
    case os::HostProblem::empty:
        return fill(tr("the host \"%1\" is refused: no host was given"), {host});
    case os::HostProblem::option:
        return fill(tr("the host \"%1\" is refused: a host cannot begin with '-'"), {host});
    case os::HostProblem::blanked:
        return fill(
            tr("the host \"%1\" is refused: a host cannot hold blanks or control characters"),
            {host});
    }
    return {};
}

std::string connectingTo(const std::string& host) {
    return fill(tr("Connecting to %1..."), {host});
}

const char* remoteProgramUnsafe() {
    return tr("KORV_REMOTE_SNAPSHOT must be an absolute path of letters, digits and /._+- only.");
}

// One sentence for each way a run over ssh can fail. Which fields of f count depends on f.why:
// call and error for sshUnstartable, status and said for programFailed, found and reads for
// version, damage and pid for damaged. The caller must set those that belong to its reason.
std::string remoteFailure(const os::RemoteFailure& f) {
    using Why = os::RemoteFailure::Why;
    // Tells whether the wait was for a snapshot or for another answer; the timeout, size, signal
    // and cancel sentences come in both forms.
    const bool snapshot = f.step == os::RemoteFailure::Step::snapshot;
    const std::string& host = f.host;
    switch (f.why) {
    case Why::none:
        break;
    case Why::hostRefused:
        return hostRefused(host, f.hostProblem);
    case Why::programUnsafe:
        return remoteProgramUnsafe();
    case Why::sshUnstartable:
        return fill(tr("ssh could not be run: %1: %2."), {f.call, std::strerror(f.error)});
    case Why::timedOut:
        // One of two whole sentences is chosen instead of changing a word in one, because a
        // translation may need to change more than that word.
        return fill(snapshot ? tr("The connection to %1 was ended: the snapshot did not come "
                                  "within the time allowed.")
                             : tr("The connection to %1 was ended: the answer did not come "
                                  "within the time allowed."),
                    {host});
    case Why::tooLarge:
        return fill(snapshot ? tr("The connection to %1 was ended: the snapshot was larger "
                                  "than any snapshot can be.")
                             : tr("The connection to %1 was ended: the answer was larger than "
                                  "any snapshot can be."),
                    {host});
    case Why::signalled:
        return snapshot ? tr("ssh was ended by a signal before the snapshot came.")
                        : tr("ssh was ended by a signal before the answer came.");
    case Why::cancelled:
        return fill(snapshot ? tr("You stopped waiting for the snapshot of %1.")
                             : tr("You stopped waiting for the answer of %1."),
                    {host});
    // A text with %2 is used only when ssh said something, so that no colon is left with nothing
    // after it.
    case Why::cannotConnect:
        // ssh's own line ends as ssh ends it.
        return f.said.empty() ? fill(tr("Cannot connect to %1."), {host})
                              : fill(tr("Cannot connect to %1: %2"), {host, f.said});
    case Why::programMissing:
        return fill(tr("korvelin-snapshot was not found on %1: the package is not installed "
                       "there, or not on the PATH of its ssh sessions (KORV_REMOTE_SNAPSHOT "
                       "can name it)."),
                    {host});
    case Why::olderProgram:
        return fill(tr("The korvelin-snapshot on %1 is an older version that cannot hand over "
                       "its processes. Install the same version of the package on both "
                       "machines."),
                    {host});
    // The braces are needed for status: without them the later case labels would jump past its
    // initialization, which does not compile. With status 3 and nothing said the text ends "failed
    // (status 3)."
    case Why::programFailed: {
        const std::string status = std::to_string(f.status);
        return f.said.empty()
                   ? fill(tr("korvelin-snapshot on %1 failed (status %2)."), {host, status})
                   : fill(tr("korvelin-snapshot on %1 failed (status %2): %3"),
                          {host, status, f.said});
    }
    case Why::noSnapshot:
        return f.said.empty() ? fill(tr("No snapshot could be taken on %1."), {host})
                              : fill(tr("No snapshot could be taken on %1: %2"), {host, f.said});
    case Why::notASnapshot:
        return fill(tr("What %1 answered is not a snapshot of its processes (is its "
                       "korvelin-snapshot the program of this package?)."),
                    {host});
    // The other machine's version is found, and reads is the one this program understands; with 4
    // and 3 the text says "format version 4; this program reads version 3". The order in the
    // braces has to follow the marker numbers.
    case Why::version:
        return fill(tr("%1 hands over its processes in format version %2; this program reads "
                       "version %3. Install the same version of the package on both machines."),
                    {host, std::to_string(f.found), std::to_string(f.reads)});
    case Why::byteOrder:
        return fill(tr("%1 hands over its processes in the other byte order, which this "
                       "program does not read."),
                    {host});
    case Why::badAnswer:
        return fill(tr("What %1 answered to the end of the tree cannot be read; the list shows "
                       "what has ended."),
                    {host});
    // The id is passed for each kind of damage, though only the sentence for factsUnreadable has a
    // %2 to take it. Its string is a temporary that lasts until the return expression is done.
    case Why::damaged:
        return fill(damageSentence(f.damage), {host, std::to_string(f.pid)});
    }
    return {};
}

// Asks whether to end the processes that could not be tied to the tree. The count is used twice:
// as a number, for trn to choose the singular or plural form, and as text for %1. With 1 the
// question ends "End it too ?", with 3 "End them too ?". The list in lines becomes %2, so it must
// already have its line breaks.
std::string outsideQuestion(std::size_t count, const std::string& lines) {
    const std::string n = std::to_string(count);
    // TRANSLATORS: %1 is how many processes, %2 their list, one "ID ...: name" a line. A
    // process group and a session are what a shell's job and a login share; a control group
    // is where the system keeps a service or an application. The last line asks.
    return fill(trn("%1 process that started after the list was taken now runs outside the "
                    "tree, in the same session, process group or control group as a member of "
                    "the tree but not as its parent. The system does not record which process "
                    "started it, so it was not ended:\n\n%2\n\nEnd it too ?",
                    "%1 processes that started after the list was taken now run outside the "
                    "tree, each in the same session, process group or control group as a member "
                    "of the tree but not as its parent, or started by one of these. The system "
                    "does not record which process started them, so they were not ended:"
                    "\n\n%2\n\nEnd them too ?",
                    count),
                {n, lines});
}

// No line break is added, so whoever builds the list has to put one between the lines. Process id
// 4711 with the name sleep gives "ID 4711: sleep".
std::string outsideLine(std::uint32_t pid, const std::string& name) {
    // TRANSLATORS: one line of a list: %1 is a process id, %2 the program's name.
    return fill(tr("ID %1: %2"), {std::to_string(pid), name});
}

// The two English forms are the same, but trn is still needed, since other languages can change
// the words with the number. For 7 the line is "... and 7 more". A count of 0 is not treated
// apart, so the caller decides whether the line is wanted.
std::string outsideMore(std::size_t notShown) {
    // TRANSLATORS: the last line of a list: %1 is how many are not shown.
    return fill(trn("... and %1 more", "... and %1 more", notShown), {std::to_string(notShown)});
}

} // namespace korv::messages
