#include "os/linux/EndProcess.hpp"

#include "os/SmallFile.hpp"
#include "os/linux/ProcStatus.hpp"
#include "os/linux/ProcessPin.hpp"
#include "res/Text.hpp"

#include <csignal>

#include <climits>
#include <fcntl.h>
#include <string_view>

namespace korv::os::linux_proc {

namespace {

// The kernel's hard limit of pid_max on 64-bit systems (PID_MAX_LIMIT).
constexpr std::uint32_t kPidMaxLimit = 4 * 1024 * 1024;

} // namespace

std::uint32_t readPidMax(const std::string& procRoot) {
    char buf[32];
    const ssize_t n =
        readSmallAt(AT_FDCWD, (procRoot + "/sys/kernel/pid_max").c_str(), buf, sizeof buf - 1);
    if (n <= 0) {
        return kPidMaxLimit;
    }
    std::string_view text(buf, static_cast<std::size_t>(n));
    if (text.back() == '\n') {
        text.remove_suffix(1);
    }
    const auto v = korv::text::parseDecimal(text);
    if (!v || *v == 0) {
        return kPidMaxLimit;
    }
    // pid_t is a signed int: no id above INT_MAX can be meant.
    return *v > static_cast<std::uint64_t>(INT_MAX) ? INT_MAX : static_cast<std::uint32_t>(*v);
}

KillResult endProcess(const std::string& procRoot, const ProcessKey& process, int sig,
                      SignalCalls& signals) {
    const std::uint32_t pid = process.pid;
    // Only ids from 1 to pid_max reach a system call: kill(0) would signal our
    // own process group, kill(-1) every process we may signal.
    if (pid == 0 || pid > readPidMax(procRoot)) {
        return killInvalidId;
    }
    const Fd rootFd(::open(procRoot.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (rootFd.get() < 0) {
        return resultOfErrno(errno);
    }
    PinnedProcess p;
    if (const KillResult r = pinProcess(rootFd.get(), pid, p); r != killSuccess) {
        return r;
    }
    // The start time tells the process the user saw from a later one that
    // was given the same id.
    if (p.key != process) {
        return killIdReused;
    }
    if (p.exited) {
        // It has exited already and only waits for its parent to collect it.
        return killAlreadyEnded;
    }
    // The kernel accepts a signal to these and drops it; the user is told
    // that nothing will end rather than that it was asked to.
    if (p.kernelThread) {
        return killKernelThread;
    }
    if (sig == SIGTERM) {
        char status[8192];
        const ssize_t n = readSmallAt(p.fd.get(), "status", status, sizeof status);
        if (n > 0) {
            switch (sigtermFate(std::string_view(status, static_cast<std::size_t>(n)), pid)) {
            case TermFate::droppedAsInit:
                return killNamespaceInit;
            case TermFate::delivered:
            case TermFate::unknown:
                break;
            }
        }
    }
    return resultOfErrno(signalPinned(signals, p, sig));
}

} // namespace korv::os::linux_proc
