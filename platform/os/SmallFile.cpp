/*
 * Opens small files without blocking and reads them whole or up to a cap, retrying reads that a
 * signal interrupts. The openers put the descriptor in the caller's Fd, and the readers loop over
 * it with readUpTo. Regular files pass an fstat check before the first read, while files known to
 * be on procfs can skip it. The buffer readers answer a byte count or a negative code;
 * readSmallFile turns errno into a ReadStatus, so errno must survive from the open to that test.
 */
#include "os/SmallFile.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace korv::os {

namespace {

// O_NONBLOCK: a FIFO put in place of the file must not hang us in open; the
// check after it refuses a FIFO or a device before any read.
constexpr int kReadFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

// errno is set after the reset, so closing the descriptor cannot overwrite it. A failed open
// leaves errno as it was, for the caller to read.
Opened keepIfRegular(Fd& fd, struct ::stat& st) {
    if (fd.get() < 0) {
        return Opened::failed;
    }
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        fd.reset();
        errno = EINVAL;
        return Opened::notRegular;
    }
    return Opened::ok;
}

} // namespace

Opened openRegularAt(int dirFd, const char* name, Fd& fd, struct ::stat& st) {
    fd.reset(::openat(dirFd, name, kReadFlags));
    return keepIfRegular(fd, st);
}

Opened openProcFileAt(int dirFd, const char* name, Fd& fd) {
    fd.reset(::openat(dirFd, name, kReadFlags));
    return fd.get() < 0 ? Opened::failed : Opened::ok;
}

Opened openRegularIn(const FileTree& tree, const std::string& path, Fd& fd, struct ::stat& st) {
    fd.reset(tree.open(path, kReadFlags));
    return keepIfRegular(fd, st);
}

// With lineRecord, a short read that ends in a newline counts as the end, which saves the extra
// read that would return 0: 52 bytes into a 4096-byte buffer take one call instead of two. A full
// buffer does not tell whether more follows.
ssize_t readUpTo(int fd, char* buf, std::size_t size, bool lineRecord) {
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, buf + got, size - got);
        if (n == 0) {
            break;
        }
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return -1;
        }
        const bool shortRead = static_cast<std::size_t>(n) < size - got;
        got += static_cast<std::size_t>(n);
        if (lineRecord && shortRead && buf[got - 1] == '\n') {
            break;
        }
    }
    return static_cast<ssize_t>(got);
}

// -1 means the file could not be opened, -2 that it was opened but is not regular or could not be
// read.
ssize_t readSmallAt(int dirFd, const char* name, char* buf, std::size_t size, bool lineRecord) {
    Fd fd;
    struct ::stat st {};
    switch (openRegularAt(dirFd, name, fd, st)) {
    case Opened::ok:
        break;
    case Opened::failed:
        return -1;
    case Opened::notRegular:
        return -2;
    }
    const ssize_t n = readUpTo(fd.get(), buf, size, lineRecord);
    return n < 0 ? -2 : n;
}

ssize_t readProcFileAt(int dirFd, const char* name, char* buf, std::size_t size, bool onProcFs,
                       bool lineRecord) {
    if (!onProcFs) {
        return readSmallAt(dirFd, name, buf, size, lineRecord);
    }
    Fd fd;
    if (openProcFileAt(dirFd, name, fd) != Opened::ok) {
        return -1;
    }
    const ssize_t n = readUpTo(fd.get(), buf, size, lineRecord);
    return n < 0 ? -2 : n;
}

std::string readProcText(int dirFd, const char* name, std::size_t limit) {
    std::string text(64 * 1024, '\0');
    for (;;) {
        const ssize_t n = readSmallAt(dirFd, name, text.data(), text.size());
        if (n < 0) {
            return {};
        }
        // Only a buffer left partly empty proves the end was reached, so a full one is doubled and
        // the file read again from its start. The limit is tested against the buffer size: with
        // 100000, the buffer grows from 65536 to 131072, and up to 131072 bytes may come back,
        // possibly cut.
        if (static_cast<std::size_t>(n) < text.size() || text.size() >= limit) {
            text.resize(static_cast<std::size_t>(n));
            return text;
        }
        text.resize(text.size() * 2);
    }
}

ReadStatus readSmallFile(const std::string& path, std::size_t limit, std::vector<std::uint8_t>& out,
                         struct ::stat* stOut) {
    return readSmallFile(FileTree{}, path, limit, out, stOut);
}

ReadStatus readSmallFile(const FileTree& tree, const std::string& path, std::size_t limit,
                         std::vector<std::uint8_t>& out, struct ::stat* stOut) {
    out.clear();
    Fd fd;
    struct ::stat st {};
    const Opened opened = openRegularIn(tree, path, fd, st);
    if (opened == Opened::notRegular) {
        return ReadStatus::notRegular;
    }
    if (opened == Opened::failed) {
        if (errno == ENOENT || errno == ENOTDIR) {
            return ReadStatus::missing;
        }
        return errno == EACCES || errno == EPERM ? ReadStatus::notPermitted : ReadStatus::failed;
    }
    if (stOut != nullptr) {
        *stOut = st;
    }
    // Tested before the resize, so an oversized file costs no allocation; a size equal to the
    // limit passes, and stOut is already filled.
    if (static_cast<std::uint64_t>(st.st_size) > limit) {
        return ReadStatus::tooLarge;
    }
    out.resize(static_cast<std::size_t>(st.st_size));
    // The size fstat gave is the whole file: a file that shrinks meanwhile
    // reads short and counts as failed.
    const ssize_t n = readUpTo(fd.get(), reinterpret_cast<char*>(out.data()), out.size());
    if (n < 0 || static_cast<std::size_t>(n) != out.size()) {
        out.clear();
        return ReadStatus::failed;
    }
    return ReadStatus::ok;
}

} // namespace korv::os
