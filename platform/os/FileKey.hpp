// The identity of one version of a file, for every cache of program files:
// the same path text can name different files (a private mount namespace, a
// container image, a program replaced in place), and one file can have many
// paths, so caches go by what fstat says, never by the path.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace korv::os {

// Device and inode tell the file; size and modification time tell a file
// rewritten in place.
struct FileKey {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    time_t mtimeSec = 0;
    long mtimeNsec = 0;
    bool exists = false;

    static FileKey of(const struct ::stat& st) {
        return {st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec, true};
    }
    bool operator==(const FileKey&) const = default;
};

// A directory by device and inode alone: its modification time changes with
// every file added to it, which does not make it another directory.
struct DirKey {
    dev_t dev = 0;
    ino_t ino = 0;

    static DirKey of(const struct ::stat& st) { return {st.st_dev, st.st_ino}; }
    bool operator==(const DirKey&) const = default;
};

// A program file as one process runs it: the file, and the root directory
// its loader looked its libraries up in (/proc/[pid]/root). The same file
// run in two roots can load two different sets of libraries.
struct ProgramKey {
    FileKey file;
    DirKey root;
    bool operator==(const ProgramKey&) const = default;
};

namespace detail {
inline std::uint64_t mixKey(std::uint64_t h, std::uint64_t v) {
    return (h ^ v) * 0x100000001b3ULL; // FNV-1a's prime, one word at a time
}
} // namespace detail

struct FileKeyHash {
    std::size_t operator()(const FileKey& k) const {
        std::uint64_t h = static_cast<std::uint64_t>(k.ino);
        for (std::uint64_t v :
             {static_cast<std::uint64_t>(k.dev), static_cast<std::uint64_t>(k.size),
              static_cast<std::uint64_t>(k.mtimeSec), static_cast<std::uint64_t>(k.mtimeNsec)}) {
            h = detail::mixKey(h, v);
        }
        return static_cast<std::size_t>(h ^ (h >> 32));
    }
};

struct DirKeyHash {
    std::size_t operator()(const DirKey& k) const {
        const std::uint64_t h =
            detail::mixKey(static_cast<std::uint64_t>(k.ino), static_cast<std::uint64_t>(k.dev));
        return static_cast<std::size_t>(h ^ (h >> 32));
    }
};

struct ProgramKeyHash {
    std::size_t operator()(const ProgramKey& k) const {
        return FileKeyHash{}(k.file) ^ (DirKeyHash{}(k.root) * 31);
    }
};

} // namespace korv::os
