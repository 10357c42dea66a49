// The system calls that stop, end and renice a process, behind an interface so that
// tests can count them and prove that a refused kill made none, and the wait
// for a stop to take effect, so that tests need not wait for real processes.
#pragma once

#include <chrono>
#include <sys/types.h>

namespace korv::os::linux_proc {

class SignalCalls {
public:
    virtual ~SignalCalls() = default;

    // Each answers 0 on success, or the errno value of the failure.

    // pidfd_send_signal(2) through a /proc/[pid] directory descriptor: the
    // signal reaches exactly the process that descriptor was opened on.
    virtual int pidfdSendSignal(int pidfd, int sig) = 0;
    // kill(2), for kernels without pidfd_send_signal (before Linux 5.1).
    virtual int kill(pid_t pid, int sig) = 0;
    // setpriority(2) with PRIO_PROCESS: on Linux the nice value is a thread's
    // own, and the call sets that of the one thread whose id is `tid`.
    virtual int setNice(pid_t tid, int nice) = 0;

    // Waits until every thread of the process whose /proc/[pid] directory is
    // `pidDirFd` has stopped or ended (proc(5) stat field (3), state T, t, Z
    // or X), or until `deadline`; answers whether it did. SIGSTOP takes effect
    // only when its target next leaves the kernel: until then the target may
    // still complete a fork(2) it was inside, and the child it gives was in
    // no list yet.
    virtual bool awaitStop(int pidDirFd, std::chrono::steady_clock::time_point deadline) = 0;
};

// The real system calls.
class RealSignalCalls final : public SignalCalls {
public:
    int pidfdSendSignal(int pidfd, int sig) override;
    int kill(pid_t pid, int sig) override;
    int setNice(pid_t tid, int nice) override;
    bool awaitStop(int pidDirFd, std::chrono::steady_clock::time_point deadline) override;
};

// A process-wide instance of RealSignalCalls.
SignalCalls& realSignalCalls();

} // namespace korv::os::linux_proc
