// Reading small /proc files through a directory descriptor.
#pragma once

#include <cstddef>
#include <sys/types.h>

namespace korv::os::linux_proc {

// Reads the file `name` relative to dirFd (or a path, with AT_FDCWD) into buf,
// at most `size` bytes: a file that fills buf is cut there. Answers the byte
// count; -1 when the file cannot be opened and -2 when it is not a regular
// file (errno EINVAL) or reading it failed, errno saying why either way.
//
// `lineRecord`: the file is one record the kernel formats whole before copying
// it out (a stat record), so a short read that ends the line is the whole
// record; this saves the read that would only report the end of the file.
ssize_t readSmallAt(int dirFd, const char* name, char* buf, std::size_t size,
                    bool lineRecord = false);

} // namespace korv::os::linux_proc
