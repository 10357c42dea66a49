// The one small-file reader of the os layer: /proc records, loader
// configuration, the profile and the help file are all opened here, for
// reading only, without blocking on a FIFO or taking a terminal, and read
// only when they are regular files.
#pragma once

#include "os/Fd.hpp"
#include "os/FileTree.hpp"

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace korv::os {

// What a read of a small file came to; the program and the window library
// word it where a user reads it.
enum class ReadStatus { ok, missing, notPermitted, notRegular, tooLarge, failed };

enum class Opened {
    ok,
    failed,     // open failed; errno says why
    notRegular, // a directory, FIFO, device or socket (errno EINVAL)
};

// Opens `name` relative to dirFd (a path with AT_FDCWD) into fd, and its fstat
// into st. fd holds nothing unless the answer is ok.
Opened openRegularAt(int dirFd, const char* name, Fd& fd, struct ::stat& st);

// Opens a file of a proc file system the same way but without the fstat: the
// kernel makes those files, which are never FIFOs or devices. Only for a
// directory the caller found on a proc file system (statfs(2)).
Opened openProcFileAt(int dirFd, const char* name, Fd& fd);

// Opens the absolute name `path` of `tree` the same way.
Opened openRegularIn(const FileTree& tree, const std::string& path, Fd& fd, struct ::stat& st);

// Reads from fd into buf until the end of the file or `size` bytes. Answers
// the byte count, or -1 with errno when reading failed.
//
// `lineRecord`: the file is one record the kernel formats whole before copying
// it out (a stat record; status and cgroup, each one show of a seq_file), so
// a short read that ends a line is the whole record; this saves the read that
// would only report the end of the file.
ssize_t readUpTo(int fd, char* buf, std::size_t size, bool lineRecord = false);

// Reads the file `name` relative to dirFd (or a path, with AT_FDCWD) into buf,
// at most `size` bytes: a file that fills buf is cut there. Answers the byte
// count; -1 when the file cannot be opened and -2 when it is not a regular
// file (errno EINVAL) or reading it failed, errno saying why either way.
ssize_t readSmallAt(int dirFd, const char* name, char* buf, std::size_t size,
                    bool lineRecord = false);

// readSmallAt for a file the kernel makes: where onProcFs says dirFd lies on a
// proc file system (statfs(2)), opened without the fstat (openProcFileAt).
ssize_t readProcFileAt(int dirFd, const char* name, char* buf, std::size_t size, bool onProcFs,
                       bool lineRecord = false);

// Reads a text the kernel writes when it is read, whose size fstat does not
// tell (a /proc file shows 0), the same way: into a buffer that grows until
// the text fits, cut at `limit` bytes. Empty when it cannot be read.
std::string readProcText(int dirFd, const char* name, std::size_t limit);

// Reads the regular file at `path` whole into `out` (tooLarge above `limit`
// bytes), and its fstat into *st when st is not null.
ReadStatus readSmallFile(const std::string& path, std::size_t limit, std::vector<std::uint8_t>& out,
                         struct ::stat* st = nullptr);
// The same for the name `path` of `tree`.
ReadStatus readSmallFile(const FileTree& tree, const std::string& path, std::size_t limit,
                         std::vector<std::uint8_t>& out, struct ::stat* st = nullptr);

} // namespace korv::os
