// Reads the dynamic loader's cache, /etc/ld.so.cache, as ldconfig writes it:
// the "glibc-ld.so.cache1.1" table, either alone or after the old
// "ld.so-1.7.0" table, or the old table alone. Each entry maps a library name
// (its soname) to a full path and carries flags that say which ABI the library
// is for. Strings are checked to lie inside the file and end in a NUL.
#pragma once

#include "os/elf/ElfReader.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace korv::os::elf {

// Entry flags as ldconfig writes them: the low byte is the library type, the
// high byte the ABI a 64-bit, x32, hard-float etc. library is built for.
namespace cacheflags {
inline constexpr std::int32_t kTypeMask = 0x00ff;
inline constexpr std::int32_t kElf = 0x0001;
inline constexpr std::int32_t kElfLibc6 = 0x0003;
inline constexpr std::int32_t kRequiredMask = 0xff00;
inline constexpr std::int32_t kSparcLib64 = 0x0100;
inline constexpr std::int32_t kIa64Lib64 = 0x0200;
inline constexpr std::int32_t kX8664Lib64 = 0x0300;
inline constexpr std::int32_t kS390Lib64 = 0x0400;
inline constexpr std::int32_t kPowerpcLib64 = 0x0500;
inline constexpr std::int32_t kMips64Libn32 = 0x0600;
inline constexpr std::int32_t kMips64Libn64 = 0x0700;
inline constexpr std::int32_t kX8664Libx32 = 0x0800;
inline constexpr std::int32_t kArmLibhf = 0x0900;
inline constexpr std::int32_t kAarch64Lib64 = 0x0a00;
inline constexpr std::int32_t kArmLibsf = 0x0b00;
inline constexpr std::int32_t kRiscvFloatAbiSoft = 0x0f00;
inline constexpr std::int32_t kRiscvFloatAbiDouble = 0x1000;
} // namespace cacheflags

inline constexpr std::uint64_t kMaxLdCacheBytes = 32 << 20;
inline constexpr std::uint32_t kMaxLdCacheEntries = 1 << 20;

struct LdCacheEntry {
    std::int32_t flags = 0;
    std::string key;         // the library name a program asks for
    std::string value;       // the full path ldconfig found it at
    std::uint64_t hwcap = 0; // non-zero for libraries of a hardware-capability subdirectory
};

enum class LdCacheError {
    none,
    notCache,           // neither magic at the start
    truncated,          // the file ends inside a header
    tooManyEntries,     // nlibs above kMaxLdCacheEntries
    entriesOutsideFile, // nlibs entries do not fit in the file
    stringOutsideFile,  // an entry's key or value offset lies past the end
    stringNotTerminated,
};

// Parses a whole cache file. On an error `out` is left empty.
LdCacheError parseLdCache(std::span<const std::uint8_t> bytes, std::vector<LdCacheEntry>& out);

// The flags value ldconfig gives a library of this class and machine, or -1
// for a machine it has no single value for (any flags are then accepted, and
// the candidate file's own ELF header decides).
std::int32_t ldCacheFlagsFor(const ElfIdentity& program);

// Whether an entry's flags suit a program, as the dynamic loader decides it:
// plain ELF entries suit every program, others must carry the program's ABI.
bool ldCacheFlagsMatch(std::int32_t entryFlags, const ElfIdentity& program);

} // namespace korv::os::elf
