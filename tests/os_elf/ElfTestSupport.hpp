// Builders for the files the ELF tests read: small ELF objects of any class,
// byte order and machine, ld.so.cache images, and a temporary directory tree.
#pragma once

#include "os/elf/ElfReader.hpp"

#include "../common/TempDir.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korv::os::elf::test {

using Bytes = std::vector<std::uint8_t>;

// One ELF file with a PT_LOAD segment covering the whole file and a PT_DYNAMIC
// segment whose string table holds the names below.
struct ElfLayout {
    ElfClass elfClass = ElfClass::elf64;
    ByteOrder byteOrder = ByteOrder::little;
    std::uint16_t machine = kEmX86_64;
    std::uint16_t type = 3; // ET_DYN
    std::uint32_t flags = 0;
    std::vector<std::string> needed;
    std::optional<std::string> rpath;
    std::optional<std::string> runpath;
    bool noDefaultLib = false;
    bool dynamic = true; // false: no PT_DYNAMIC, as a static program
};

Bytes buildElf(const ElfLayout& layout);

// Entries of an ld.so.cache image.
struct CacheEntryFields {
    std::int32_t flags;
    std::string key;
    std::string value;
    std::uint64_t hwcap = 0;
};

enum class CacheFormat { newOnly, oldThenNew, oldOnly };

// `markBigEndian` writes every field big-endian and says so in the header's
// flags, as ldconfig on a big-endian machine does.
Bytes buildLdCache(const std::vector<CacheEntryFields>& entries, CacheFormat format,
                   bool markBigEndian = false);

// Little-endian field access for patching real (x86-64) binaries.
std::uint64_t get(const Bytes& b, std::size_t at, std::size_t width);
void put(Bytes& b, std::size_t at, std::size_t width, std::uint64_t value);

// A directory under $TMPDIR removed with everything in it at destruction
// (the tests' common one), with paths as strings.
class TempDir {
public:
    TempDir() : dir_("korv-elf"), path_(dir_.path().string()) {}
    const std::string& path() const { return path_; }
    // Writes `bytes` to path()/rel, creating the directories on the way;
    // answers the full path.
    std::string write(const std::string& rel, const Bytes& bytes) const;
    std::string write(const std::string& rel, const std::string& text) const;
    std::string mkdir(const std::string& rel) const;

private:
    korv::test::TempDir dir_;
    std::string path_;
};

Bytes readFile(const std::string& path);

} // namespace korv::os::elf::test
