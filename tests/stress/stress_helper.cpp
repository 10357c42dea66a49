// stress_helper: the processes the stress tests and the scale benchmark look at.
//
//   stress_helper flat N    N children that pause
//   stress_helper chain N   a chain of N nested processes below the helper,
//                           each the only child of the one before, all pausing
//   stress_helper hostile   renames itself ") 1 2 (R", leaves a zombie child
//                           renamed the same way, and pauses
//   stress_helper map FD    maps the file open on descriptor FD at a fixed
//                           address below its own program, prints "ready",
//                           and pauses (a file mapped under the program's
//                           own name, from before a mount was laid over it)
//
// flat and chain lead a new process group and print its id, then one pid a
// line (flat: in the order made; chain: from the top down), then "ready" (or
// "failed" when not all could be made). On SIGTERM they end every other member
// of the group and reap them all before exiting, so that no zombie is left to
// an init that may be slow to collect it: the helper is a subreaper, and the
// orphans of the chain come back to it. hostile prints "ready ZOMBIE_PID".
//
// The members are made with clone(CLONE_VM): real processes (own id, own
// thread group, same program file) that share the helper's memory instead of
// copying it. fork() copies the page tables, and in a chain every level adds
// one link to the reverse-map chain of each copied page, so a 10,000-deep
// chain of forks costs quadratic time (minutes here). A member runs only raw
// system calls on a small stack of its own and never touches shared data.
//
// It is a fixture, not part of the program, and is built without sanitizers.
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sched.h>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A member needs a few hundred bytes: the clone wrapper, one call, a system call.
constexpr std::size_t kStackSize = 4096;

volatile sig_atomic_t g_stop = 0;

void onTerm(int) {
    g_stop = 1;
}

[[noreturn]] void pauseForever() {
    for (;;) {
        syscall(SYS_pause);
    }
}

int idleMember(void*) {
    pauseForever();
}

struct ChainLevel {
    long index;
    long count;
    int reportFd;
    char* stacks;
};

char* stackTop(char* stacks, long index) {
    return stacks + static_cast<std::size_t>(index + 1) * kStackSize;
}

// One level of the chain: reports its id through the pipe, makes the next
// level, closes its end of the pipe and pauses. The reports thus come in
// chain order, and the pipe reads end of file once the last level is up.
int chainMember(void* arg) {
    const auto* level = static_cast<const ChainLevel*>(arg);
    const auto me = static_cast<std::int32_t>(syscall(SYS_getpid));
    if (syscall(SYS_write, level->reportFd, &me, sizeof me) == sizeof me &&
        level->index + 1 < level->count) {
        ChainLevel* next = const_cast<ChainLevel*>(level) + 1;
        if (clone(chainMember, stackTop(level->stacks, next->index), CLONE_VM | SIGCHLD, next) <
            0) {
            static const char kMsg[] = "stress_helper: clone failed inside the chain\n";
            syscall(SYS_write, 2, kMsg, sizeof kMsg - 1);
        }
    }
    syscall(SYS_close, level->reportFd);
    pauseForever();
}

char* mapStacks(long n) {
    void* p = mmap(nullptr, static_cast<std::size_t>(n) * kStackSize, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
    if (p == MAP_FAILED) {
        std::perror("stress_helper: mmap");
        return nullptr;
    }
    return static_cast<char*>(p);
}

long spawnFlat(long n, char* stacks) {
    long made = 0;
    for (; made < n; ++made) {
        const int pid = clone(idleMember, stackTop(stacks, made), CLONE_VM | SIGCHLD, nullptr);
        if (pid < 0) {
            std::fprintf(stderr, "stress_helper: process %ld of %ld: %s\n", made + 1, n,
                         std::strerror(errno));
            break;
        }
        std::printf("%d\n", pid);
    }
    return made;
}

long spawnChain(long n, char* stacks) {
    int fds[2];
    if (pipe(fds) != 0) {
        std::perror("stress_helper: pipe");
        return 0;
    }
    // Never freed: the members run on these until the helper ends.
    auto* levels = new ChainLevel[static_cast<std::size_t>(n)];
    for (long i = 0; i < n; ++i) {
        levels[i] = ChainLevel{i, n, fds[1], stacks};
    }
    const int first = clone(chainMember, stackTop(stacks, 0), CLONE_VM | SIGCHLD, levels);
    close(fds[1]);
    if (first < 0) {
        std::perror("stress_helper: clone");
        close(fds[0]);
        return 0;
    }
    std::string out;
    long seen = 0;
    std::int32_t pid = 0;
    for (;;) {
        const ssize_t r = read(fds[0], &pid, sizeof pid);
        if (r < 0 && errno == EINTR) {
            continue;
        }
        if (r != static_cast<ssize_t>(sizeof pid)) {
            break;
        }
        out += std::to_string(pid);
        out += '\n';
        ++seen;
    }
    close(fds[0]);
    std::fputs(out.c_str(), stdout);
    return seen;
}

// Waits for SIGTERM, then ends every other member of the group and reaps them
// all (the helper is a subreaper, so the orphans of the chain are its children).
[[noreturn]] void serveUntilTerm() {
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    sigset_t old;
    sigprocmask(SIG_BLOCK, &term, &old);
    struct sigaction sa {};
    sa.sa_handler = onTerm;
    sigaction(SIGTERM, &sa, nullptr);
    while (g_stop == 0) {
        sigsuspend(&old);
    }
    std::signal(SIGTERM, SIG_IGN);
    kill(0, SIGTERM); // the helper ignores it now
    for (;;) {
        if (waitpid(-1, nullptr, __WALL) < 0 && errno != EINTR) {
            break; // ECHILD: all reaped
        }
    }
    std::_Exit(0);
}

int spawn(bool chain, long n) {
    if (setpgid(0, 0) != 0) {
        std::perror("stress_helper: setpgid");
        return 1;
    }
    if (prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0) {
        std::perror("stress_helper: PR_SET_CHILD_SUBREAPER");
        return 1;
    }
    std::printf("%d\n", static_cast<int>(getpgrp()));
    std::fflush(stdout);
    char* stacks = mapStacks(n);
    const long made = stacks == nullptr ? 0 : chain ? spawnChain(n, stacks) : spawnFlat(n, stacks);
    std::printf(made == n ? "ready\n" : "failed\n");
    std::fflush(stdout);
    // The members keep the default SIGTERM action: they were made before the
    // helper installs its handler.
    serveUntilTerm();
}

int hostile() {
    // 15 bytes at most: the kernel keeps 16 of the command name, NUL included.
    static const char kName[] = ") 1 2 (R";
    if (prctl(PR_SET_NAME, kName, 0, 0, 0) != 0) {
        std::perror("stress_helper: PR_SET_NAME");
        return 1;
    }
    const pid_t zombie = fork();
    if (zombie == 0) {
        prctl(PR_SET_NAME, kName, 0, 0, 0);
        std::_Exit(0); // never reaped while the helper lives
    }
    if (zombie < 0) {
        std::perror("stress_helper: fork");
        return 1;
    }
    // Wait until it has exited, so that the caller sees a zombie at once.
    siginfo_t info{};
    waitid(P_PID, static_cast<id_t>(zombie), &info, WEXITED | WNOWAIT);
    std::printf("ready %d\n", static_cast<int>(zombie));
    std::fflush(stdout);
    pauseForever();
}

constexpr std::uintptr_t kLowAddress = 0x10000;

int mapLow(int fd) {
    void* at = mmap(reinterpret_cast<void*>(kLowAddress), 4096, PROT_READ,
                    MAP_PRIVATE | MAP_FIXED_NOREPLACE, fd, 0);
    if (at == MAP_FAILED) {
        std::perror("stress_helper: mmap");
        return 1;
    }
    close(fd);
    std::printf("ready\n");
    std::fflush(stdout);
    pauseForever();
}

} // namespace

int main(int argc, char** argv) {
    const std::string_view mode = argc > 1 ? argv[1] : "";
    if (mode == "map" && argc == 3) {
        return mapLow(std::atoi(argv[2]));
    }
    if (mode == "hostile" && argc == 2) {
        return hostile();
    }
    if ((mode == "flat" || mode == "chain") && argc == 3) {
        char* end = nullptr;
        const long n = std::strtol(argv[2], &end, 10);
        if (*end == '\0' && n >= 1 && n <= 1000000) {
            return spawn(mode == "chain", n);
        }
    }
    std::fputs("usage: stress_helper flat N | chain N | hostile | map FD\n", stderr);
    return 2;
}
