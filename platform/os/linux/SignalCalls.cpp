#include "os/linux/SignalCalls.hpp"

#include <cerrno>
#include <csignal>
#include <sys/syscall.h>
#include <unistd.h>

// glibc gained a wrapper only in 2.36; the number is the same on every
// architecture that has the call.
#ifndef SYS_pidfd_send_signal
#define SYS_pidfd_send_signal 424
#endif

namespace korv::os::linux_proc {

int RealSignalCalls::pidfdSendSignal(int pidfd, int sig) {
    if (::syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0U) == 0) {
        return 0;
    }
    return errno;
}

int RealSignalCalls::kill(pid_t pid, int sig) {
    if (::kill(pid, sig) == 0) {
        return 0;
    }
    return errno;
}

SignalCalls& realSignalCalls() {
    static RealSignalCalls calls;
    return calls;
}

} // namespace korv::os::linux_proc
