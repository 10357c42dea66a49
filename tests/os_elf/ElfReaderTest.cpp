/*
 * Checks readElfDynamic against three kinds of input: programs built by the real linker, small
 * images from buildElf, and copies of both that were damaged or cut short. Most tests go through
 * readBytes, which reads from memory; the last one reads through a file descriptor, because only
 * there can the file change under the reader. RealElf locates fields in a linked program so that
 * the damage table can patch one thing at a time and name the exact error expected. Several tests
 * pass the same ElfDynamicInfo to successive reads, so they also rely on each read replacing what
 * the previous one left.
 */
#include "ElfTestSupport.hpp"
#include "Messages.hpp"

#include "os/elf/ElfReader.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

namespace korv::os::elf::test {
namespace {

ElfError readBytes(const Bytes& b, ElfDynamicInfo& info) {
    return readElfDynamic(SpanSource(b), info);
}

TEST(ElfReader, ReadsTheRealProgramsAsTheLinkerWroteThem) {
    ElfDynamicInfo info;
    ASSERT_EQ(readBytes(readFile(KORV_FIXTURE_RPATH_PROG), info), ElfError::none);
    // The fixture is built along with this test, so its class follows the pointer size of the test
    // itself.
    EXPECT_EQ(info.identity.elfClass, sizeof(void*) == 8 ? ElfClass::elf64 : ElfClass::elf32);
    EXPECT_TRUE(info.hasDynamic);
    // A sanitizer build puts its runtime libraries first; the fixture library
    // still comes before libc.
    auto fixture = std::find(info.needed.begin(), info.needed.end(), KORV_FIXTURE_SONAME);
    auto libc = std::find(info.needed.begin(), info.needed.end(), "libc.so.6");
    // The ordering also proves the fixture library was found: a missing name gives end(), which is
    // not less than any position.
    EXPECT_TRUE(fixture < libc && libc != info.needed.end());
    EXPECT_TRUE(info.hasRpath);
    EXPECT_EQ(info.rpath, KORV_RPATH_PLACEHOLDER);
    EXPECT_FALSE(info.hasRunpath);

    ASSERT_EQ(readBytes(readFile(KORV_FIXTURE_RUNPATH_PROG), info), ElfError::none);
    // info still held an rpath from the first program, so this fails if the reader does not reset
    // its output.
    EXPECT_FALSE(info.hasRpath);
    EXPECT_TRUE(info.hasRunpath);
    // $ORIGIN comes back unexpanded; the reader reports the string as it stands in the file.
    EXPECT_EQ(info.runpath, "$ORIGIN/../lib");
    EXPECT_NE(std::find(info.needed.begin(), info.needed.end(), KORV_FIXTURE_SONAME),
              info.needed.end());
}

TEST(ElfReader, ReadsBothClassesInBothByteOrders) {
    for (ElfClass cls : {ElfClass::elf32, ElfClass::elf64}) {
        for (ByteOrder order : {ByteOrder::little, ByteOrder::big}) {
            SCOPED_TRACE(testing::Message() << "class " << int(cls) << " order " << int(order));
            ElfLayout layout;
            layout.elfClass = cls;
            layout.byteOrder = order;
            // Each machine is built in both byte orders, even where no such hardware exists, so
            // the order must be taken from e_ident and not inferred from the machine.
            layout.machine = cls == ElfClass::elf32 ? kEmI386 : kEmS390;
            // Four different bytes make a wrong byte order visible: little-endian stores 78 56 34
            // 12, and reading that as big-endian would give 0x78563412.
            layout.flags = 0x12345678;
            layout.needed = {"liba.so.1", "libb.so.2", "libc.so.6"};
            layout.rpath = "/r1:/r2";
            layout.runpath = "$ORIGIN/lib";
            layout.noDefaultLib = true;
            ElfDynamicInfo info;
            ASSERT_EQ(readBytes(buildElf(layout), info), ElfError::none);
            EXPECT_EQ(info.identity.elfClass, cls);
            EXPECT_EQ(info.identity.byteOrder, order);
            EXPECT_EQ(info.identity.machine, layout.machine);
            EXPECT_EQ(info.identity.flags, layout.flags);
            EXPECT_EQ(info.identity.type, 3);
            EXPECT_EQ(info.needed, layout.needed);
            EXPECT_EQ(info.rpath, "/r1:/r2");
            EXPECT_EQ(info.runpath, "$ORIGIN/lib");
            EXPECT_TRUE(info.noDefaultLib);
        }
    }
}

TEST(ElfReader, ProgramsWithoutNamesNeedNoStringTable) {
    ElfLayout statik;
    // With no PT_DYNAMIC header the read still succeeds; hasDynamic is what tells a static program
    // from one that needs nothing.
    statik.dynamic = false;
    ElfDynamicInfo info;
    EXPECT_EQ(readBytes(buildElf(statik), info), ElfError::none);
    EXPECT_FALSE(info.hasDynamic);
    EXPECT_TRUE(info.needed.empty());

    ElfLayout dynamicNoNeeds;
    EXPECT_EQ(readBytes(buildElf(dynamicNoNeeds), info), ElfError::none);
    EXPECT_TRUE(info.hasDynamic);
    EXPECT_TRUE(info.needed.empty());
}

// Field positions in a real x86-64 program, found the way the reader finds
// them, so that one field at a time can be damaged.
struct RealElf {
    Bytes bytes;
    // Stays 0 when the program has no PT_DYNAMIC header, and so does the section offset below,
    // which the damage test checks before patching.
    std::size_t dynamicPhdr = 0; // file offset of the PT_DYNAMIC program header
    std::size_t dynamic = 0;     // file offset of the dynamic section
    std::size_t dynCount = 0;
    std::uint64_t strtabOffset = 0;

    explicit RealElf(const std::string& path) : bytes(readFile(path)) {
        // e_phoff and e_phnum sit at these positions only in a 64-bit header, and get reads
        // little-endian, so the caller must rule out other builds first.
        std::size_t phoff = get(bytes, 32, 8), phnum = get(bytes, 56, 2);
        for (std::size_t i = 0; i < phnum; ++i) {
            std::size_t p = phoff + i * 56;
            if (get(bytes, p, 4) == 2) {
                dynamicPhdr = p;
                dynamic = get(bytes, p + 8, 8);
                // p_filesz divided by the 16 bytes of a 64-bit entry: 496 bytes give 31 entries,
                // the closing DT_NULL and any padding after it included.
                dynCount = get(bytes, p + 32, 8) / 16;
            }
        }
    }
    // File offset of the d_val of the first entry with `tag`.
    std::size_t entry(std::uint64_t tag) const {
        for (std::size_t i = 0; i < dynCount; ++i) {
            if (get(bytes, dynamic + i * 16, 8) == tag) {
                // Skips the 8-byte d_tag, so the third entry (i = 2) answers dynamic + 40.
                // Subtract 8 from the result to patch the tag instead of the value.
                return dynamic + i * 16 + 8;
            }
        }
        throw std::runtime_error("tag not in the fixture");
    }
    // Like entry, but gives the d_val offsets of all entries with the tag in file order, and an
    // empty list instead of an exception when there are none.
    std::vector<std::size_t> entries(std::uint64_t tag) const {
        std::vector<std::size_t> at;
        for (std::size_t i = 0; i < dynCount; ++i) {
            if (get(bytes, dynamic + i * 16, 8) == tag) {
                at.push_back(dynamic + i * 16 + 8);
            }
        }
        return at;
    }
};

TEST(ElfReader, DamagedFieldsGiveTheirOwnError) {
    if (sizeof(void*) != 8 || std::endian::native != std::endian::little) {
        GTEST_SKIP() << "the damage table patches a 64-bit little-endian program";
    }
    const RealElf real(KORV_FIXTURE_RPATH_PROG);
    ASSERT_NE(real.dynamic, 0u);
    const std::uint64_t size = real.bytes.size();
    struct Case {
        const char* name;
        std::function<void(Bytes&)> damage;
        ElfError expected;
    };
    // Each row must trip its own check and none before it. The wrap-around row puts e_phoff at
    // 2^64 - 9, where adding one 56-byte header gives 47, so a bounds check on a wrapped sum would
    // accept it. The DT_STRTAB row steps back 8 bytes to overwrite the tag, leaving the entry in
    // place under another tag. The lambdas hold references to real and size, which must outlive
    // the table.
    const Case cases[] = {
        {"empty file", [](Bytes& b) { b.clear(); }, ElfError::notElf},
        {"not ELF", [](Bytes& b) { b[1] = 'X'; }, ElfError::notElf},
        {"cut inside e_ident", [](Bytes& b) { b.resize(10); }, ElfError::truncated},
        {"cut inside the header", [](Bytes& b) { b.resize(40); }, ElfError::truncated},
        {"class 3", [](Bytes& b) { b[4] = 3; }, ElfError::badClass},
        {"byte order 0", [](Bytes& b) { b[5] = 0; }, ElfError::badByteOrder},
        {"version 0", [](Bytes& b) { b[6] = 0; }, ElfError::badVersion},
        {"e_phentsize 20", [](Bytes& b) { put(b, 54, 2, 20); }, ElfError::badProgramHeaderSize},
        {"e_phoff past the end", [&](Bytes& b) { put(b, 32, 8, size - 10); },
         ElfError::programHeadersOutsideFile},
        {"e_phoff wraps around", [](Bytes& b) { put(b, 32, 8, ~std::uint64_t{0} - 8); },
         ElfError::programHeadersOutsideFile},
        {"e_phnum huge", [](Bytes& b) { put(b, 56, 2, 0xfff0); }, ElfError::tooManyProgramHeaders},
        {"e_phnum PN_XNUM without section headers",
         [](Bytes& b) {
             // 0xffff means that the real count is kept in section header 0; clearing e_shoff as
             // well leaves nowhere to read it from.
             put(b, 56, 2, 0xffff);
             put(b, 40, 8, 0);
         },
         ElfError::programHeadersOutsideFile},
        {"PT_DYNAMIC outside the file",
         [&](Bytes& b) { put(b, real.dynamicPhdr + 8, 8, size + 100); },
         ElfError::dynamicOutsideFile},
        {"PT_DYNAMIC runs past the end", [&](Bytes& b) { put(b, real.dynamicPhdr + 32, 8, size); },
         ElfError::dynamicOutsideFile},
        {"PT_DYNAMIC huge", [&](Bytes& b) { put(b, real.dynamicPhdr + 32, 8, 1ull << 40); },
         ElfError::dynamicTooLarge},
        {"DT_STRTAB missing", [&](Bytes& b) { put(b, real.entry(5) - 8, 8, 21); },
         ElfError::noStringTable},
        {"DT_STRTAB unmapped", [&](Bytes& b) { put(b, real.entry(5), 8, 0xdead00000000); },
         ElfError::stringTableUnmapped},
        {"DT_STRSZ past the end", [&](Bytes& b) { put(b, real.entry(10), 8, size * 2); },
         ElfError::stringTableOutsideFile},
        {"DT_NEEDED past DT_STRSZ",
         [&](Bytes& b) { put(b, real.entries(1).back(), 8, get(b, real.entry(10), 8) + 5); },
         ElfError::stringOutsideTable},
        {"name without NUL",
         [&](Bytes& b) {
             // Taking the highest name offset keeps every DT_NEEDED offset inside the shortened
             // table, so the missing NUL is met and not an offset out of range. With last = 120
             // the size becomes 122, leaving bytes 120 and 121 of that name.
             std::uint64_t last = 0;
             for (std::size_t at : real.entries(1)) {
                 last = std::max(last, get(b, at, 8));
             }
             put(b, real.entry(10), 8, last + 2); // the table ends two bytes into the name
         },
         ElfError::stringNotTerminated},
        {"cut inside the dynamic section", [&](Bytes& b) { b.resize(real.dynamic + 8); },
         ElfError::dynamicOutsideFile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case, so that damage does not add up from row to row.
        Bytes damaged = real.bytes;
        c.damage(damaged);
        ElfDynamicInfo info;
        EXPECT_EQ(readBytes(damaged, info), c.expected);
        // Every error expected in the table must also have a text to show the user.
        EXPECT_STRNE(korv::messages::elfError(c.expected), "");
    }
}

TEST(ElfReader, LimitsRefuseImplausibleCounts) {
    ElfLayout layout;
    layout.needed.assign(kMaxNeededEntries + 1, "libx.so");
    ElfDynamicInfo info;
    EXPECT_EQ(readBytes(buildElf(layout), info), ElfError::tooManyNeeded);

    layout.needed = {std::string(kMaxStringLength + 1, 'a')};
    EXPECT_EQ(readBytes(buildElf(layout), info), ElfError::stringTooLong);
    // The limit itself is still allowed; only one character more is refused.
    layout.needed = {std::string(kMaxStringLength, 'a')};
    EXPECT_EQ(readBytes(buildElf(layout), info), ElfError::none);
}

// Every prefix of a file is either read whole or refused with an error; none
// makes the reader touch bytes it was not given (ASan checks that).
TEST(ElfReader, EveryTruncationIsRefused) {
    // No prefix can pass, because buildElf puts the dynamic section last and PT_DYNAMIC ends
    // exactly at the end of the file: losing a single byte already puts it outside.
    for (ElfClass cls : {ElfClass::elf32, ElfClass::elf64}) {
        ElfLayout layout;
        layout.elfClass = cls;
        layout.byteOrder = ByteOrder::big;
        layout.needed = {"liba.so.1", "libb.so.2"};
        layout.runpath = "/x";
        Bytes full = buildElf(layout);
        for (std::size_t len = 0; len < full.size(); ++len) {
            // Copied into a buffer of its own length, so that a read past the cut leaves the
            // allocation and does not land in the rest of the full image.
            Bytes cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(len));
            ElfDynamicInfo info;
            EXPECT_NE(readBytes(cut, info), ElfError::none) << "length " << len;
        }
    }
}

TEST(ElfReader, AFileThatShrankAfterFstatIsAReadFailure) {
    TempDir dir;
    ElfLayout layout;
    layout.needed = {"liba.so.1"};
    Bytes bytes = buildElf(layout);
    std::string path = dir.write("prog", bytes);
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ElfDynamicInfo info;
    // The first read shows that file and descriptor are good, so the failure below can only come
    // from the truncation.
    EXPECT_EQ(readElfDynamic(FdSource(fd, bytes.size()), info), ElfError::none);
    EXPECT_EQ(info.needed, layout.needed);
    ASSERT_EQ(::truncate(path.c_str(), 30), 0);
    // The size passed is deliberately the old one. Range checks against it still succeed, and the
    // error appears only when the read itself comes up short, hence readFailed and not truncated.
    EXPECT_EQ(readElfDynamic(FdSource(fd, bytes.size()), info), ElfError::readFailed);
    ::close(fd);
}

} // namespace
} // namespace korv::os::elf::test
