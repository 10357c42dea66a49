// /proc/[pid]/cmdline as one line of text.
#pragma once

#include <string>
#include <string_view>

namespace korv::os::linux_proc {

// The arguments of a cmdline record (proc(5): each ended by a NUL),
// separated by one blank, each escaped as display names are. A final NUL ends
// the last argument and adds no empty one; a record without NULs (a process
// that rewrote its arguments) is one argument.
std::string joinCommandLine(std::string_view raw);

} // namespace korv::os::linux_proc
