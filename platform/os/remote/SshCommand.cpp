#include "os/remote/SshCommand.hpp"

#include "os/Fd.hpp"
#include "os/Spawn.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

#ifndef SYS_pidfd_open
#define SYS_pidfd_open 434
#endif

namespace korv::os::remote {

namespace {

constexpr std::size_t kMaxError = 64 * 1024;

bool pathCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
           c == '.' || c == '_' || c == '+' || c == '-';
}

// Reads what the pipe holds now into `into`, at most `limit` bytes in all;
// false at its end (or an error), true while it may give more.
bool readSome(int fd, std::string& into, std::size_t limit, bool& over) {
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n > 0) {
            if (into.size() + static_cast<std::size_t>(n) > limit) {
                over = true;
                return false;
            }
            into.append(chunk, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        return n < 0 && errno == EAGAIN;
    }
}

// Reads what the pipe holds now, at most 1 MiB (a flood must not keep the
// caller from its deadline), and keeps the last `limit` bytes of all it gave
// in `into`: a program that says much is still read to its end, so that it
// never waits on a full pipe, and its last line is the one kept. False at its
// end (or an error), true while it may give more.
bool readTail(int fd, std::string& into, std::size_t limit) {
    char chunk[65536];
    for (int reads = 0; reads < 16; ++reads) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n > 0) {
            into.append(chunk, static_cast<std::size_t>(n));
            if (into.size() > limit) {
                into.erase(0, into.size() - limit);
            }
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        return n < 0 && errno == EAGAIN;
    }
    return true;
}

} // namespace

HostProblem hostProblem(std::string_view host) {
    if (host.empty()) {
        return HostProblem::empty;
    }
    if (host.front() == '-') {
        return HostProblem::option;
    }
    for (const char c : host) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7F) {
            return HostProblem::blanked;
        }
    }
    return HostProblem::none;
}

bool remoteProgramIsSafe(std::string_view path) {
    if (path == kDefaultRemoteProgram) {
        return true;
    }
    if (path.size() < 2 || path.front() != '/') {
        return false;
    }
    for (const char c : path) {
        if (!pathCharacter(c)) {
            return false;
        }
    }
    return true;
}

SshCommand::SshCommand(std::string host, std::string sshPath, std::string remoteProgram)
    : host_(std::move(host)), ssh_(std::move(sshPath)), program_(std::move(remoteProgram)) {}

std::optional<std::string> SshCommand::remoteProgramFromEnvironment() {
    const char* value = std::getenv(kRemoteProgramVariable);
    if (value == nullptr || *value == '\0') {
        return std::string(kDefaultRemoteProgram);
    }
    if (!remoteProgramIsSafe(value)) {
        return std::nullopt;
    }
    return std::string(value);
}

std::vector<std::string> SshCommand::arguments(const std::vector<std::string>& remoteArgs,
                                               std::chrono::milliseconds deadline) const {
    // ssh's own connect timeout, in whole seconds, ends a connection that
    // hangs in the handshake before our deadline has to.
    const long seconds = std::max<long>(1, static_cast<long>((deadline.count() + 999) / 1000));
    std::vector<std::string> args{
        ssh_, "-T",  "-o",    "BatchMode=yes", "-o", "ConnectTimeout=" + std::to_string(seconds),
        "--", host_, program_};
    args.insert(args.end(), remoteArgs.begin(), remoteArgs.end());
    return args;
}

RunResult SshCommand::run(const std::vector<std::string>& remoteArgs,
                          std::chrono::milliseconds deadline, std::size_t maxOutput,
                          int cancelFd) const {
    RunResult result;
    result.refusedHost = hostProblem(host_);
    if (result.refusedHost != HostProblem::none) {
        return result;
    }
    if (!remoteProgramIsSafe(program_)) {
        result.programUnsafe = true;
        return result;
    }
    const std::vector<std::string> args = arguments(remoteArgs, deadline);

    int out[2];
    int err[2];
    const auto failed = [&result](const std::string& call, int error) {
        result.call = call;
        result.error = error;
        return std::move(result);
    };
    if (::pipe2(out, O_CLOEXEC) != 0) {
        return failed("pipe", errno);
    }
    Fd outRead(out[0]), outWrite(out[1]);
    if (::pipe2(err, O_CLOEXEC) != 0) {
        return failed("pipe", errno);
    }
    Fd errRead(err[0]), errWrite(err[1]);
    ::fcntl(outRead.get(), F_SETFL, O_NONBLOCK);
    ::fcntl(errRead.get(), F_SETFL, O_NONBLOCK);

    pid_t pid = -1;
    // The user's environment: ssh finds the agent (SSH_AUTH_SOCK) in it.
    const int spawnErr = spawnProgram(ssh_, args, environ, outWrite.get(), errWrite.get(), pid);
    outWrite.reset();
    errWrite.reset();
    if (spawnErr != 0) {
        return failed(ssh_, spawnErr);
    }
    // Readable once ssh has exited: its output is then all in the pipes, even
    // when something it started (a connection master) keeps them open.
    const Fd exited(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0U)));

    const auto until = std::chrono::steady_clock::now() + deadline;
    bool outOpen = true, errOpen = true, over = false, gone = false, cancelled = false;
    while (!over && !gone && !cancelled && (outOpen || errOpen || exited.get() >= 0)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            break;
        }
        pollfd p[4] = {{outOpen ? outRead.get() : -1, POLLIN, 0},
                       {errOpen ? errRead.get() : -1, POLLIN, 0},
                       {exited.get(), POLLIN, 0},
                       {cancelFd, POLLIN, 0}};
        const int n = ::poll(p, 4, static_cast<int>(std::min<long long>(left.count(), 60000)));
        if (n < 0 && errno != EINTR) {
            break;
        }
        if (n <= 0) {
            continue;
        }
        if (p[3].revents != 0) {
            cancelled = true;
            break;
        }
        if (p[2].revents != 0) {
            gone = true; // read what is left below, then reap
        }
        if (outOpen && (p[0].revents != 0 || gone)) {
            outOpen = readSome(outRead.get(), result.out, maxOutput, over);
        }
        if (errOpen && (p[1].revents != 0 || gone)) {
            errOpen = readTail(errRead.get(), result.err, kMaxError);
        }
        if (!outOpen && !errOpen && exited.get() < 0) {
            gone = true;
        }
    }
    int status = 0;
    if (!gone) {
        // The deadline passed, the output was too much or the wait was
        // cancelled: the child is ours and not reaped, so its id still names it.
        ::kill(pid, SIGKILL);
    }
    pid_t got = -1;
    do {
        got = ::waitpid(pid, &status, 0);
    } while (got < 0 && errno == EINTR);
    if (cancelled) {
        result.status = RunResult::Status::cancelled;
    } else if (over) {
        result.status = RunResult::Status::tooLarge;
    } else if (!gone) {
        result.status = RunResult::Status::timedOut;
    } else if (got < 0) {
        result.call = "waitpid";
        result.error = errno;
    } else if (WIFEXITED(status)) {
        result.status = RunResult::Status::exited;
        result.exitCode = WEXITSTATUS(status);
    } else {
        result.status = RunResult::Status::signalled;
    }
    return result;
}

} // namespace korv::os::remote
