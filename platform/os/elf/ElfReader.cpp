/*
 * Extracts from an ELF file its identity and what its dynamic section says about needed libraries
 * and search paths. Both entry points clear their result and share one header check, which also
 * settles the class and byte order that later loads depend on. The dynamic reader then goes from
 * the program headers to the dynamic section, from there to the string table, and last to the
 * names. Sizes and counts taken from the file are checked before they are used to allocate or
 * read. After an error the result may be partly filled.
 */
#include "os/elf/ElfReader.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

namespace korv::os::elf {

namespace {

// e_ident indices and values (gABI "ELF Identification").
constexpr std::size_t kEiClass = 4;
constexpr std::size_t kEiData = 5;
constexpr std::size_t kEiVersion = 6;
constexpr std::uint8_t kEvCurrent = 1;

// Segment types (gABI "Program Header").
constexpr std::uint32_t kPtLoad = 1;
constexpr std::uint32_t kPtDynamic = 2;

// Dynamic tags (gABI "Dynamic Section"; DT_FLAGS_1 is a GNU extension).
constexpr std::uint64_t kDtNull = 0;
constexpr std::uint64_t kDtNeeded = 1;
constexpr std::uint64_t kDtStrtab = 5;
constexpr std::uint64_t kDtStrsz = 10;
constexpr std::uint64_t kDtRpath = 15;
constexpr std::uint64_t kDtRunpath = 29;
constexpr std::uint64_t kDtFlags1 = 0x6ffffffb;
constexpr std::uint64_t kDf1Nodeflib = 0x800;

// When e_phnum holds PN_XNUM the real count is in sh_info of section header 0.
constexpr std::uint16_t kPnXnum = 0xffff;

// The two layouts, as byte offsets of the fields we read.
struct Layout {
    std::size_t headerSize; // sizeof(ElfN_Ehdr)
    std::size_t phoff, shoff, flags, phentsize, phnum, shentsize;
    std::size_t phdrSize; // sizeof(ElfN_Phdr)
    std::size_t pOffset, pVaddr, pFilesz;
    std::size_t shdrSize; // sizeof(ElfN_Shdr)
    std::size_t shInfo;
    std::size_t dynSize; // sizeof(ElfN_Dyn)
    bool wide;           // addresses and offsets are 8 bytes
};

// The values follow the member order of Layout. The classes differ in more than width: a 64-bit
// program header has its flags word ahead of p_offset, so that field is at 8 rather than 4.
constexpr Layout kLayout32{52, 28, 32, 36, 42, 44, 46, 32, 4, 8, 16, 40, 28, 8, false};
constexpr Layout kLayout64{64, 32, 40, 48, 54, 56, 58, 56, 8, 16, 32, 64, 44, 16, true};

// Keeps references only, so the source and the layout must outlive it.
struct Reader {
    const ByteSource& file;
    const Layout& l;
    bool big;

    // Widens 32-bit values to 64, so the code after it handles both classes with the same
    // arithmetic.
    std::uint64_t word(const std::uint8_t* p) const {
        return l.wide ? load64(p, big) : load32(p, big);
    }
};

struct Load {
    std::uint64_t offset, vaddr, filesz;
};

// Translates a virtual address to a file offset through the PT_LOAD segments,
// and answers how many bytes of the segment's file image follow it.
std::optional<std::pair<std::uint64_t, std::uint64_t>>
addressToOffset(const std::vector<Load>& loads, std::uint64_t addr) {
    for (const Load& seg : loads) {
        // Only bytes present in the file count, hence filesz. With offset 0x1000, vaddr 0x401000
        // and filesz 0x500, address 0x401200 gives delta 0x200, file offset 0x1200 and 0x300 bytes
        // of room.
        if (addr >= seg.vaddr && addr - seg.vaddr < seg.filesz) {
            std::uint64_t delta = addr - seg.vaddr;
            // A segment whose offset would wrap is passed over, and a later one may still match.
            if (seg.offset > UINT64_MAX - delta) {
                continue;
            }
            return std::pair{seg.offset + delta, seg.filesz - delta};
        }
    }
    return std::nullopt;
}

// Reads the NUL-terminated name at `index` of the string table at file offset
// `table` of `tableSize` bytes.
ElfError readName(const ByteSource& file, std::uint64_t table, std::uint64_t tableSize,
                  std::uint64_t index, std::string& out) {
    // The caller has already checked that the whole table lies inside the file, so table + index
    // below cannot wrap.
    if (index >= tableSize) {
        return ElfError::stringOutsideTable;
    }
    std::uint64_t room = tableSize - index;
    // The extra byte is for the NUL, so a name of exactly kMaxStringLength characters is still
    // accepted.
    std::size_t window =
        static_cast<std::size_t>(std::min<std::uint64_t>(room, kMaxStringLength + 1));
    std::array<std::uint8_t, kMaxStringLength + 1> buf;
    if (!file.read(table + index, std::span(buf.data(), window))) {
        return ElfError::readFailed;
    }
    const auto* nul = static_cast<const std::uint8_t*>(std::memchr(buf.data(), 0, window));
    if (nul == nullptr) {
        // Without a NUL, the window tells the cases apart: if it reached the table's end the name
        // is unterminated, otherwise the length limit cut it.
        return window == room ? ElfError::stringNotTerminated : ElfError::stringTooLong;
    }
    out.assign(reinterpret_cast<const char*>(buf.data()),
               static_cast<std::size_t>(nul - buf.data()));
    return ElfError::none;
}

ElfError readHeader(const ByteSource& file, ElfIdentity& id, std::array<std::uint8_t, 64>& header) {
    static constexpr std::uint8_t magic[4] = {0x7f, 'E', 'L', 'F'};
    if (file.size() < 4) {
        return file.size() == 0 ? ElfError::notElf : ElfError::truncated;
    }
    // One read covers the larger of the two headers, or the whole of a
    // shorter file; the checks below look only at bytes the file has.
    const auto have = static_cast<std::size_t>(std::min<std::uint64_t>(file.size(), header.size()));
    if (!file.read(0, std::span(header.data(), have))) {
        return ElfError::readFailed;
    }
    // Compared before the 16-byte minimum, so a ten-byte text file is reported as notElf and not
    // as truncated.
    if (std::memcmp(header.data(), magic, 4) != 0) {
        return ElfError::notElf;
    }
    if (have < 16) {
        return ElfError::truncated;
    }
    if (header[kEiClass] != 1 && header[kEiClass] != 2) {
        return ElfError::badClass;
    }
    if (header[kEiData] != 1 && header[kEiData] != 2) {
        return ElfError::badByteOrder;
    }
    if (header[kEiVersion] != kEvCurrent) {
        return ElfError::badVersion;
    }
    id.elfClass = static_cast<ElfClass>(header[kEiClass]);
    id.byteOrder = static_cast<ByteOrder>(header[kEiData]);
    const Layout& l = id.elfClass == ElfClass::elf64 ? kLayout64 : kLayout32;
    // The size needed depends on the class: a 52-byte file can hold a 32-bit header but is
    // truncated as a 64-bit one.
    if (have < l.headerSize) {
        return ElfError::truncated;
    }
    bool big = id.byteOrder == ByteOrder::big;
    // Type and machine sit at 16 and 18 in both classes; the flags do not, so they go through the
    // layout.
    id.type = load16(header.data() + 16, big);
    id.machine = load16(header.data() + 18, big);
    id.flags = load32(header.data() + l.flags, big);
    return ElfError::none;
}

} // namespace

ElfError readElfIdentity(const ByteSource& file, ElfIdentity& out) {
    std::array<std::uint8_t, 64> header{};
    out = {};
    return readHeader(file, out, header);
}

ElfError readElfDynamic(const ByteSource& file, ElfDynamicInfo& out) {
    out = {};
    std::array<std::uint8_t, 64> header{};
    if (ElfError e = readHeader(file, out.identity, header); e != ElfError::none) {
        return e;
    }
    const Layout& l = out.identity.elfClass == ElfClass::elf64 ? kLayout64 : kLayout32;
    Reader r{file, l, out.identity.byteOrder == ByteOrder::big};
    const std::uint8_t* h = header.data();

    std::uint64_t phoff = r.word(h + l.phoff);
    std::uint32_t phnum = load16(h + l.phnum, r.big);
    std::uint16_t phentsize = load16(h + l.phentsize, r.big);
    // Tested before the entry size, which therefore does not matter in a file without segments.
    if (phnum == 0) {
        return ElfError::none; // no segments: an object file, never run or loaded
    }
    if (phentsize != l.phdrSize) {
        return ElfError::badProgramHeaderSize;
    }
    if (phnum == kPnXnum) {
        std::uint64_t shoff = r.word(h + l.shoff);
        std::uint16_t shentsize = load16(h + l.shentsize, r.big);
        std::array<std::uint8_t, 64> sh{};
        // Only the fields known here are read, so larger section header entries are accepted and
        // smaller ones refused.
        if (shoff == 0 || shentsize < l.shdrSize || !rangeInside(shoff, l.shdrSize, file.size())) {
            return ElfError::programHeadersOutsideFile;
        }
        if (!file.read(shoff, std::span(sh.data(), l.shdrSize))) {
            return ElfError::readFailed;
        }
        phnum = load32(sh.data() + l.shInfo, r.big);
    }
    // The count may now be a full 32-bit value from the file, so it is limited before it sizes the
    // allocation below.
    if (phnum > kMaxProgramHeaders) {
        return ElfError::tooManyProgramHeaders;
    }
    std::uint64_t tableSize = std::uint64_t{phnum} * l.phdrSize;
    if (!rangeInside(phoff, tableSize, file.size())) {
        return ElfError::programHeadersOutsideFile;
    }
    std::vector<std::uint8_t> phdrs(static_cast<std::size_t>(tableSize));
    if (!file.read(phoff, phdrs)) {
        return ElfError::readFailed;
    }

    std::vector<Load> loads;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> dynamic; // offset, filesz
    // One pass collects the load segments, needed later to translate the string table's address,
    // and the first dynamic segment; further dynamic ones are ignored.
    for (std::uint32_t i = 0; i < phnum; ++i) {
        const std::uint8_t* p = phdrs.data() + std::size_t{i} * l.phdrSize;
        std::uint32_t type = load32(p, r.big);
        if (type == kPtLoad) {
            loads.push_back({r.word(p + l.pOffset), r.word(p + l.pVaddr), r.word(p + l.pFilesz)});
        } else if (type == kPtDynamic && !dynamic) {
            dynamic = std::pair{r.word(p + l.pOffset), r.word(p + l.pFilesz)};
        }
    }
    if (!dynamic) {
        return ElfError::none; // statically linked
    }
    out.hasDynamic = true;
    auto [dynOffset, dynSize] = *dynamic;
    if (dynSize > kMaxDynamicBytes) {
        return ElfError::dynamicTooLarge;
    }
    if (!rangeInside(dynOffset, dynSize, file.size())) {
        return ElfError::dynamicOutsideFile;
    }
    // Drops an incomplete last entry so that the loop below sees whole ones: 40 bytes of 16-byte
    // entries become 32.
    std::vector<std::uint8_t> dyn(static_cast<std::size_t>(dynSize - dynSize % l.dynSize));
    if (!file.read(dynOffset, dyn)) {
        return ElfError::readFailed;
    }

    // Names are kept as string table offsets for now, since the entry that locates the table may
    // come after those that use it. A repeated DT_NEEDED adds a name, while a repeat of the other
    // tags replaces the earlier value.
    std::vector<std::uint64_t> neededAt;
    std::optional<std::uint64_t> strtab, strsz, rpathAt, runpathAt;
    for (std::size_t at = 0; at < dyn.size(); at += l.dynSize) {
        // d_tag is signed in the format; every tag we look for is small and
        // positive, so comparing the raw word is enough.
        std::uint64_t tag = r.word(dyn.data() + at);
        // An entry is a tag and a value of equal width, so the value starts halfway.
        std::uint64_t val = r.word(dyn.data() + at + l.dynSize / 2);
        if (tag == kDtNull) {
            break;
        }
        switch (tag) {
        case kDtNeeded:
            if (neededAt.size() == kMaxNeededEntries) {
                return ElfError::tooManyNeeded;
            }
            neededAt.push_back(val);
            break;
        case kDtStrtab:
            strtab = val;
            break;
        case kDtStrsz:
            strsz = val;
            break;
        case kDtRpath:
            rpathAt = val;
            break;
        case kDtRunpath:
            runpathAt = val;
            break;
        case kDtFlags1:
            out.noDefaultLib = (val & kDf1Nodeflib) != 0;
            break;
        default:
            break;
        }
    }
    // With no names to look up, a missing string table is not an error.
    if (neededAt.empty() && !rpathAt && !runpathAt) {
        return ElfError::none;
    }
    if (!strtab || !strsz) {
        return ElfError::noStringTable;
    }
    // DT_STRTAB holds a virtual address, not a file offset, so it has to go through the load
    // segments.
    auto mapped = addressToOffset(loads, *strtab);
    if (!mapped) {
        return ElfError::stringTableUnmapped;
    }
    auto [tableOffset, segmentRoom] = *mapped;
    // The table must fit both in the file bytes of its segment and in the file itself, as the
    // segment's own size is unverified.
    if (*strsz > segmentRoom || !rangeInside(tableOffset, *strsz, file.size())) {
        return ElfError::stringTableOutsideFile;
    }

    std::string name;
    for (std::uint64_t index : neededAt) {
        if (ElfError e = readName(file, tableOffset, *strsz, index, name); e != ElfError::none) {
            return e;
        }
        // Empty names are left out; the others keep the order of their entries.
        if (!name.empty()) {
            out.needed.push_back(name);
        }
    }
    if (rpathAt) {
        if (ElfError e = readName(file, tableOffset, *strsz, *rpathAt, out.rpath);
            e != ElfError::none) {
            return e;
        }
        // Set only once the string has been read, and also for an empty one, so a present but
        // empty path differs from an absent one.
        out.hasRpath = true;
    }
    if (runpathAt) {
        if (ElfError e = readName(file, tableOffset, *strsz, *runpathAt, out.runpath);
            e != ElfError::none) {
            return e;
        }
        out.hasRunpath = true;
    }
    return ElfError::none;
}

} // namespace korv::os::elf
