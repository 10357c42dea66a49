/*
 * Puts questions that may hang in the kernel to a helper process, so that a stuck file system
 * costs a deadline and not a thread. The first ask() starts the helper on one end of a socket
 * pair; a question goes out as a frame with a new sequence number, and its answer is read back. A
 * helper that is late or breaks the exchange is killed and dropped, and the next ask() starts
 * another. lock_ is held through the whole exchange, so the socket carries one question at a time.
 */
#include "os/linux/ProbeClient.hpp"

#include "os/linux/ProcDir.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <vector>

#ifndef KORV_PROBE_FROM_BINDIR
#define KORV_PROBE_FROM_BINDIR "../libexec/korvelin"
#endif

namespace korv::os::linux_proc {

namespace {

std::mutex& programLock() {
    static std::mutex lock;
    return lock;
}
std::string& programOverride() {
    static std::string path;
    return path;
}

// Helpers that were killed or told to go: each is collected when it has
// ended, by its own id and without waiting (WNOHANG), whenever a helper
// starts; one that never wakes is simply never collected. Never destroyed:
// a source that is itself a static object leaves its helper behind while
// the program exits, after other statics are gone.
std::mutex& leftLock() {
    static std::mutex* const lock = new std::mutex;
    return *lock;
}
std::vector<pid_t>& leftBehind() {
    static std::vector<pid_t>* const pids = new std::vector<pid_t>;
    return *pids;
}
// A result of 0 means still running and keeps the entry; with ECHILD there is no such child to
// collect, so the entry goes too.
void collectEnded() {
    const std::lock_guard<std::mutex> hold(leftLock());
    std::erase_if(leftBehind(), [](pid_t pid) {
        int status = 0;
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        return r == pid || (r < 0 && errno == ECHILD);
    });
}

using Clock = std::chrono::steady_clock;

// A deadline already past gives 0, so poll only looks and returns; a negative number would make it
// wait without end. One poll waits at most 60000 ms.
int msUntil(Clock::time_point until) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    return static_cast<int>(std::clamp<long long>(left.count(), 0, 60'000));
}

} // namespace

void setProbeProgram(std::string path) {
    const std::lock_guard<std::mutex> hold(programLock());
    programOverride() = std::move(path);
}

// An override is returned without a look at the file; an empty one means the search beside the
// running program.
std::string probeProgram() {
    {
        const std::lock_guard<std::mutex> hold(programLock());
        if (!programOverride().empty()) {
            return programOverride();
        }
    }
    const std::optional<std::string> self = readLinkAt(AT_FDCWD, "/proc/self/exe");
    if (!self || self->find('/') == std::string::npos) {
        return {};
    }
    // For /opt/app/bin/main this is /opt/app/bin, so the default candidates are
    // /opt/app/bin/korvelin-probe and then /opt/app/bin/../libexec/korvelin/korvelin-probe.
    const std::string dir = self->substr(0, self->rfind('/'));
    for (const std::string& candidate :
         {dir + "/korvelin-probe", dir + "/" KORV_PROBE_FROM_BINDIR "/korvelin-probe"}) {
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return {};
}

ProbeClient::ProbeClient(std::string procRoot, elf::ResolverConfig config)
    : procRoot_(std::move(procRoot)), config_(std::move(config)) {}

ProbeClient::~ProbeClient() {
    const std::lock_guard<std::mutex> hold(lock_);
    leaveBehind();
}

pid_t ProbeClient::helperPid() const {
    const std::lock_guard<std::mutex> hold(lock_);
    return pid_;
}

// Under lock_. The helper reads our closed socket as its end; a helper
// that is stuck gets SIGKILL, which takes effect when its file system lets
// it go. Nothing here waits for either.
void ProbeClient::leaveBehind() {
    socket_.reset();
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        const std::lock_guard<std::mutex> hold(leftLock());
        leftBehind().push_back(pid_);
    }
    pid_ = -1;
}

// Outcome::answered stands for a started helper here. socket_ and pid_ are set together at the
// very end, so a failed start leaves both as they were.
ProbeClient::Outcome ProbeClient::start(int& error) {
    collectEnded();
    const std::string program = probeProgram();
    if (program.empty()) {
        return Outcome::missing;
    }
    int pair[2];
    // Close-on-exec keeps both ends out of programs that other threads start meanwhile; a stray
    // copy of our end would keep the helper from seeing end of file.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        error = errno;
        return Outcome::unstartable;
    }
    Fd ours(pair[0]);
    Fd theirs(pair[1]);
    std::vector<std::string> args = {
        "korvelin-probe",    "--proc",    procRoot_,         "--ld-cache",
        config_.ldCachePath, "--ld-conf", config_.ldConfPath};
    if (!config_.libToken.empty()) {
        args.insert(args.end(), {"--lib", config_.libToken});
    }
    if (!config_.platformToken.empty()) {
        args.insert(args.end(), {"--platform", config_.platformToken});
    }
    for (const std::string& dir : config_.defaultDirs) {
        args.insert(args.end(), {"--dir", dir});
    }
    // argv points into the strings of args, so args must not change from here until the spawn has
    // returned.
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    // With an empty environment, variables such as LD_LIBRARY_PATH do not reach the helper; its
    // settings come through the arguments.
    char* envp[] = {nullptr};

    // posix_spawn runs nothing of ours in the child between its fork and its
    // exec, which is what a program with threads needs. The helper gets its
    // socket as descriptor 3 and no other of ours, default signal handling
    // and no blocked signals.
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    // The actions run in the order they are added: closing from 4 up first could close the
    // descriptor that 3 is copied from.
    posix_spawn_file_actions_adddup2(&actions, theirs.get(), 3);
    posix_spawn_file_actions_addclosefrom_np(&actions, 4);
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    // Without these flags the two signal sets above are ignored and the helper inherits the
    // calling thread's mask.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    const int r = ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), envp);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (r != 0) {
        error = r;
        return Outcome::unstartable;
    }
    if (::fcntl(ours.get(), F_SETFL, O_NONBLOCK) != 0) {
        // The helper already runs but pid_ does not name it yet, so the steps of leaveBehind() are
        // taken by hand.
        error = errno;
        ::kill(pid, SIGKILL);
        const std::lock_guard<std::mutex> hold(leftLock());
        leftBehind().push_back(pid);
        return Outcome::unstartable;
    }
    socket_ = std::move(ours);
    pid_ = pid;
    return Outcome::answered;
}

// `until` is a point in time, so partial writes and interrupted waits do not extend it. It is
// looked at only when the socket takes no more bytes.
ProbeClient::Read ProbeClient::send(std::string_view bytes, Clock::time_point until) {
    while (!bytes.empty()) {
        const ssize_t put =
            ::send(socket_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (put > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(put));
            continue;
        }
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put < 0 && errno == EAGAIN) {
            pollfd p{.fd = socket_.get(), .events = POLLOUT, .revents = 0};
            const int ready = ::poll(&p, 1, msUntil(until));
            if (ready > 0 || (ready < 0 && errno == EINTR)) {
                continue;
            }
            if (ready == 0) {
                return Read::late;
            }
        }
        return Read::broken; // EPIPE: the helper closed its end
    }
    return Read::ok;
}

// A frame is 4 bytes of length, then the body: for a body of 10 bytes `want` starts at 4 and
// becomes 14. `body` is written only on ok.
ProbeClient::Read ProbeClient::receive(std::string& body, Clock::time_point until) {
    std::string got;
    std::size_t want = 4;
    bool haveHead = false;
    char buf[16384];
    for (;;) {
        if (got.size() >= want) {
            if (!haveHead) {
                const auto n =
                    probe::frameLength(reinterpret_cast<const unsigned char*>(got.data()));
                if (!n) {
                    return Read::broken;
                }
                haveHead = true;
                want = 4 + *n;
                continue;
            }
            if (got.size() != want) {
                return Read::broken; // nothing is sent that was not asked for
            }
            body = got.substr(4);
            return Read::ok;
        }
        // Asks for no more than the frame still lacks. Reading comes before poll, so an answer
        // already there is taken even when the deadline has just passed.
        const ssize_t n =
            ::recv(socket_.get(), buf, std::min(sizeof buf, want - got.size()), MSG_DONTWAIT);
        if (n > 0) {
            got.append(buf, static_cast<std::size_t>(n));
            continue;
        }
        if (n == 0) {
            return Read::broken;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EAGAIN) {
            return Read::broken;
        }
        pollfd p{.fd = socket_.get(), .events = POLLIN, .revents = 0};
        const int ready = ::poll(&p, 1, msUntil(until));
        if (ready == 0) {
            return Read::late;
        }
        if (ready < 0 && errno != EINTR) {
            return Read::broken;
        }
    }
}

// Clears a failed start so that it is tried again. No answer is read for this request: one would
// be taken by the next ask() as its own and fail there on the sequence number.
void ProbeClient::beginSnapshot() {
    const std::lock_guard<std::mutex> hold(lock_);
    startFailure_ = Outcome::answered;
    collectEnded();
    if (pid_ < 0) {
        return; // the next one starts with a fresh look
    }
    const probe::Request q{.op = probe::Op::beginSnapshot, .seq = ++seq_};
    if (send(probe::frame(probe::encode(q)), Clock::now() + deadline_) != Read::ok) {
        leaveBehind();
    }
}

ProbeClient::Result ProbeClient::ask(probe::Op op, std::uint32_t pid, std::uint64_t startTime) {
    const std::lock_guard<std::mutex> hold(lock_);
    Result result;
    if (pid_ < 0) {
        // Answered means that no start has failed in this snapshot. After a failure, later asks
        // get the same outcome at once instead of a spawn for each process.
        if (startFailure_ == Outcome::answered) {
            startFailure_ = start(startError_);
            if (startFailure_ == Outcome::answered) {
                startError_ = 0;
            }
        }
        if (startFailure_ != Outcome::answered) {
            result.outcome = startFailure_;
            result.error = startError_;
            // Tried again in the next snapshot.
            return result;
        }
    }
    // One deadline covers sending and receiving together; the wait for lock_ and the start of a
    // helper come before it and are not counted.
    const Clock::time_point until = Clock::now() + deadline_;
    const probe::Request q{.op = op, .seq = ++seq_, .pid = pid, .startTime = startTime};
    std::string body;
    Read r = send(probe::frame(probe::encode(q)), until);
    if (r == Read::ok) {
        r = receive(body, until);
    }
    std::optional<probe::Answer> a;
    if (r == Read::ok) {
        a = probe::decodeAnswer(body);
        if (!a || a->seq != q.seq) {
            r = Read::broken;
        }
    }
    switch (r) {
    case Read::ok:
        result.outcome = Outcome::answered;
        result.answer = std::move(*a);
        return result;
    case Read::late:
        // The late answer may still arrive, and on a socket kept open it would be read as the
        // answer to the next question.
        leaveBehind();
        result.outcome = Outcome::silent;
        return result;
    case Read::broken:
        break;
    }
    leaveBehind();
    result.outcome = Outcome::broken;
    return result;
}

} // namespace korv::os::linux_proc
