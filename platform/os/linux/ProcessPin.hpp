// A process held by its /proc/[pid] directory descriptor, and the signals
// sent through it.
#pragma once

#include "os/ProcessSource.hpp"
#include "os/linux/ProcDir.hpp"
#include "os/linux/SignalCalls.hpp"

#include <cstdint>

namespace korv::os::linux_proc {

// The directory descriptor pins the process it was opened on: if that process
// ends and its id is given to another, the descriptor still refers to the old
// one, and a signal sent through it fails with ESRCH instead of reaching the
// new one. What was read of it (proc(5) stat) is read through the descriptor,
// so it comes from the same process.
struct PinnedProcess {
    Fd fd;
    ProcessKey key;            // (1) pid and (22) starttime
    std::uint32_t ppid = 0;    // (4) ppid
    std::uint32_t group = 0;   // (5) pgrp
    std::uint32_t session = 0; // (6) session
    bool exited = false;       // a zombie: it has ended, only not been collected
    bool kernelThread = false; // (9) flags has PF_KTHREAD
};

// Opens process `pid` under the /proc directory `rootFd` into `p`. Answers
// killSuccess when `p` holds it, killAlreadyEnded when there is no such
// process, killNotPermitted when its directory or stat is refused, and
// killFailed otherwise.
KillResult pinProcess(int rootFd, std::uint32_t pid, PinnedProcess& p);

// The kill result an errno value of open(2) or of a signal call means.
KillResult resultOfErrno(int e);

// Sends `sig` to the pinned process: through its descriptor, or with kill(2)
// on kernels before Linux 5.1, where the start-time check that pinned it is as
// close as kill() can get. Answers 0 or the errno value.
int signalPinned(SignalCalls& signals, const PinnedProcess& p, int sig);

} // namespace korv::os::linux_proc
