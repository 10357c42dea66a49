// The two system calls that end a process, behind an interface so that tests
// can count them and prove that a refused kill made none.
#pragma once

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
};

// The real system calls.
class RealSignalCalls final : public SignalCalls {
public:
    int pidfdSendSignal(int pidfd, int sig) override;
    int kill(pid_t pid, int sig) override;
};

// A process-wide instance of RealSignalCalls.
SignalCalls& realSignalCalls();

} // namespace korv::os::linux_proc
