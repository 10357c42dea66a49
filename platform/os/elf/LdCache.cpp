#include "os/elf/LdCache.hpp"

#include <bit>
#include <cstring>
#include <string_view>

namespace korv::os::elf {

namespace {

constexpr std::string_view kOldMagic = "ld.so-1.7.0";
constexpr std::string_view kNewMagic = "glibc-ld.so.cache1.1"; // magic and version together

// The old table: 11 magic bytes padded to 12, nlibs, then 12-byte entries
// { int flags; unsigned key, value; } whose offsets count from the end of the
// entries.
constexpr std::size_t kOldHeaderSize = 16;
constexpr std::size_t kOldEntrySize = 12;

// The new table: magic and version (20), nlibs (4), len_strings (4), flags (1,
// its low two bits the byte order ldconfig wrote), padding and unused words up
// to 48 bytes; then 24-byte entries { int32 flags; uint32 key, value,
// osversion; uint64 hwcap; } whose offsets count from the start of this header.
// It starts at the first multiple of 8 after the old table.
constexpr std::size_t kNewHeaderSize = 48;
constexpr std::size_t kNewEntrySize = 24;
constexpr std::size_t kNewFlagsAt = 28;
constexpr std::uint8_t kEndianMask = 3;
constexpr std::uint8_t kEndianLittle = 2;
constexpr std::uint8_t kEndianBig = 3;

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
    if (count > kMaxLdCacheEntries) {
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
    if (!rangeInside(at, kNewHeaderSize, bytes.size())) {
        return LdCacheError::truncated;
    }
    // ldconfig writes the file in its own byte order and records it; older
    // versions left the bits 0, meaning the order of the machine.
    bool big = std::endian::native == std::endian::big;
    std::uint8_t order = bytes[at + kNewFlagsAt] & kEndianMask;
    if (order == kEndianLittle) {
        big = false;
    } else if (order == kEndianBig) {
        big = true;
    }
    std::uint32_t count = load32(bytes.data() + at + 20, big);
    return parseTable(bytes, at + kNewHeaderSize, count, kNewEntrySize, at, big, true, out);
}

} // namespace

LdCacheError parseLdCache(std::span<const std::uint8_t> bytes, std::vector<LdCacheEntry>& out) {
    out.clear();
    if (startsWith(bytes, 0, kNewMagic)) {
        return parseNew(bytes, 0, out);
    }
    if (!startsWith(bytes, 0, kOldMagic)) {
        return LdCacheError::notCache;
    }
    if (bytes.size() < kOldHeaderSize) {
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
            kOldHeaderSize + std::uint64_t{load32(bytes.data() + 12, order)} * kOldEntrySize;
        std::uint64_t newAt = (end + 7) & ~std::uint64_t{7};
        if (newAt <= bytes.size() &&
            startsWith(bytes, static_cast<std::size_t>(newAt), kNewMagic)) {
            return parseNew(bytes, static_cast<std::size_t>(newAt), out);
        }
    }
    std::uint32_t count = load32(bytes.data() + 12, big);
    if (count > kMaxLdCacheEntries) {
        return LdCacheError::tooManyEntries;
    }
    std::uint64_t oldEnd = kOldHeaderSize + std::uint64_t{count} * kOldEntrySize;
    if (oldEnd > bytes.size()) {
        return LdCacheError::entriesOutsideFile;
    }
    return parseTable(bytes, kOldHeaderSize, count, kOldEntrySize, oldEnd, big, false, out);
}

std::int32_t ldCacheFlagsFor(const ElfIdentity& program) {
    using namespace cacheflags;
    bool is64 = program.elfClass == ElfClass::elf64;
    switch (program.machine) {
    case kEmX86_64:
        return kElfLibc6 | (is64 ? kX8664Lib64 : kX8664Libx32);
    case kEmI386:
        return is64 ? -1 : kElfLibc6;
    case kEmAarch64:
        return is64 ? (kElfLibc6 | kAarch64Lib64) : -1;
    case kEmArm:
        return is64 ? -1
                    : kElfLibc6 | ((program.flags & kEfArmAbiFloatHard) ? kArmLibhf : kArmLibsf);
    case kEmRiscv: {
        constexpr std::uint32_t kEfRiscvFloatAbi = 0x6; // e_flags, RISC-V ELF psABI
        constexpr std::uint32_t kEfRiscvFloatAbiDouble = 0x4;
        std::uint32_t abi = program.flags & kEfRiscvFloatAbi;
        if (abi == 0) {
            return kElfLibc6 | kRiscvFloatAbiSoft;
        }
        return abi == kEfRiscvFloatAbiDouble ? kElfLibc6 | kRiscvFloatAbiDouble : -1;
    }
    case kEmPpc64:
        return is64 ? kElfLibc6 | kPowerpcLib64 : -1;
    case kEmPpc:
        return is64 ? -1 : kElfLibc6;
    case kEmS390:
        return is64 ? kElfLibc6 | kS390Lib64 : kElfLibc6;
    case kEmSparcV9:
        return is64 ? kElfLibc6 | kSparcLib64 : -1;
    case kEmIa64:
        return is64 ? kElfLibc6 | kIa64Lib64 : -1;
    default:
        return -1;
    }
}

bool ldCacheFlagsMatch(std::int32_t entryFlags, const ElfIdentity& program) {
    std::int32_t want = ldCacheFlagsFor(program);
    return want == -1 || entryFlags == cacheflags::kElf || entryFlags == want;
}

} // namespace korv::os::elf
