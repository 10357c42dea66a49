// The words of the program: every sentence a user reads about what the
// operating system layer answered is made here from its codes and their data
// (os/ModulesUnknown.hpp, os/ElfError.hpp), so that the texts stand in one
// place, each a whole sentence in the user's language (Words.hpp).
#pragma once

#include "os/AdminEnd.hpp"
#include "os/ElfError.hpp"
#include "os/ModulesUnknown.hpp"
#include "os/RemoteFailure.hpp"
#include "os/elf/LdCache.hpp"
#include "os/elf/LdConf.hpp"

#include "Words.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

namespace korv::messages {

// The titles of the program's message boxes (and of the Find frame), in
// English: words::tr() them where they are shown.
inline constexpr const char* kKillTitle = words::noop("KORVELIN - Kill");
inline constexpr const char* kRefreshTitle = words::noop("KORVELIN - Refresh");
inline constexpr const char* kFindTitle = words::noop("KORVELIN - Find");
inline constexpr const char* kConnectTitle = words::noop("KORVELIN - Connect");
inline constexpr const char* kConnectingTitle = words::noop("KORVELIN - Connecting");
inline constexpr const char* kErrorTitle = words::noop("KORVELIN - ERROR");

// A sentence for an ELF reader's or resolver's error.
const char* elfError(os::elf::ElfError error);

// The sentence that says which bound of the loader work left libraries
// unlooked for ("Not every library was looked for: ..."); "" for none.
std::string loaderBound(const os::elf::LoaderBound& bound);

// Which file the mount check left alone, as the clause names it.
enum class Refused { programFile, rootDirectory, path };

// The sentence that says why the mount check left a file alone, such as "Its
// program file lies on a fuse.sshfs file system, which is not read because it
// may not answer."; "" for none.
std::string mountRefusal(const os::MountRefusal& refusal, Refused what);

// Why the modules of a process of a snapshot are not known, as its details
// and its tip say it ("Its modules are not known: ..."); "" when they are.
std::string modulesNote(const os::ModulesUnknown& why);

// Why the modules of a process are not known, as its facts (the details of
// korvelin-snapshot, its JSON) say it; "" when they are.
std::string modulesUnknown(const os::ModulesUnknown& why);

// Why the process list could not be read; "" when the source says nothing.
std::string fillFailure(const os::FillFailure& failure);

// What the user should know about every snapshot; "" for nothing.
std::string snapshotNotice(const os::SnapshotNotice& notice);

// Why a snapshot or an end on another machine failed; "" for none.
std::string remoteFailure(const os::RemoteFailure& failure);

// Why a host is refused before ssh is started, as a sentence ("The host
// \"-x\" is refused: ...") and as the line of a command-line error (no
// capital, no full stop); "" for none.
std::string hostRefused(const std::string& host, os::HostProblem problem);
std::string hostRefusedLine(const std::string& host, os::HostProblem problem);

// What the box says while another machine's snapshot is waited for.
std::string connectingTo(const std::string& host);

// That KORV_REMOTE_SNAPSHOT names no program that may be sent to ssh.
const char* remoteProgramUnsafe();

// A sentence for an error of the loader cache's reader.
const char* ldCacheError(os::elf::LdCacheError error);

// The sentence for a file or line of the loader configuration that was
// skipped ("/etc/ld.so.conf.d/a.conf: this is not a regular file.").
std::string ldConfProblem(const os::elf::LdConfProblem& problem);

// The box after End tree that lists the processes that started after the list
// was taken and now run outside the tree (TreeEndResult::outside), and asks
// whether to end them too: `count` of them, `lines` the lines of those shown
// (outsideLine, then outsideMore when some are not), one a line.
std::string outsideQuestion(std::size_t count, const std::string& lines);
// One line of that list: the process's id and the name the list shows.
std::string outsideLine(std::uint32_t pid, const std::string& name);
// The line that counts the processes not shown.
std::string outsideMore(std::size_t notShown);

// A sentence for a result of kill (KillResult), for the user.
const char* killResult(int result);

// A sentence for a run of the administrator's helper that did
// not get to end anything (a status other than done), for the user.
std::string adminStatus(const os::AdminResult& result);

} // namespace korv::messages
