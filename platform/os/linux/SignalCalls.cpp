#include "os/linux/SignalCalls.hpp"

#include "os/Fd.hpp"
#include "os/linux/ProcDir.hpp"
#include "os/linux/ProcStat.hpp"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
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

int RealSignalCalls::setNice(pid_t tid, int nice) {
    if (::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice) == 0) {
        return 0;
    }
    return errno;
}

namespace {

// Whether every thread listed in the process's task directory has stopped or
// ended. A thread that cannot be read is taken as stopped: nothing more can
// be learnt of it by waiting.
bool allThreadsStopped(int pidDirFd) {
    const Fd task(::openat(pidDirFd, "task", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (task.get() < 0) {
        return true; // the process is gone
    }
    bool stopped = true;
    const bool listed = forEachEntry<4096>(task.get(), [&](const char* name) {
        std::uint32_t tid = 0;
        if (!stopped || !parseId(name, tid)) {
            return; // decided already, or "." and ".."
        }
        StatRecord rec;
        const std::string stat = std::string(name) + "/stat";
        if (readStatAt(task.get(), stat.c_str(), rec) == StatRead::ok) {
            const char s = rec.fields.state;
            stopped = s == 'T' || s == 't' || s == 'Z' || s == 'X';
        }
    });
    return stopped || !listed;
}

} // namespace

bool RealSignalCalls::awaitStop(int pidDirFd, std::chrono::steady_clock::time_point deadline) {
    using namespace std::chrono_literals;
    for (;;) {
        if (allThreadsStopped(pidDirFd)) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(1ms);
    }
}

SignalCalls& realSignalCalls() {
    static RealSignalCalls calls;
    return calls;
}

} // namespace korv::os::linux_proc
