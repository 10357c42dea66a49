// The directory lists of DT_RPATH and DT_RUNPATH: split at ':', with the
// dynamic string tokens $ORIGIN, $LIB and $PLATFORM (also written ${ORIGIN}
// etc.) expanded as the dynamic loader does.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace korv::os::elf {

struct DynamicTokens {
    std::string origin;   // directory of the program file; "" = unknown
    std::string lib;      // "" = unknown
    std::string platform; // "" = unknown
};

// The directory $ORIGIN names for a program run from `programPath`, as
// /proc/[pid]/exe gives it: a trailing " (deleted)" is dropped. "" when the
// path has no directory part.
std::string originOf(std::string_view programPath);

// The absolute directories of one DT_RPATH or DT_RUNPATH value, in order,
// with trailing slashes cut. Elements that use a token whose value is unknown
// are dropped, and so are empty and relative elements: the loader takes those
// from the target process's working directory, which we do not know.
std::vector<std::string> expandSearchPath(std::string_view value, const DynamicTokens& tokens);

} // namespace korv::os::elf
