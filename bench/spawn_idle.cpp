// spawn_idle N: starts N children that wait in pause(), all in a new process
// group led by this process, prints the group id and waits for a signal.
// `kill -TERM -- -PGID` ends them all.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

int main(int argc, char** argv) {
    const long n = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 0;
    if (setpgid(0, 0) != 0) {
        std::perror("setpgid");
        return 1;
    }
    std::signal(SIGCHLD, SIG_IGN); // children that end are reaped at once
    for (long i = 0; i < n; ++i) {
        const pid_t pid = fork();
        if (pid == 0) {
            for (;;) {
                pause();
            }
        }
        if (pid < 0) {
            std::perror("fork");
            break;
        }
    }
    std::printf("%d\n", static_cast<int>(getpgrp()));
    std::fflush(stdout);
    for (;;) {
        pause();
    }
}
