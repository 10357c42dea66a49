// What the rooms of LinuxProcessSource share: the root of a process, its
// program file, and the worker's text its names and notes go into. Used only
// by the files of that class.
#pragma once

#include "os/Fd.hpp"
#include "os/FileKey.hpp"
#include "os/linux/DisplayName.hpp"
#include "os/linux/ModuleNames.hpp"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <sys/stat.h>

namespace korv::os::linux_proc {

// Room for an exe link target or the start of a command line.
constexpr std::size_t kNameBufferSize = PATH_MAX + 64;

// The root of a process that cannot be read (another user's process,
// EACCES): its libraries are not looked up anywhere, least of all in ours.
constexpr DirKey kUnreadableRoot{static_cast<dev_t>(-1), static_cast<ino_t>(-1)};

// Where the loader of the process whose directory is pidFd looked its
// libraries up: our root, or a root of its own (a chroot, a container), as
// /proc/[pid]/root shows it.
struct ProcessRoot {
    DirKey id{};           // {} for ours, kUnreadableRoot when it cannot be read
    int error = 0;         // why it cannot be read
    std::string shownAs;   // its own: the root link's target, how our side names it
    std::string_view path; // the program path inside it, for $ORIGIN
};

// The identity of our own root directory, {} where it cannot be stat'ed.
DirKey ourRootNow();

// The root the loader of the process whose directory is pidFd used, and the
// path of its program file `exe` inside it.
ProcessRoot rootOf(int pidFd, std::string_view exe, const DirKey& ours);

// Appends a display name to a worker's text: prefix, the raw bytes escaped,
// suffix. Answers where it starts.
inline std::uint32_t appendName(std::string& text, std::string_view raw, const char* prefix,
                                const char* suffix) {
    const auto at = static_cast<std::uint32_t>(text.size());
    text.append(prefix);
    linux_proc::appendEscaped(text, raw);
    text.append(suffix);
    return at;
}

} // namespace korv::os::linux_proc
