/*
 * Turns the class, byte order, machine and flags of an ELF program into fallback directories and
 * token values by table lookup alone, so a listed directory need not exist. The triplet is worked
 * out first, since both the directory order and $LIB depend on it. When it is empty, the plain
 * directory names take over, so an unknown machine still gets a list.
 */
#include "os/elf/MachineDefaults.hpp"

namespace korv::os::elf {

namespace {

// The GNU triplet Debian names its library directories after; "" for a
// machine we do not know.
std::string triplet(const ElfIdentity& p) {
    bool is64 = p.elfClass == ElfClass::elf64;
    bool big = p.byteOrder == ByteOrder::big;
    switch (p.machine) {
    case kEmX86_64:
        return is64 ? "x86_64-linux-gnu" : "x86_64-linux-gnux32";
    case kEmI386:
        return is64 ? "" : "i386-linux-gnu";
    case kEmAarch64:
        return is64 ? (big ? "aarch64_be-linux-gnu" : "aarch64-linux-gnu") : "";
    case kEmArm:
        return is64                             ? ""
               : (p.flags & kEfArmAbiFloatHard) ? "arm-linux-gnueabihf"
                                                : "arm-linux-gnueabi";
    case kEmRiscv:
        return is64 ? "riscv64-linux-gnu" : "";
    case kEmPpc64:
        return is64 ? (big ? "powerpc64-linux-gnu" : "powerpc64le-linux-gnu") : "";
    case kEmPpc:
        return is64 ? "" : "powerpc-linux-gnu";
    case kEmS390:
        return is64 ? "s390x-linux-gnu" : "s390-linux-gnu";
    case kEmSparcV9:
        return is64 ? "sparc64-linux-gnu" : "";
    default:
        return "";
    }
}

std::string platformOf(const ElfIdentity& p) {
    // What the kernel reports in AT_PLATFORM for these machines.
    switch (p.machine) {
    case kEmX86_64:
        return "x86_64";
    case kEmI386:
        return "i686";
    case kEmAarch64:
        return "aarch64";
    default:
        return "";
    }
}

} // namespace

MachineDefaults machineDefaults(const ElfIdentity& program) {
    MachineDefaults d;
    std::string t = triplet(program);
    bool is64 = program.elfClass == ElfClass::elf64;
    // The directory a non-multiarch system keeps this ABI's libraries in.
    std::string own = is64 ? "lib64" : "lib";
    // x32 programs have the x86-64 machine number but the 32-bit class, so the class alone would
    // send them to "lib".
    if (program.machine == kEmX86_64 && !is64) {
        own = "libx32";
    } else if (program.machine == kEmI386) {
        own = "lib32";
    }
    if (!t.empty()) {
        d.dirs.push_back("/lib/" + t);
        d.dirs.push_back("/usr/lib/" + t);
    }
    // "lib" is added unconditionally below, so skipping it here avoids listing it twice. A 32-bit
    // ARM program gets its two triplet directories, then /lib and /usr/lib.
    if (own != "lib") {
        d.dirs.push_back("/" + own);
        d.dirs.push_back("/usr/" + own);
    }
    d.dirs.push_back("/lib");
    d.dirs.push_back("/usr/lib");
    // No leading slash, as the value is pasted into paths like "/opt/$LIB". A 64-bit machine
    // without a triplet gets "lib64".
    d.lib = t.empty() ? own : "lib/" + t;
    d.platform = platformOf(program);
    return d;
}

} // namespace korv::os::elf
