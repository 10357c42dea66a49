/*
 * Builds the test images byte by byte, without using the code under test. buildElf and
 * buildLdCache first collect their strings and note each one's offset, then fix the positions of
 * all parts, and only then write the fields through Writer in the byte order asked for. get and
 * put patch finished images and are little-endian only. The TempDir methods and readFile move such
 * images to and from disk.
 */
#include "ElfTestSupport.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace korv::os::elf::test {

namespace {

// Writes integers of any width up to 8 bytes in one byte order. It refers to the vector itself, so
// growing the buffer does not invalidate it; bytes added by growing are zero.
struct Writer {
    Bytes& b;
    bool big;
    void at(std::size_t pos, std::size_t width, std::uint64_t v) {
        if (b.size() < pos + width) {
            b.resize(pos + width);
        }
        for (std::size_t i = 0; i < width; ++i) {
            // The first byte gets the highest bits in big-endian order and the lowest in
            // little-endian: for width 4 and i = 0 the shift is 24 or 0. Bits of v above the width
            // are dropped.
            std::size_t shift = 8 * (big ? width - 1 - i : i);
            b[pos + i] = static_cast<std::uint8_t>(v >> shift);
        }
    }
};

// Rounds v up to a multiple of a, which must not be zero: 177 with 8 gives 184, and 184 stays 184.
std::size_t align(std::size_t v, std::size_t a) {
    return (v + a - 1) / a * a;
}

} // namespace

// The file is laid out as header, program headers, string table, dynamic section. A 64-bit image
// without names has its strings at 64 + 2 * 56 = 176, the dynamic section at 184 and, with three
// 16-byte entries, ends at 232.
Bytes buildElf(const ElfLayout& layout) {
    bool wide = layout.elfClass == ElfClass::elf64;
    std::size_t ehsize = wide ? 64 : 52, phsize = wide ? 56 : 32, dynsize = wide ? 16 : 8;
    std::size_t word = wide ? 8 : 4;
    // Addresses differ from file offsets by this amount, so a reader that takes DT_STRTAB for an
    // offset without mapping it through PT_LOAD misses the table.
    std::uint64_t base = 0x400000;
    std::size_t phnum = layout.dynamic ? 2 : 1;

    // The string table: a leading NUL, then each name.
    std::string strtab(1, '\0');
    // Answers the offset where the string begins: "liba.so.1" lands at 1 and the next name at 11,
    // after nine characters and a NUL.
    auto addString = [&](const std::string& s) {
        std::size_t at = strtab.size();
        strtab += s;
        strtab += '\0';
        return at;
    };
    std::vector<std::pair<std::uint64_t, std::uint64_t>> dyn;
    for (const std::string& n : layout.needed) {
        dyn.emplace_back(1, addString(n));
    }
    if (layout.rpath) {
        dyn.emplace_back(15, addString(*layout.rpath));
    }
    if (layout.runpath) {
        dyn.emplace_back(29, addString(*layout.runpath));
    }
    if (layout.noDefaultLib) {
        dyn.emplace_back(0x6ffffffb, 0x800);
    }
    // All names must have been added by now, since the dynamic section's place and DT_STRSZ both
    // depend on the table's final size.
    std::size_t strOff = ehsize + phnum * phsize;
    std::size_t dynOff = align(strOff + strtab.size(), 8);
    dyn.emplace_back(5, base + strOff);
    dyn.emplace_back(10, strtab.size());
    // DT_NULL ends the section and has to stay the last entry.
    dyn.emplace_back(0, 0);
    std::size_t total = dynOff + dyn.size() * dynsize;

    // Fields not written below, such as e_shoff and p_flags, stay zero.
    Bytes b(total, 0);
    Writer w{b, layout.byteOrder == ByteOrder::big};
    // Class and byte order are stored as the enumerators' own values, which therefore must equal
    // the ELF codes.
    const std::uint8_t ident[] = {0x7f,
                                  'E',
                                  'L',
                                  'F',
                                  static_cast<std::uint8_t>(layout.elfClass),
                                  static_cast<std::uint8_t>(layout.byteOrder),
                                  1};
    std::memcpy(b.data(), ident, sizeof ident);
    w.at(16, 2, layout.type);
    w.at(18, 2, layout.machine);
    w.at(20, 4, 1);                        // e_version
    w.at(wide ? 32 : 28, word, ehsize);    // e_phoff
    w.at(wide ? 48 : 36, 4, layout.flags); // e_flags
    w.at(wide ? 52 : 40, 2, ehsize);       // e_ehsize
    w.at(wide ? 54 : 42, 2, phsize);       // e_phentsize
    w.at(wide ? 56 : 44, 2, phnum);        // e_phnum

    auto phdr = [&](std::size_t i, std::uint32_t type, std::uint64_t off, std::uint64_t size) {
        std::size_t p = ehsize + i * phsize;
        w.at(p, 4, type);
        // The 64-bit header keeps p_flags right after p_type, which is why its offset starts at 8
        // and not at 4.
        w.at(p + (wide ? 8 : 4), word, off);          // p_offset
        w.at(p + (wide ? 16 : 8), word, base + off);  // p_vaddr
        w.at(p + (wide ? 24 : 12), word, base + off); // p_paddr
        w.at(p + (wide ? 32 : 16), word, size);       // p_filesz
        w.at(p + (wide ? 40 : 20), word, size);       // p_memsz
    };
    phdr(0, 1, 0, total);
    if (layout.dynamic) {
        // A static layout still contains the dynamic bytes, but no header points to them.
        phdr(1, 2, dynOff, dyn.size() * dynsize);
    }
    std::memcpy(b.data() + strOff, strtab.data(), strtab.size());
    for (std::size_t i = 0; i < dyn.size(); ++i) {
        w.at(dynOff + i * dynsize, word, dyn[i].first);
        w.at(dynOff + i * dynsize + word, word, dyn[i].second);
    }
    return b;
}

Bytes buildLdCache(const std::vector<CacheEntryFields>& entries, CacheFormat format,
                   bool markBigEndian) {
    Bytes b;
    Writer w{b, markBigEndian};
    std::size_t n = entries.size();
    std::size_t newAt = 0;
    // Zero entries make the old table vanish from the arithmetic below; newAt then stays 0 and the
    // new header opens the file.
    std::size_t oldCount = format == CacheFormat::newOnly ? 0 : n;
    if (format != CacheFormat::newOnly) {
        b.resize(16);
        std::memcpy(b.data(), "ld.so-1.7.0", 11);
        w.at(12, 4, oldCount);
        // With three entries the old table ends at 16 + 36 = 52, and the new header starts at the
        // next multiple of 8, 56.
        newAt = align(16 + oldCount * 12, 8);
    }
    // Strings go after everything; each format counts its offsets from its
    // own base: the old from the end of its entries, the new from its header.
    std::size_t oldStrings = 16 + oldCount * 12;
    // Both tables share one set of strings. For three entries in both formats it starts at 56 + 48
    // + 72 = 176, so the first key is stored as 124 in the old table (176 - 52) and as 120 in the
    // new one (176 - 56).
    std::size_t stringsAt = format == CacheFormat::oldOnly ? oldStrings : newAt + 48 + n * 24;
    std::string strings;
    std::vector<std::pair<std::size_t, std::size_t>> at; // absolute key, value positions
    for (const CacheEntryFields& e : entries) {
        std::size_t k = stringsAt + strings.size();
        strings += e.key + '\0';
        std::size_t v = stringsAt + strings.size();
        strings += e.value + '\0';
        at.emplace_back(k, v);
    }
    b.resize(stringsAt + strings.size(), 0);
    std::memcpy(b.data() + stringsAt, strings.data(), strings.size());
    for (std::size_t i = 0; i < oldCount; ++i) {
        std::size_t e = 16 + i * 12;
        w.at(e, 4, static_cast<std::uint32_t>(entries[i].flags));
        w.at(e + 4, 4, at[i].first - oldStrings);
        w.at(e + 8, 4, at[i].second - oldStrings);
    }
    if (format != CacheFormat::oldOnly) {
        std::memcpy(b.data() + newAt, "glibc-ld.so.cache1.1", 20);
        w.at(newAt + 20, 4, n);
        w.at(newAt + 24, 4, strings.size());
        // The byte order mark in the header's flags: 2 for little-endian, 3 for big-endian.
        b[newAt + 28] = markBigEndian ? 3 : 2;
        for (std::size_t i = 0; i < n; ++i) {
            std::size_t e = newAt + 48 + i * 24;
            w.at(e, 4, static_cast<std::uint32_t>(entries[i].flags));
            w.at(e + 4, 4, at[i].first - newAt);
            w.at(e + 8, 4, at[i].second - newAt);
            // Bytes 12 to 15 of the entry are skipped and stay zero; hwcap fills the last 8.
            w.at(e + 16, 8, entries[i].hwcap);
        }
    }
    return b;
}

// Reads the lowest byte first, so 34 12 gives 0x1234. A field that does not fit throws, which
// turns a wrong offset into a test failure.
std::uint64_t get(const Bytes& b, std::size_t at, std::size_t width) {
    if (at + width > b.size()) {
        throw std::out_of_range("field outside the test file");
    }
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < width; ++i) {
        v |= std::uint64_t{b[at + i]} << (8 * i);
    }
    return v;
}

// Goes through Writer, so unlike get it grows the buffer when the field lies past the end.
void put(Bytes& b, std::size_t at, std::size_t width, std::uint64_t value) {
    Writer{b, false}.at(at, width, value);
}

std::string TempDir::write(const std::string& rel, const Bytes& bytes) const {
    return dir_
        .write(rel, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()))
        .string();
}

std::string TempDir::write(const std::string& rel, const std::string& text) const {
    return dir_.write(rel, text).string();
}

std::string TempDir::mkdir(const std::string& rel) const {
    // rel must be relative: joining an absolute path would discard path_ and create the directory
    // outside the temporary tree.
    std::filesystem::path p = std::filesystem::path(path_) / rel;
    std::filesystem::create_directories(p);
    return p.string();
}

// Throws when the file cannot be opened, so a missing fixture is not mistaken for an empty one.
Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace korv::os::elf::test
