// The thin openers for /proc files; the stat parser lives in ProcStat.cpp.
#include "os/linux/ProcStat.hpp"

#include "os/SmallFile.hpp"

#include <cerrno>

namespace korv::os::linux_proc {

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
