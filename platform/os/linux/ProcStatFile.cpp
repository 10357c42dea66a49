// The thin opener for stat records; the parser lives in ProcStat.cpp.
#include "os/linux/ProcStat.hpp"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace korv::os::linux_proc {

StatRead readStatAt(int dirFd, const char* name, StatRecord& record) {
    record.size = 0;
    const int fd = ::openat(dirFd, name, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        const int e = errno;
        if (e == ENOENT || e == ESRCH) {
            return StatRead::vanished;
        }
        return e == EACCES || e == EPERM ? StatRead::denied : StatRead::failed;
    }
    StatRead result = StatRead::ok;
    for (;;) {
        if (record.size == sizeof record.bytes) {
            // Longer than any stat record can be.
            result = StatRead::malformed;
            break;
        }
        const ssize_t n = ::read(fd, record.bytes + record.size, sizeof record.bytes - record.size);
        if (n == 0) {
            break;
        }
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            // A task that exits while its file is open reads as ESRCH.
            result = errno == ESRCH || errno == ENOENT ? StatRead::vanished : StatRead::failed;
            break;
        }
        const bool shortRead = static_cast<std::size_t>(n) < sizeof record.bytes - record.size;
        record.size += static_cast<std::size_t>(n);
        // The kernel formats the whole record before copying it out, so a
        // short read that ends the line is the whole record; this saves the
        // read that would only report the end of the file.
        if (shortRead && record.bytes[record.size - 1] == '\n') {
            break;
        }
    }
    ::close(fd);
    if (result != StatRead::ok) {
        return result;
    }
    const std::optional<StatFields> fields = parseStat(std::string_view(record.bytes, record.size));
    if (!fields) {
        return StatRead::malformed;
    }
    record.fields = *fields;
    return StatRead::ok;
}

} // namespace korv::os::linux_proc
