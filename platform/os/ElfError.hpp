// What was wrong with an ELF file whose libraries could not be read: the
// ELF reader's (os/elf/ElfReader.hpp) and the resolver's answer, carried as a
// code to the program, which has the words for it (src/Messages.hpp).
#pragma once

#include <cstdint>

namespace korv::os::elf {

enum class ElfError {
    none,
    notElf,                    // no \177ELF magic
    truncated,                 // shorter than its ELF header
    badClass,                  // e_ident[EI_CLASS] is neither ELFCLASS32 nor ELFCLASS64
    badByteOrder,              // e_ident[EI_DATA] is neither ELFDATA2LSB nor ELFDATA2MSB
    badVersion,                // e_ident[EI_VERSION] is not EV_CURRENT
    badProgramHeaderSize,      // e_phentsize differs from the size of a program header
    tooManyProgramHeaders,     // e_phnum (or its PN_XNUM extension) above kMaxProgramHeaders
    programHeadersOutsideFile, // e_phoff + e_phnum * e_phentsize past the end of the file
    dynamicOutsideFile,        // PT_DYNAMIC's p_offset + p_filesz past the end of the file
    dynamicTooLarge,           // PT_DYNAMIC's p_filesz above kMaxDynamicBytes
    noStringTable,             // names are present but DT_STRTAB or DT_STRSZ is missing
    stringTableUnmapped,       // DT_STRTAB lies in no PT_LOAD segment's file image
    stringTableOutsideFile,    // DT_STRTAB + DT_STRSZ past the segment or the end of the file
    stringOutsideTable,        // a DT_NEEDED/DT_RPATH/DT_RUNPATH offset not below DT_STRSZ
    stringNotTerminated,       // a name runs to the end of the string table without a NUL
    stringTooLong,             // a name longer than kMaxStringLength
    tooManyNeeded,             // more than kMaxNeededEntries DT_NEEDED entries
    readFailed,                // the file could not be read (it shrank, or an I/O error)
    notOpenRegular,            // (the resolver) no open regular file was given
};

// A bound of the loader work that a resolution reached, so that not every
// library was looked for (os/elf/LibraryResolver.hpp, os/elf/LdConf.hpp):
// anyone may make a root of their own whose configuration names a hundred
// thousand directories. `limit` is the bound's value.
struct LoaderBound {
    enum class Kind : std::uint8_t {
        none,
        searchDirs,          // one program's search directories, from all sources
        programLookups,      // look-ups for one program
        snapshotLookups,     // look-ups in one snapshot
        snapshotListings,    // directories listed in one snapshot
        snapshotNames,       // names of directories read in one snapshot
        snapshotConfigBytes, // loader caches and configurations read in one snapshot
        configFiles,         // files of one loader configuration
        configBytes,         // bytes of one loader configuration
        configDirs,          // directories of one loader configuration
    };
    Kind kind = Kind::none;
    std::uint64_t limit = 0;

    explicit operator bool() const { return kind != Kind::none; }
    bool operator==(const LoaderBound&) const = default;
    // Whether a later snapshot, with bounds of its own, may find more.
    bool ofSnapshot() const {
        return kind == Kind::snapshotLookups || kind == Kind::snapshotListings ||
               kind == Kind::snapshotNames || kind == Kind::snapshotConfigBytes;
    }
};

} // namespace korv::os::elf
