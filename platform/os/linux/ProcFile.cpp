// The thin openers for /proc files; the stat parser lives in ProcStat.cpp.
#include "os/linux/ProcStat.hpp"

#include "os/SmallFile.hpp"

#include <cerrno>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/vfs.h>

namespace korv::os::linux_proc {

bool isProcFs(int dirFd) {
    struct ::statfs fs {};
    return ::fstatfs(dirFd, &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
}

StatRead readStatAt(int dirFd, const char* name, StatRecord& record, bool onProcFs) {
    const ssize_t n =
        readProcFileAt(dirFd, name, record.bytes, sizeof record.bytes, onProcFs, true);
    if (n < 0) {
        record.size = 0;
        const int e = errno;
        // A task that exits while its file is open reads as ESRCH.
        if (e == ENOENT || e == ESRCH) {
            return StatRead::vanished;
        }
        if (n == -2) {
            return StatRead::malformed; // a FIFO or device where the record belongs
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

std::optional<StatmFields> readStatmAt(int dirFd, const char* name, bool onProcFs) {
    // Seven numbers of at most 20 digits each.
    char bytes[192];
    const ssize_t n = readProcFileAt(dirFd, name, bytes, sizeof bytes, onProcFs, true);
    if (n < 0 || static_cast<std::size_t>(n) == sizeof bytes) {
        return std::nullopt;
    }
    return parseStatm(std::string_view(bytes, static_cast<std::size_t>(n)));
}

} // namespace korv::os::linux_proc
