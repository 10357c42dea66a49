/*
 * Opens a process's /proc directory, reads its stat record through that descriptor and later
 * signals through the same one, so the identity and the signal concern one process.
 */
#include "os/linux/ProcessPin.hpp"

#include "os/linux/ProcStat.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>

namespace korv::os::linux_proc {

KillResult resultOfErrno(int e) {
    switch (e) {
    case 0:
        return killSuccess;
    case ENOENT:
    case ESRCH:
        return killAlreadyEnded;
    case EACCES:
    case EPERM:
        return killNotPermitted;
    default:
        return killFailed;
    }
}

KillResult pinProcess(int rootFd, std::uint32_t pid, PinnedProcess& p) {
    // Ten digits at most for 32 bits, plus the terminator.
    char name[16];
    std::snprintf(name, sizeof name, "%u", pid);
    p.fd.reset(::openat(rootFd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (p.fd.get() < 0) {
        return resultOfErrno(errno);
    }
    StatRecord rec;
    switch (readStatAt(p.fd.get(), "stat", rec)) {
    case StatRead::ok:
        break;
    case StatRead::vanished:
        return killAlreadyEnded;
    case StatRead::denied:
        return killNotPermitted;
    case StatRead::malformed:
    case StatRead::failed:
        return killFailed;
    }
    if (rec.fields.pid != pid) {
        return killFailed;
    }
    // Filled only after every check has passed; an earlier failure leaves these fields as they
    // were.
    p.key = ProcessKey{pid, rec.fields.startTime};
    p.ppid = rec.fields.ppid;
    p.group = rec.fields.group;
    p.session = rec.fields.session;
    // A thread group leader that exits before its other threads also shows Z, so with numThreads
    // at 3 the process still runs.
    p.exited = rec.fields.state == 'Z' && rec.fields.numThreads <= 1;
    p.kernelThread = (rec.fields.flags & kPfKthread) != 0;
    return killSuccess;
}

int signalPinned(SignalCalls& signals, const PinnedProcess& p, int sig) {
    const int e = signals.pidfdSendSignal(p.fd.get(), sig);
    // ESRCH must not fall through: kill() goes by number and could hit a new owner of the pid.
    if (e != ENOSYS) {
        return e;
    }
    return signals.kill(static_cast<pid_t>(p.key.pid), sig);
}

} // namespace korv::os::linux_proc
