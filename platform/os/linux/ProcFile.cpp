// The thin openers for /proc files; the stat parser lives in ProcStat.cpp.
#include "os/linux/ProcFile.hpp"

#include "os/linux/ProcStat.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korv::os::linux_proc {

ssize_t readSmallAt(int dirFd, const char* name, char* buf, std::size_t size, bool lineRecord) {
    // O_NONBLOCK and the check after it: every /proc file is a regular file,
    // so a FIFO or a device in its place (a damaged or hostile tree given
    // with --proc) is refused, never waited for.
    const int fd = ::openat(dirFd, name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        return -1;
    }
    struct ::stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return -2;
    }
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
            const int e = errno;
            ::close(fd);
            errno = e;
            return -2;
        }
        const bool shortRead = static_cast<std::size_t>(n) < size - got;
        got += static_cast<std::size_t>(n);
        if (lineRecord && shortRead && buf[got - 1] == '\n') {
            break;
        }
    }
    ::close(fd);
    return static_cast<ssize_t>(got);
}

StatRead readStatAt(int dirFd, const char* name, StatRecord& record) {
    const ssize_t n = readSmallAt(dirFd, name, record.bytes, sizeof record.bytes, true);
    if (n < 0) {
        record.size = 0;
        const int e = errno;
        // A task that exits while its file is open reads as ESRCH.
        if (e == ENOENT || e == ESRCH) {
            return StatRead::vanished;
        }
        return n == -1 && (e == EACCES || e == EPERM) ? StatRead::denied : StatRead::failed;
    }
    record.size = static_cast<std::size_t>(n);
    if (record.size == sizeof record.bytes) {
        return StatRead::malformed; // longer than any stat record can be
    }
    const std::optional<StatFields> fields = parseStat(std::string_view(record.bytes, record.size));
    if (!fields) {
        return StatRead::malformed;
    }
    record.fields = *fields;
    return StatRead::ok;
}

} // namespace korv::os::linux_proc
