// Finds the shared libraries a program file names, as the dynamic loader would.
//
// The resolver reads the program's DT_NEEDED, DT_RPATH and DT_RUNPATH through
// its file descriptor (ElfReader.hpp), then looks each name up in the order the
// dynamic loader uses: the run paths, /etc/ld.so.cache, the directories of
// /etc/ld.so.conf and the built-in system directories, all in the root the
// process runs in.
#pragma once

#include "os/ElfError.hpp"
#include "os/FileTree.hpp"
#include "os/elf/ElfReader.hpp"

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace korv::os::elf {

struct ResolverConfig {
    std::string ldCachePath = "/etc/ld.so.cache";
    std::string ldConfPath = "/etc/ld.so.conf";
    // Empty = the built-in defaults for the program's class/machine (for x86-64:
    // /lib/x86_64-linux-gnu, /usr/lib/x86_64-linux-gnu, /lib64, /usr/lib64, /lib,
    // /usr/lib, as glibc on Debian searches them).
    std::vector<std::string> defaultDirs;
    // What $LIB expands to in run paths. Empty = the built-in value for the
    // program's class/machine (for x86-64 "lib/x86_64-linux-gnu", as on Debian).
    std::string libToken;
    // What $PLATFORM expands to. Empty = the built-in value for the machine
    // (x86-64 "x86_64", i386 "i686", AArch64 "aarch64"); run-path elements that
    // use $PLATFORM on a machine without one are skipped.
    std::string platformToken;
    // Asked before any file or directory of the loader's configuration or
    // search is touched (a program's own file is the caller's to check):
    // false for one that lies on a file system that may not answer, which
    // is then passed over as if it were not there. Empty = all may be read.
    MayRead mayRead;
};

// At most this many distinct run-path directories of one program are searched.
inline constexpr std::size_t kMaxRunPathDirs = 256;

// A program file's ELF dynamic section, read by LibraryResolver::parse.
struct ParsedProgram {
    ElfError error = ElfError::none;
    ElfDynamicInfo info;
};

// Bounds on the loader work, whatever a program, its run paths or its root's
// configuration name: anyone may make roots of their own (a user namespace
// allows chroot) with a configuration of a hundred thousand directories and
// programs that name a thousand libraries. A desktop's programs stay far
// below each. Where one is reached, lastBound() says which, and the names
// not looked for are given as they stand.
// Search directories of one program, from all sources together.
inline constexpr std::size_t kMaxSearchDirs = 1024;
// Look-ups (a name in a directory's listing, or a file tried) for one program.
inline constexpr std::size_t kMaxProgramLookups = 1 << 16;
// For one snapshot (beginSnapshot to beginSnapshot), over all programs and roots:
inline constexpr std::size_t kMaxSnapshotLookups = 1 << 20;
inline constexpr std::size_t kMaxSnapshotListings = 4096;          // directories listed
inline constexpr std::size_t kMaxSnapshotListedNames = 1 << 20;    // names those listings hold
inline constexpr std::uint64_t kMaxSnapshotConfigBytes = 16 << 20; // loader caches, configurations

class LibraryResolver {
public:
    explicit LibraryResolver(ResolverConfig config = {});
    ~LibraryResolver();
    LibraryResolver(const LibraryResolver&) = delete;
    LibraryResolver& operator=(const LibraryResolver&) = delete;

    // fd: an open program file that the caller has checked is a regular file
    // (fstat gave st) and opened O_RDONLY|O_NONBLOCK|O_CLOEXEC. programPath: the
    // path it runs from (for $ORIGIN) in `tree`, as the /proc/[pid]/exe link
    // names it (may end in " (deleted)") less the root's own name.
    //
    // tree: where its loader looked its libraries up. For a process in a
    // chroot or container, its own root: the cache, the configuration and
    // the default directories are those inside it, every name is resolved
    // without leaving it, and the libraries found are named as our side
    // names them (tree.shown(): the root's name, then the name inside).
    //
    // Answers the libraries named by its ELF DT_NEEDED entries, in order, each
    // resolved to a full path as the dynamic loader would; a name that does not
    // resolve is given bare. Empty for a file that is not ELF or is damaged
    // (lastProblem() then says why). Results are cached by device, inode, size
    // and modification time and by root, so asking again for an unchanged
    // file parses nothing. The reference stays valid until the next call of
    // librariesOf. The fd is only read with pread; its file offset is left
    // alone.
    //
    // parsed: the file read by parse() beforehand, used when the file is not
    // in the cache yet (and moved from); null to have it read here.
    const std::vector<std::string>& librariesOf(int fd, const struct ::stat& st,
                                                std::string_view programPath,
                                                const FileTree& tree = FileTree{},
                                                ParsedProgram* parsed = nullptr);

    // Whether librariesOf would answer the file `st` in the root `root`
    // (FileTree::id) from its cache, without reading the file.
    bool knows(const struct ::stat& st, const DirKey& root) const;
    // Reads a program file's ELF dynamic section. Touches nothing of a
    // resolver, so that threads can read many program files at once.
    static ParsedProgram parse(int fd, const struct ::stat& st);

    // Starts a new snapshot: the search directories are listed again when
    // next needed. Within one snapshot each is listed once, so resolving a
    // library costs probes in memory, not a stat per directory.
    void beginSnapshot();

    // A number that changes when the loader configuration of `tree` (its
    // cache and configuration file, by identity, size and time) changes; it
    // asks only the files mayRead allows.
    std::uint64_t configurationStamp(const FileTree& tree = FileTree{}) const;

    // How many program files were actually parsed (for tests of the cache).
    std::size_t parseCount() const;

    // Why the last librariesOf answer is empty or incomplete (none when the
    // program file was read without trouble).
    ElfError lastProblem() const;
    // The bound of the loader work the last librariesOf answer reached, so
    // that not every library was looked for (none when it reached none).
    LoaderBound lastBound() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace korv::os::elf
