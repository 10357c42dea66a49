// refresh_memory [REFRESHES]: refreshes one process table over the live /proc
// (1,000 times unless told) while a background loop keeps starting and ending
// short-lived processes, and prints this program's resident memory (VmRSS of
// /proc/self/status) after 10, 100, 500 and the last refresh. Once the buffer
// and the table have grown to the system's size a refresh allocates nothing
// for them, so the figures should stay flat.
#include "ProcessInfo.hpp"

#include "Measure.hpp"
#include "os/linux/LinuxProcessSource.hpp"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <string>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using korv::bench::vmRssKiB;

volatile sig_atomic_t g_stop = 0;

void onTerm(int) {
    g_stop = 1;
}

// The background loop: keeps about 32 children alive, each living 0 to 20 ms,
// and counts the processes it started in `started` (shared memory). Ends on
// SIGTERM after reaping every child.
[[noreturn]] void churn(std::atomic<long>* started) {
    struct sigaction sa {};
    sa.sa_handler = onTerm;
    sigaction(SIGTERM, &sa, nullptr);
    unsigned seed = static_cast<unsigned>(getpid());
    int alive = 0;
    while (g_stop == 0) {
        while (alive < 32 && g_stop == 0) {
            const useconds_t life = static_cast<useconds_t>(rand_r(&seed) % 20000);
            const pid_t pid = fork();
            if (pid == 0) {
                usleep(life);
                std::_Exit(0);
            }
            if (pid < 0) {
                break;
            }
            ++alive;
            started->fetch_add(1, std::memory_order_relaxed);
        }
        if (alive > 0 && waitpid(-1, nullptr, 0) > 0) {
            --alive;
        } else if (alive == 0) {
            usleep(1000);
        }
    }
    while (waitpid(-1, nullptr, 0) > 0 || errno == EINTR) {
    }
    std::_Exit(0);
}

} // namespace

int main(int argc, char** argv) {
    const long refreshes = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 1000;
    if (refreshes < 1) {
        std::fputs("usage: refresh_memory [REFRESHES]\n", stderr);
        return 2;
    }
    void* shared = mmap(nullptr, sizeof(std::atomic<long>), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) {
        std::perror("refresh_memory: mmap");
        return 1;
    }
    auto* started = new (shared) std::atomic<long>(0);
    const pid_t loop = fork();
    if (loop == 0) {
        churn(started);
    }
    if (loop < 0) {
        std::perror("refresh_memory: fork");
        return 1;
    }

    korv::os::LinuxProcessSource source;
    PI_Object table(source);
    std::printf("%10s %10s %10s %12s %12s %12s\n", "refreshes", "VmRSS KiB", "entries",
                "buffer KiB", "ms/refresh", "started");
    const auto t0 = std::chrono::steady_clock::now();
    auto last = t0;
    long lastAt = 0;
    int status = 0;
    for (long n = 1; n <= refreshes; ++n) {
        table.Refresh();
        if (!table.LastError().empty()) {
            std::fprintf(stderr, "refresh_memory: %s\n", table.LastError().c_str());
            status = 1;
            break;
        }
        if (n == 10 || n == 100 || n == 500 || n == refreshes) {
            const auto t = std::chrono::steady_clock::now();
            const double ms = std::chrono::duration<double, std::milli>(t - last).count() /
                              static_cast<double>(n - lastAt);
            std::printf("%10ld %10ld %10d %12zu %12.2f %12ld\n", n, vmRssKiB(), table.GetNumber(),
                        table.BufferSize() / 1024, ms, started->load());
            std::fflush(stdout);
            last = t;
            lastAt = n;
        }
    }
    kill(loop, SIGTERM);
    waitpid(loop, nullptr, 0);
    return status;
}
