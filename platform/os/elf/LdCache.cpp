#include "os/elf/LdCache.hpp"

#include <bit>
#include <cstring>
#include <string_view>

namespace korv::os::elf {

namespace {

constexpr std::string_view oldMagic = "ld.so-1.7.0";
constexpr std::string_view newMagic = "glibc-ld.so.cache1.1"; // magic and version together

// The old table: 11 magic bytes padded to 12, nlibs, then 12-byte entries
// { int flags; unsigned key, value; } whose offsets count from the end of the
// entries.
constexpr std::size_t oldHeaderSize = 16;
constexpr std::size_t oldEntrySize = 12;

// The new table: magic and version (20), nlibs (4), len_strings (4), flags (1,
// its low two bits the byte order ldconfig wrote), padding and unused words up
// to 48 bytes; then 24-byte entries { int32 flags; uint32 key, value,
// osversion; uint64 hwcap; } whose offsets count from the start of this header.
// It starts at the first multiple of 8 after the old table.
constexpr std::size_t newHeaderSize = 48;
constexpr std::size_t newEntrySize = 24;
constexpr std::size_t newFlagsAt = 28;
constexpr std::uint8_t endianMask = 3;
constexpr std::uint8_t endianLittle = 2;
constexpr std::uint8_t endianBig = 3;

bool startsWith(std::span<const std::uint8_t> bytes, std::size_t at, std::string_view magic) {
    return rangeInside(at, magic.size(), bytes.size()) &&
           std::memcmp(bytes.data() + at, magic.data(), magic.size()) == 0;
}

LdCacheError readString(std::span<const std::uint8_t> bytes, std::uint64_t base,
                        std::uint32_t offset, std::string& out) {
    std::uint64_t at = base + offset;
    if (at >= bytes.size()) {
        return LdCacheError::stringOutsideFile;
    }
    const auto* start = bytes.data() + at;
    const void* nul = std::memchr(start, 0, bytes.size() - at);
    if (nul == nullptr) {
        return LdCacheError::stringNotTerminated;
    }
    out.assign(reinterpret_cast<const char*>(start),
               static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - start));
    return LdCacheError::none;
}

LdCacheError parseTable(std::span<const std::uint8_t> bytes, std::size_t entriesAt,
                        std::uint32_t count, std::size_t entrySize, std::uint64_t stringBase,
                        bool big, bool wide, std::vector<LdCacheEntry>& out) {
    if (count > maxLdCacheEntries) {
        return LdCacheError::tooManyEntries;
    }
    if (!rangeInside(entriesAt, std::uint64_t{count} * entrySize, bytes.size())) {
        return LdCacheError::entriesOutsideFile;
    }
    std::vector<LdCacheEntry> entries(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t* e = bytes.data() + entriesAt + std::size_t{i} * entrySize;
        LdCacheEntry& entry = entries[i];
        entry.flags = static_cast<std::int32_t>(load32(e, big));
        if (LdCacheError err = readString(bytes, stringBase, load32(e + 4, big), entry.key);
            err != LdCacheError::none) {
            return err;
        }
        if (LdCacheError err = readString(bytes, stringBase, load32(e + 8, big), entry.value);
            err != LdCacheError::none) {
            return err;
        }
        entry.hwcap = wide ? load64(e + 16, big) : 0;
    }
    out = std::move(entries);
    return LdCacheError::none;
}

LdCacheError parseNew(std::span<const std::uint8_t> bytes, std::size_t at,
                      std::vector<LdCacheEntry>& out) {
    if (!rangeInside(at, newHeaderSize, bytes.size())) {
        return LdCacheError::truncated;
    }
    // ldconfig writes the file in its own byte order and records it; older
    // versions left the bits 0, meaning the order of the machine.
    bool big = std::endian::native == std::endian::big;
    std::uint8_t order = bytes[at + newFlagsAt] & endianMask;
    if (order == endianLittle) {
        big = false;
    } else if (order == endianBig) {
        big = true;
    }
    std::uint32_t count = load32(bytes.data() + at + 20, big);
    return parseTable(bytes, at + newHeaderSize, count, newEntrySize, at, big, true, out);
}

} // namespace

const char* ldCacheErrorText(LdCacheError error) {
    switch (error) {
    case LdCacheError::none:
        return "The library cache was read without trouble.";
    case LdCacheError::notCache:
        return "The file is not a library cache written by ldconfig.";
    case LdCacheError::truncated:
        return "The library cache ends inside its header.";
    case LdCacheError::tooManyEntries:
        return "The library cache gives an implausibly large number of entries.";
    case LdCacheError::entriesOutsideFile:
        return "The library cache's entries run past the end of the file.";
    case LdCacheError::stringOutsideFile:
        return "A library cache entry names a string past the end of the file.";
    case LdCacheError::stringNotTerminated:
        return "A string of the library cache is not terminated.";
    }
    return "The library cache is damaged.";
}

LdCacheError parseLdCache(std::span<const std::uint8_t> bytes, std::vector<LdCacheEntry>& out) {
    out.clear();
    if (startsWith(bytes, 0, newMagic)) {
        return parseNew(bytes, 0, out);
    }
    if (!startsWith(bytes, 0, oldMagic)) {
        return LdCacheError::notCache;
    }
    if (bytes.size() < oldHeaderSize) {
        return LdCacheError::truncated;
    }
    // ldconfig's compatible format writes the old table in full and the new
    // one after it (since glibc 2.32 the default is the new table alone). The old
    // table has no byte-order mark, so a cache written on a machine of the
    // other byte order is recognised by the new table's magic where the
    // swapped count puts it.
    bool big = std::endian::native == std::endian::big;
    for (bool order : {big, !big}) {
        std::uint64_t end =
            oldHeaderSize + std::uint64_t{load32(bytes.data() + 12, order)} * oldEntrySize;
        std::uint64_t newAt = (end + 7) & ~std::uint64_t{7};
        if (newAt <= bytes.size() && startsWith(bytes, static_cast<std::size_t>(newAt), newMagic)) {
            return parseNew(bytes, static_cast<std::size_t>(newAt), out);
        }
    }
    std::uint32_t count = load32(bytes.data() + 12, big);
    if (count > maxLdCacheEntries) {
        return LdCacheError::tooManyEntries;
    }
    std::uint64_t oldEnd = oldHeaderSize + std::uint64_t{count} * oldEntrySize;
    if (oldEnd > bytes.size()) {
        return LdCacheError::entriesOutsideFile;
    }
    return parseTable(bytes, oldHeaderSize, count, oldEntrySize, oldEnd, big, false, out);
}

std::int32_t ldCacheFlagsFor(const ElfIdentity& program) {
    using namespace cacheflags;
    bool is64 = program.elfClass == ElfClass::elf64;
    switch (program.machine) {
    case emX86_64:
        return elfLibc6 | (is64 ? x8664Lib64 : x8664Libx32);
    case emI386:
        return is64 ? -1 : elfLibc6;
    case emAarch64:
        return is64 ? (elfLibc6 | aarch64Lib64) : -1;
    case emArm:
        return is64 ? -1 : elfLibc6 | ((program.flags & efArmAbiFloatHard) ? armLibhf : armLibsf);
    case emRiscv: {
        constexpr std::uint32_t efRiscvFloatAbi = 0x6; // e_flags, RISC-V ELF psABI
        constexpr std::uint32_t efRiscvFloatAbiDouble = 0x4;
        std::uint32_t abi = program.flags & efRiscvFloatAbi;
        if (abi == 0) {
            return elfLibc6 | riscvFloatAbiSoft;
        }
        return abi == efRiscvFloatAbiDouble ? elfLibc6 | riscvFloatAbiDouble : -1;
    }
    case emPpc64:
        return is64 ? elfLibc6 | powerpcLib64 : -1;
    case emPpc:
        return is64 ? -1 : elfLibc6;
    case emS390:
        return is64 ? elfLibc6 | s390Lib64 : elfLibc6;
    case emSparcV9:
        return is64 ? elfLibc6 | sparcLib64 : -1;
    case emIa64:
        return is64 ? elfLibc6 | ia64Lib64 : -1;
    default:
        return -1;
    }
}

bool ldCacheFlagsMatch(std::int32_t entryFlags, const ElfIdentity& program) {
    std::int32_t want = ldCacheFlagsFor(program);
    return want == -1 || entryFlags == cacheflags::elf || entryFlags == want;
}

} // namespace korv::os::elf
