/*
 * Opening and checking happen on one descriptor, so the type and size that fstat reports belong to
 * the file actually read. readSmallFile turns the opener's negative results and errno into a
 * ReadStatus, then sizes the buffer from that fstat and closes the descriptor itself.
 */
#include "os/elf/FileRead.hpp"

#include "os/elf/ByteSource.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace korv::os::elf {

const char* readStatusText(ReadStatus status) {
    switch (status) {
    case ReadStatus::ok:
        return "read.";
    case ReadStatus::missing:
        return "the file does not exist.";
    case ReadStatus::notPermitted:
        return "permission to read the file is denied.";
    case ReadStatus::notRegular:
        return "this is not a regular file.";
    case ReadStatus::tooLarge:
        return "the file is implausibly large.";
    case ReadStatus::failed:
        return "the file could not be read.";
    }
    return "the file could not be read.";
}

int openRegularFile(const std::string& path, struct ::stat& st) {
    // O_NONBLOCK: a FIFO put in place of the file must not hang us in open.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return -1;
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        // A failed fstat ends here too, so -2 covers both cases and errno carries no reason.
        errno = 0;
        return -2;
    }
    return fd;
}

ReadStatus readSmallFile(const std::string& path, std::size_t limit, std::vector<std::uint8_t>& out,
                         struct ::stat* stOut) {
    out.clear();
    struct ::stat st {};
    int fd = openRegularFile(path, st);
    // Tested before the general negative case, where the cleared errno would give failed instead.
    if (fd == -2) {
        return ReadStatus::notRegular;
    }
    if (fd < 0) {
        // ENOTDIR means a parent in the path is not a directory, so nothing can exist there.
        if (errno == ENOENT || errno == ENOTDIR) {
            return ReadStatus::missing;
        }
        return errno == EACCES || errno == EPERM ? ReadStatus::notPermitted : ReadStatus::failed;
    }
    if (stOut != nullptr) {
        *stOut = st;
    }
    ReadStatus status = ReadStatus::ok;
    // Checked before allocating; with a limit of 4096, 4096 bytes pass and 4097 do not.
    if (static_cast<std::uint64_t>(st.st_size) > limit) {
        status = ReadStatus::tooLarge;
    } else {
        out.resize(static_cast<std::size_t>(st.st_size));
        FdSource source(fd, out.size());
        if (!source.read(0, out)) {
            out.clear();
            status = ReadStatus::failed;
        }
    }
    ::close(fd);
    return status;
}

} // namespace korv::os::elf
