/*
 * Tests the ld.so.cache parser and the rule that matches an entry's flags to a program. One small
 * sample is written by buildLdCache in each format and must come back unchanged from parseLdCache;
 * damaged and shortened copies must be refused with a particular error or at least some error. The
 * flag test needs no file: it pairs made-up program identities with flag values and checks the
 * answer of ldCacheFlagsMatch.
 */
#include "ElfTestSupport.hpp"
#include "Messages.hpp"

#include "os/elf/LdCache.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace korv::os::elf::test {
namespace {

// libz.so.1 appears twice with different flags, so a parser that kept one entry per key would
// fail. Only the last entry has an hwcap, which shows whether that field is read.
const std::vector<CacheEntryFields> sample = {
    {0x0303, "libz.so.1", "/lib/x86_64-linux-gnu/libz.so.1"},
    {0x0003, "libz.so.1", "/lib/i386-linux-gnu/libz.so.1"},
    {0x0303, "libfoo.so", "/opt/foo/lib/libfoo.so", 0x4000000000000000ull},
};

TEST(LdCache, ReadsEveryFormatLdconfigWrites) {
    struct Case {
        const char* name;
        CacheFormat format;
        bool big;
    };
    // When both tables are present, the expected hwcap can come only from the new one, and the
    // expected count of three means that the two tables must not be joined.
    for (const Case& c : {Case{"new alone", CacheFormat::newOnly, false},
                          Case{"old then new", CacheFormat::oldThenNew, false},
                          Case{"old alone", CacheFormat::oldOnly, false},
                          Case{"new, marked big-endian", CacheFormat::newOnly, true},
                          Case{"old then new, big-endian", CacheFormat::oldThenNew, true}}) {
        SCOPED_TRACE(c.name);
        std::vector<LdCacheEntry> entries;
        ASSERT_EQ(parseLdCache(buildLdCache(sample, c.format, c.big), entries), LdCacheError::none);
        ASSERT_EQ(entries.size(), sample.size());
        for (std::size_t i = 0; i < sample.size(); ++i) {
            EXPECT_EQ(entries[i].flags, sample[i].flags);
            EXPECT_EQ(entries[i].key, sample[i].key);
            EXPECT_EQ(entries[i].value, sample[i].value);
            // The old table has no hwcap field.
            EXPECT_EQ(entries[i].hwcap, c.format == CacheFormat::oldOnly ? 0 : sample[i].hwcap);
        }
    }
}

TEST(LdCache, DamagedFilesAreRefused) {
    // In this image the new header is at offset 0, so the count is at 20 and the entries start at
    // 48 and 72. In the old one the count is at 12 and the first entry at 16.
    const Bytes good = buildLdCache(sample, CacheFormat::newOnly);
    const Bytes goodOld = buildLdCache(sample, CacheFormat::oldOnly);
    struct Case {
        const char* name;
        Bytes base;
        std::function<void(Bytes&)> damage;
        LdCacheError expected;
    };
    // A count of 0xffffffff must hit the entry limit, while 1000 passes it and fails because 48 +
    // 24000 bytes exceed the file. The old key offset 0xfffffff0 added to the string base 52 would
    // wrap to 36 in 32 bits and seem to lie inside the file. An offset of b.size() is the first
    // one outside.
    const Case cases[] = {
        {"empty", good, [](Bytes& b) { b.clear(); }, LdCacheError::notCache},
        {"other magic", good, [](Bytes& b) { b[0] = 'X'; }, LdCacheError::notCache},
        {"cut inside the new header", good, [](Bytes& b) { b.resize(30); },
         LdCacheError::truncated},
        {"nlibs huge", good, [](Bytes& b) { put(b, 20, 4, 0xffffffff); },
         LdCacheError::tooManyEntries},
        {"nlibs past the end", good, [](Bytes& b) { put(b, 20, 4, 1000); },
         LdCacheError::entriesOutsideFile},
        {"key past the end", good, [](Bytes& b) { put(b, 48 + 4, 4, 0x7fffffff); },
         LdCacheError::stringOutsideFile},
        {"value past the end", good, [](Bytes& b) { put(b, 48 + 24 + 8, 4, b.size()); },
         LdCacheError::stringOutsideFile},
        {"last string without NUL", good, [](Bytes& b) { b.back() = 'x'; },
         LdCacheError::stringNotTerminated},
        {"old nlibs past the end", goodOld, [](Bytes& b) { put(b, 12, 4, 5000); },
         LdCacheError::entriesOutsideFile},
        {"old key past the end", goodOld, [](Bytes& b) { put(b, 16 + 4, 4, 0xfffffff0); },
         LdCacheError::stringOutsideFile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes damaged = c.base;
        c.damage(damaged);
        std::vector<LdCacheEntry> entries;
        EXPECT_EQ(parseLdCache(damaged, entries), c.expected);
        // Nothing may be left over from a failed parse, even where the entries before the damaged
        // one were good.
        EXPECT_TRUE(entries.empty());
        EXPECT_STRNE(korv::messages::ldCacheError(c.expected), "");
    }
}

TEST(LdCache, EveryTruncationIsRefusedOrReadWhole) {
    const Bytes full = buildLdCache(sample, CacheFormat::oldThenNew);
    // The strings close the file and its last byte is the final NUL, so even the longest prefix
    // lacks a terminator that both tables depend on.
    for (std::size_t len = 0; len < full.size(); ++len) {
        std::vector<LdCacheEntry> entries;
        EXPECT_NE(parseLdCache(std::span(full.data(), len), entries), LdCacheError::none)
            << "length " << len;
    }
}

TEST(LdCache, FlagsMatchTheProgramsAbi) {
    // Fills in only class, machine and flags; the other fields keep their defaults.
    auto id = [](ElfClass c, std::uint16_t m, std::uint32_t flags = 0) {
        ElfIdentity i;
        i.elfClass = c;
        i.machine = m;
        i.flags = flags;
        return i;
    };
    const auto x64 = id(ElfClass::elf64, kEmX86_64);
    // x32 shares its machine with x86-64 and its class with i386, so neither field alone tells the
    // three apart.
    const auto x32 = id(ElfClass::elf32, kEmX86_64);
    const auto i386 = id(ElfClass::elf32, kEmI386);
    const auto arm64 = id(ElfClass::elf64, kEmAarch64);
    // The two ARM identities differ only in e_flags, 0x400 against 0x200, so the float ABI has to
    // be taken from there.
    const auto armhf = id(ElfClass::elf32, kEmArm, 0x05000400);
    const auto armel = id(ElfClass::elf32, kEmArm, 0x05000200);
    const auto riscvD = id(ElfClass::elf64, kEmRiscv, 0x5);
    const auto unknown = id(ElfClass::elf64, 0x1234);
    struct Case {
        const char* name;
        ElfIdentity program;
        std::int32_t flags;
        bool match;
    };
    // The low byte gives the kind of library and the next byte the ABI: 0x0303 is libc6 for
    // x86-64. The ABI byte alone does not decide, since x86-64 refuses 0x0003 but takes 0x0001,
    // both with a zero there. For a machine the matcher does not know the answer is true, so the
    // entry is not ruled out by its flags.
    const Case cases[] = {
        {"x86-64 takes libc6 x86-64", x64, 0x0303, true},
        {"x86-64 refuses i386", x64, 0x0003, false},
        {"x86-64 refuses x32", x64, 0x0803, false},
        {"x86-64 takes plain ELF", x64, 0x0001, true},
        {"x32 takes x32", x32, 0x0803, true},
        {"x32 refuses x86-64", x32, 0x0303, false},
        {"i386 takes libc6", i386, 0x0003, true},
        {"i386 refuses x86-64", i386, 0x0303, false},
        {"AArch64 takes AArch64", arm64, 0x0a03, true},
        {"AArch64 refuses x86-64", arm64, 0x0303, false},
        {"ARM hard-float takes hf", armhf, 0x0903, true},
        {"ARM hard-float refuses sf", armhf, 0x0b03, false},
        {"ARM soft-float takes sf", armel, 0x0b03, true},
        {"RISC-V double takes double", riscvD, 0x1003, true},
        {"RISC-V double refuses soft", riscvD, 0x0f03, false},
        {"unknown machine leaves it to the file", unknown, 0x0303, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ldCacheFlagsMatch(c.flags, c.program), c.match) << c.name;
    }
}

} // namespace
} // namespace korv::os::elf::test
