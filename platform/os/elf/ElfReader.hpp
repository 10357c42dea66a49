// Reads what the dynamic loader needs to know about an ELF file: its class,
// byte order and machine, and from its dynamic section the DT_NEEDED names,
// DT_RPATH, DT_RUNPATH and DT_FLAGS_1. Field offsets are those of the ELF
// format as the System V gABI's "Object Files" chapter defines them; both
// ELF32 and ELF64 in either byte order are read. Every offset, size and count
// is checked against the file size and the limits below before anything is
// read or allocated.
#pragma once

#include "os/ElfError.hpp"
#include "os/elf/ByteSource.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace korv::os::elf {

enum class ElfClass : std::uint8_t { none = 0, elf32 = 1, elf64 = 2 }; // e_ident[EI_CLASS]
enum class ByteOrder : std::uint8_t { none = 0, little = 1, big = 2 }; // e_ident[EI_DATA]

// e_machine values the resolver knows by name (gABI "e_machine").
inline constexpr std::uint16_t kEmI386 = 3;
inline constexpr std::uint16_t kEmPpc = 20;
inline constexpr std::uint16_t kEmPpc64 = 21;
inline constexpr std::uint16_t kEmS390 = 22;
inline constexpr std::uint16_t kEmArm = 40;
inline constexpr std::uint16_t kEmSparcV9 = 43;
inline constexpr std::uint16_t kEmIa64 = 50;
inline constexpr std::uint16_t kEmX86_64 = 62;
inline constexpr std::uint16_t kEmAarch64 = 183;
inline constexpr std::uint16_t kEmRiscv = 243;

// e_flags of a 32-bit ARM program built for the hard-float ABI (ARM ELF ABI).
inline constexpr std::uint32_t kEfArmAbiFloatHard = 0x400;

// Limits far above what any real program has, so that a damaged count can
// neither make us allocate much nor read for long.
inline constexpr std::uint32_t kMaxProgramHeaders = 4096;
inline constexpr std::uint64_t kMaxDynamicBytes = 1 << 20;
inline constexpr std::size_t kMaxNeededEntries = 1024;
inline constexpr std::size_t kMaxStringLength = 4096; // without the NUL

// From the ELF header alone.
struct ElfIdentity {
    ElfClass elfClass = ElfClass::none;
    ByteOrder byteOrder = ByteOrder::none;
    std::uint16_t type = 0;    // e_type
    std::uint16_t machine = 0; // e_machine
    std::uint32_t flags = 0;   // e_flags (ARM and RISC-V keep their float ABI here)
};

struct ElfDynamicInfo {
    ElfIdentity identity;
    bool hasDynamic = false;         // a PT_DYNAMIC segment exists
    std::vector<std::string> needed; // DT_NEEDED names in file order, empty names left out
    bool hasRpath = false;
    std::string rpath; // DT_RPATH, as written (colon-separated, tokens unexpanded)
    bool hasRunpath = false;
    std::string runpath;       // DT_RUNPATH, as written
    bool noDefaultLib = false; // DT_FLAGS_1 has DF_1_NODEFLIB
};

// Reads and checks the ELF header only (16 bytes of e_ident plus the rest).
ElfError readElfIdentity(const ByteSource& file, ElfIdentity& out);

// Reads the ELF header, the program headers, PT_DYNAMIC and the names it
// refers to. On an error, `out` holds what was read before it and should not
// be used for resolution.
ElfError readElfDynamic(const ByteSource& file, ElfDynamicInfo& out);

} // namespace korv::os::elf
