#include "os/linux/EndProcess.hpp"

#include "os/SmallFile.hpp"
#include "os/linux/ProcDir.hpp"
#include "os/linux/ProcStat.hpp"
#include "os/linux/ProcStatus.hpp"
#include "os/linux/ProcessPin.hpp"
#include "os/linux/TreeEnd.hpp"
#include "res/Text.hpp"

#include <csignal>

#include <cerrno>
#include <chrono>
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

namespace {

// Pins `process` under procRoot into `p` and checks that it is the one the
// caller saw and has not ended: killSuccess when it may be acted on.
KillResult pinSeen(const std::string& procRoot, const ProcessKey& process, PinnedProcess& p) {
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
    return killSuccess;
}

// How long a pause waits for its process to have stopped.
constexpr std::chrono::milliseconds kStopSettles{250};

// The least favourable nice value (setpriority(2)).
constexpr std::int64_t kLowestNice = 19;

// Lowers the priority of every thread of the pinned process one step.
//
// setpriority(2) takes a thread id, not a descriptor, so the pin cannot carry
// the call itself. Each thread is pinned by its own task/[tid] directory and
// its stat read through it, the call is made by id, and the stat is read
// again through the same directory. When that second read succeeds, the call
// reached this thread and no other: an id passes to another task only once
// its holder has been reaped, and a directory descriptor of a reaped task
// never reads anything again (ESRCH), so the thread held its id from the
// first read to the second, and the call in between. When the second read
// fails, the thread ended in between and is not counted as lowered; the id
// could have gone to another task in those microseconds only if the kernel,
// which hands out ids in turn up to pid_max, had gone round all of them.
// A thread started meanwhile keeps the nice it inherited; another step
// reaches it.
KillResult lowerPriority(const PinnedProcess& p, SignalCalls& signals) {
    const Fd task(::openat(p.fd.get(), "task", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (task.get() < 0) {
        return resultOfErrno(errno);
    }
    std::size_t lowered = 0;
    std::size_t atLowest = 0;
    KillResult refused = killSuccess; // the first failure of a call, if any
    const bool listed = forEachEntry<4096>(task.get(), [&](const char* name) {
        std::uint32_t tid = 0;
        if (!parseId(name, tid)) {
            return; // "." and ".."
        }
        const Fd thread(::openat(task.get(), name, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        StatRecord before;
        if (thread.get() < 0 || readStatAt(thread.get(), "stat", before) != StatRead::ok) {
            return; // it ended since the directory was listed
        }
        if (before.fields.nice >= kLowestNice) {
            ++atLowest;
            return;
        }
        const int e =
            signals.setNice(static_cast<pid_t>(tid), static_cast<int>(before.fields.nice + 1));
        if (e != 0) {
            if (refused == killSuccess && e != ESRCH) {
                refused = resultOfErrno(e);
            }
            return;
        }
        StatRecord after;
        if (readStatAt(thread.get(), "stat", after) == StatRead::ok &&
            after.fields.startTime == before.fields.startTime) {
            ++lowered;
        }
    });
    if (!listed) {
        return killFailed;
    }
    if (lowered != 0) {
        return killSuccess;
    }
    if (refused != killSuccess) {
        return refused;
    }
    return atLowest != 0 ? killAtLowestPriority : killAlreadyEnded;
}

} // namespace

KillResult endProcess(const std::string& procRoot, const ProcessKey& process, int sig,
                      SignalCalls& signals) {
    PinnedProcess p;
    if (const KillResult r = pinSeen(procRoot, process, p); r != killSuccess) {
        return r;
    }
    // The kernel accepts a signal to these and drops it; the user is told
    // that nothing will end rather than that it was asked to.
    if (p.kernelThread) {
        return killKernelThread;
    }
    // SIGKILL reaches the first process of a pid namespace only from an
    // ancestor namespace (pid_namespaces(7)); process 1 of a /proc that shows
    // this program is the first of a namespace this program is inside, so
    // the kernel would drop it without a word.
    if (sig == SIGKILL && process.pid == 1 && selfPidIn(procRoot) != 0) {
        return killOwnNamespaceInit;
    }
    if (sig == SIGTERM) {
        char status[8192];
        const ssize_t n = readSmallAt(p.fd.get(), "status", status, sizeof status);
        if (n > 0) {
            switch (
                sigtermFate(std::string_view(status, static_cast<std::size_t>(n)), process.pid)) {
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

KillResult actOnProcess(const std::string& procRoot, const ProcessKey& process,
                        ProcessAction action, SignalCalls& signals) {
    PinnedProcess p;
    if (const KillResult r = pinSeen(procRoot, process, p); r != killSuccess) {
        return r;
    }
    switch (action) {
    case ProcessAction::pause:
    case ProcessAction::resume:
        // A kernel thread takes no signal; the kernel drops it.
        if (p.kernelThread) {
            return killKernelThread;
        }
        // The first process of a pid namespace is sent only the signals it
        // handles, and SIGSTOP cannot be handled; only from an ancestor
        // namespace does the kernel force it through (pid_namespaces(7)).
        // Process 1 of this /proc is the first of the namespace it shows.
        // SIGCONT wakes a stopped process before any such check.
        if (action == ProcessAction::pause && process.pid == 1) {
            return killNamespaceInit;
        }
        if (action == ProcessAction::resume) {
            // SIGCONT wakes the stopped threads while it is sent.
            return resultOfErrno(signalPinned(signals, p, SIGCONT));
        }
        if (const int e = signalPinned(signals, p, SIGSTOP); e != 0) {
            return resultOfErrno(e);
        }
        // SIGSTOP takes effect when each thread next leaves the kernel: a
        // moment's wait lets the snapshot taken next show it paused. One
        // that stays in the kernel longer (state D) stops all the same once
        // it comes out; it was paused as asked.
        signals.awaitStop(p.fd.get(), std::chrono::steady_clock::now() + kStopSettles);
        return killSuccess;
    case ProcessAction::lowerPriority:
        return lowerPriority(p, signals);
    }
    return killFailed;
}

} // namespace korv::os::linux_proc
