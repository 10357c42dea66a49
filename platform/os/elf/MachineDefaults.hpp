// What the dynamic loader of a given ELF class and machine takes for granted:
// its system library directories and the values of $LIB and $PLATFORM, as
// glibc is built for Debian's multiarch layout.
#pragma once

#include "os/elf/ElfReader.hpp"

#include <string>
#include <vector>

namespace korv::os::elf {

struct MachineDefaults {
    std::vector<std::string> dirs; // searched last, in this order
    std::string lib;               // $LIB, e.g. "lib/x86_64-linux-gnu"
    std::string platform;          // $PLATFORM, "" when unknown
};

MachineDefaults machineDefaults(const ElfIdentity& program);

} // namespace korv::os::elf
