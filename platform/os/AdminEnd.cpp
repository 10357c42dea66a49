#include "os/AdminEnd.hpp"

#include "os/Spawn.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <string_view>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#ifndef SYS_pidfd_open
#define SYS_pidfd_open 434
#endif
#ifndef SYS_pidfd_send_signal
#define SYS_pidfd_send_signal 424
#endif

namespace korv::os {

namespace {

namespace kh = killhelper;

// How long cancel() waits for pkexec to go after asking it to end: long
// enough for it to leave, short enough not to be noticed.
constexpr int kCancelGraceMs = 250;
// The helper writes one short line per process; more is not its output.
constexpr std::size_t kMaxOutput = 64 * 1024;

bool isExecutableFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

AdminResult callFailed(std::string what, int err) {
    return AdminResult{AdminStatus::failed, {}, std::move(what), AdminFailure::call, err};
}

// How long finish() waits, once the run has exited, for the end of its
// output: only a process the helper left behind could hold the pipe open.
constexpr std::chrono::milliseconds kOutputGrace{1000};

} // namespace

// Reads the pipe until its end, keeping the first kMaxOutput bytes and
// reading on past them. Shared with its thread, which may outlive the run
// (and the AdminEnd) where something else holds the pipe open.
struct AdminEnd::OutputReader {
    explicit OutputReader(Fd fd) : pipe(std::move(fd)) {}
    Fd pipe;
    std::mutex lock;
    std::condition_variable done;
    bool ended = false;
    std::string text;

    static void run(const std::shared_ptr<OutputReader>& self) {
        char chunk[4096];
        for (;;) {
            const ssize_t n = ::read(self->pipe.get(), chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                break;
            }
            const std::lock_guard<std::mutex> hold(self->lock);
            const std::size_t room = kMaxOutput - std::min(kMaxOutput, self->text.size());
            self->text.append(chunk, std::min(room, static_cast<std::size_t>(n)));
        }
        const std::lock_guard<std::mutex> hold(self->lock);
        self->ended = true;
        self->done.notify_all();
    }
    // What was read when the output ended, or when `grace` passed.
    std::string waitForEnd(std::chrono::milliseconds grace) {
        std::unique_lock<std::mutex> hold(lock);
        done.wait_for(hold, grace, [this] { return ended; });
        return text;
    }
};

AdminEnd::AdminEnd(std::string pkexecPath, std::string helperPath)
    : pkexec_(std::move(pkexecPath)), helper_(std::move(helperPath)) {}

AdminEnd::~AdminEnd() {
    if (child_ > 0) {
        cancel();
    }
    reapLeftOvers();
}

AdminEnd::Readiness AdminEnd::readiness() const {
    if (!isExecutableFile(pkexec_)) {
        return Readiness::noPkexec;
    }
    // A program run from its build tree has no helper at the path that the
    // polkit action names.
    return isExecutableFile(helper_) ? Readiness::ready : Readiness::noHelper;
}

std::vector<std::string> AdminEnd::arguments(std::span<const ProcessKey> targets,
                                             int signal) const {
    return argumentsWith(targets, std::to_string(signal));
}

std::vector<std::string> AdminEnd::arguments(std::span<const ProcessKey> targets,
                                             ProcessAction action) const {
    return argumentsWith(targets, std::string(kh::actionWord(action)));
}

std::optional<AdminResult> AdminEnd::start(std::span<const ProcessKey> targets, int signal) {
    return startWith(targets, std::to_string(signal));
}

std::optional<AdminResult> AdminEnd::start(std::span<const ProcessKey> targets,
                                           ProcessAction action) {
    return startWith(targets, std::string(kh::actionWord(action)));
}

std::vector<std::string> AdminEnd::argumentsWith(std::span<const ProcessKey> targets,
                                                 std::string order) const {
    // Without an authentication agent of the desktop pkexec would ask for the
    // password on the terminal the program was started from, where nobody
    // looks while the window waits: then it rather fails.
    std::vector<std::string> args{pkexec_, "--disable-internal-agent", helper_};
    for (const ProcessKey& t : targets) {
        kh::appendArguments(args, t);
    }
    args.push_back(std::move(order));
    return args;
}

std::optional<AdminResult> AdminEnd::startWith(std::span<const ProcessKey> targets,
                                               std::string order) {
    reapLeftOvers();
    if (child_ > 0) {
        return AdminResult{AdminStatus::failed, {}, {}, AdminFailure::busy, 0};
    }
    if (!isExecutableFile(helper_)) {
        return AdminResult{AdminStatus::helperMissing, {}, helper_, AdminFailure::none, 0};
    }
    const std::vector<std::string> args = argumentsWith(targets, std::move(order));
    // pkexec needs nothing of ours, and the helper reads nothing of it.
    char* envp[] = {nullptr};

    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
        return callFailed("pipe", errno);
    }
    Fd readEnd(out[0]);
    Fd writeEnd(out[1]);

    pid_t pid = -1;
    const int err = spawnProgram(pkexec_, args, envp, writeEnd.get(), -1, pid);
    if (err != 0) {
        return callFailed(pkexec_, err);
    }
    // A child that has exited already stays a zombie until it is reaped, so
    // its pidfd is still to be had, and is readable at once.
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0U));
    if (pidfd < 0) {
        const int e = errno;
        ::kill(pid, SIGTERM);
        int status = 0;
        ::waitpid(pid, &status, 0);
        return callFailed("pidfd_open", e);
    }
    child_ = pid;
    ready_.reset(pidfd);
    output_ = std::make_shared<OutputReader>(std::move(readEnd));
    std::thread(OutputReader::run, output_).detach();
    targets_.assign(targets.begin(), targets.end());
    return std::nullopt;
}

AdminResult AdminEnd::finish() {
    if (child_ <= 0) {
        return AdminResult{AdminStatus::failed, {}, {}, AdminFailure::nothingRuns, 0};
    }
    int status = 0;
    pid_t got = -1;
    do {
        got = ::waitpid(child_, &status, 0);
    } while (got < 0 && errno == EINTR);
    const int waitErr = errno;
    const std::string output = output_->waitForEnd(kOutputGrace);
    child_ = -1;
    ready_.reset();
    output_.reset();
    if (got < 0) {
        return callFailed("waitpid", waitErr);
    }
    if (!WIFEXITED(status)) {
        return AdminResult{AdminStatus::failed, {}, {}, AdminFailure::signal, WTERMSIG(status)};
    }
    const int code = WEXITSTATUS(status);
    if (code == kh::exitPkexecDismissed) {
        return AdminResult{AdminStatus::dismissed, {}, {}};
    }
    if (code == kh::exitPkexecRefused) {
        return AdminResult{AdminStatus::refused, {}, {}};
    }
    return AdminResult{AdminStatus::done, kh::resultsOf(code, output, targets_), {}};
}

AdminResult AdminEnd::cancel() {
    if (child_ <= 0) {
        return AdminResult{AdminStatus::cancelled, {}, {}};
    }
    // Through the pidfd: the id cannot have been reused, the child is ours
    // and not reaped.
    ::syscall(SYS_pidfd_send_signal, ready_.get(), SIGTERM, nullptr, 0U);
    pollfd p{ready_.get(), POLLIN, 0};
    if (::poll(&p, 1, kCancelGraceMs) > 0) {
        int status = 0;
        ::waitpid(child_, &status, 0);
    } else {
        leftOvers_.emplace_back(child_, std::move(ready_));
    }
    child_ = -1;
    ready_.reset();
    output_.reset();
    return AdminResult{AdminStatus::cancelled, {}, {}};
}

void AdminEnd::reapLeftOvers() {
    std::erase_if(leftOvers_, [](const std::pair<pid_t, Fd>& left) {
        int status = 0;
        const pid_t got = ::waitpid(left.first, &status, WNOHANG);
        return got != 0; // reaped, or not ours to wait for any more
    });
}

} // namespace korv::os
