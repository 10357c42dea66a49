// bench_refresh_limit ROUNDS SNAPSHOT: a refresh against the least the same
// work can cost, all in one run so that the load of the machine meets every
// figure alike.
//
// "floor" is the bare loop of BareLoop.hpp without the threads' stat: list
// /proc, and per process open its directory, read stat through it, read its
// exe link. It runs on 1, 2, 4 and 8 threads and on as many as this process
// may use; "refresh" is a later refresh of a table over its own source on as
// many threads (the source may use fewer: the threads column says how many it
// did). "whole" is one run of the program SNAPSHOT (korvelin-snapshot, its
// output thrown away): its start, the first snapshot and every line printed;
// "details" the same with --details. The counts take turns in each round and
// each figure is the median of ROUNDS, in milliseconds.
//
// bench_refresh_limit --programs ROUNDS: "start" is the first refresh of a new
// source and table (empty caches: every program file read and its libraries
// looked up), "refresh" the one after it, each on the default threads; for
// comparing a set of processes that run one program with a set that run as
// many copies of it (bench/limit.sh).
//
// bench_refresh_limit --split ROUNDS THREADS: the floor, a steady refresh's
// fill of the source alone and the table's whole refresh, in turns, on THREADS
// threads.
//
// bench_refresh_limit --refreshes N: N refreshes of one table over its own
// source on the default threads, timing nothing: for counting the system
// calls of a refresh that lists every process's modules and memory
// (bench/limit.sh, with strace).
#include "BareLoop.hpp"

#include "ProcessInfo.hpp"

#include "Measure.hpp"
#include "os/IndexRunner.hpp"
#include "os/linux/LinuxProcessSource.hpp"

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

extern char** environ;

namespace {

using korv::bench::median;

template <class F> double ms(F&& f) {
    const auto t0 = korv::bench::Clock::now();
    f();
    return korv::bench::msSince(t0);
}

// Runs argv with its output sent to /dev/null; false when it could not be run
// or failed.
bool runQuietly(std::vector<const char*> argv) {
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int error = posix_spawn(&pid, argv[0], &actions, nullptr,
                                  const_cast<char* const*>(argv.data()), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        return false;
    }
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A source that looked at no program file has no helper to look through
// (korvelin-probe): its refreshes would time a failure, not the work.
bool looked(const korv::os::LinuxProcessSource& source) {
    if (source.programLooks() == 0) {
        std::fprintf(stderr, "bench_refresh_limit: no program file was looked at (is "
                             "korvelin-probe there?)\n");
        return false;
    }
    return true;
}

unsigned cpusAllowed() {
    cpu_set_t set;
    CPU_ZERO(&set);
    return ::sched_getaffinity(0, sizeof set, &set) == 0 ? static_cast<unsigned>(CPU_COUNT(&set))
                                                         : 1;
}

int programs(long rounds) {
    std::vector<double> start, refresh;
    int processes = 0;
    for (long n = 0; n < rounds; ++n) {
        korv::os::LinuxProcessSource source;
        PI_Object table(source);
        start.push_back(ms([&] { table.Refresh(); }));
        if (!looked(source)) {
            return 1;
        }
        refresh.push_back(ms([&] { table.Refresh(); }));
        processes = table.GetNumber();
    }
    std::printf("%8s %10s %10s\n", "procs", "start ms", "refresh ms");
    std::printf("%8d %10.1f %10.1f\n", processes, median(start), median(refresh));
    return 0;
}

// ROUNDS steady refreshes on THREADS threads, the source's fill alone and the
// table's whole refresh in turns: where a refresh's time goes (and a loop to
// profile).
int split(long rounds, unsigned threads) {
    korv::os::LinuxProcessSource source;
    source.setScanThreads(threads);
    PI_Object table(source);
    table.Refresh();
    if (!looked(source)) {
        return 1;
    }
    std::vector<std::byte> buffer(std::size_t{64} << 20);
    std::vector<double> floor, fill, refresh;
    for (long n = 0; n < rounds; ++n) {
        floor.push_back(ms([&] { bench::barePass(threads, false); }));
        fill.push_back(ms([&] { (void)source.fillStatusBuffer(buffer); }));
        refresh.push_back(ms([&] { table.Refresh(); }));
    }
    std::printf("%8s %8s %10s %10s %10s\n", "threads", "procs", "floor ms", "fill ms",
                "refresh ms");
    std::printf("%8u %8d %10.1f %10.1f %10.1f\n", source.lastScanThreads(), table.GetNumber(),
                median(floor), median(fill), median(refresh));
    return 0;
}

int refreshes(long n) {
    korv::os::LinuxProcessSource source;
    PI_Object table(source);
    for (long k = 0; k < n; ++k) {
        table.Refresh();
    }
    return looked(source) ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 2 && std::strcmp(argv[1], "--refreshes") == 0) {
        const long n = std::strtol(argv[2], nullptr, 10);
        return n < 1 ? 2 : refreshes(n);
    }
    if (argc > 3 && std::strcmp(argv[1], "--split") == 0) {
        const long rounds = std::strtol(argv[2], nullptr, 10);
        const long threads = std::strtol(argv[3], nullptr, 10);
        return rounds < 1 || threads < 1 ? 2 : split(rounds, static_cast<unsigned>(threads));
    }
    if (argc > 1 && std::strcmp(argv[1], "--programs") == 0) {
        const long rounds = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 5;
        return rounds < 1 ? 2 : programs(rounds);
    }
    const long rounds = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 5;
    if (rounds < 1 || argc < 3) {
        std::fprintf(stderr, "usage: bench_refresh_limit ROUNDS SNAPSHOT\n"
                             "       bench_refresh_limit --programs ROUNDS\n"
                             "       bench_refresh_limit --split ROUNDS THREADS\n"
                             "       bench_refresh_limit --refreshes N\n");
        return 2;
    }
    const char* snapshot = argv[2];
    std::vector<unsigned> counts = {1, 2, 4, 8};
    if (const unsigned all = cpusAllowed(); all > 8) {
        counts.push_back(all);
    }
    struct Row {
        std::unique_ptr<korv::os::LinuxProcessSource> source;
        std::unique_ptr<PI_Object> table;
        std::vector<double> floor, refresh;
        int processes = 0;
    };
    std::vector<Row> rows(counts.size());
    for (std::size_t k = 0; k < counts.size(); ++k) {
        rows[k].source = std::make_unique<korv::os::LinuxProcessSource>();
        rows[k].source->setScanThreads(counts[k]);
        rows[k].table = std::make_unique<PI_Object>(*rows[k].source);
        rows[k].table->Refresh();
        if (!looked(*rows[k].source)) {
            return 1;
        }
    }
    std::vector<double> whole, details;
    for (long n = 0; n < rounds; ++n) {
        for (std::size_t k = 0; k < counts.size(); ++k) {
            Row& r = rows[k];
            r.floor.push_back(ms([&] { bench::barePass(counts[k], false); }));
            r.refresh.push_back(ms([&] { r.table->Refresh(); }));
            r.processes = r.table->GetNumber();
        }
        bool ok = true;
        whole.push_back(ms([&] { ok = runQuietly({snapshot}) && ok; }));
        details.push_back(ms([&] { ok = runQuietly({snapshot, "--details"}) && ok; }));
        if (!ok) {
            std::fprintf(stderr, "bench_refresh_limit: %s failed\n", snapshot);
            return 1;
        }
    }
    const double floor1 = median(rows[0].floor);
    std::printf("%8s %8s %8s %10s %10s %14s\n", "asked", "threads", "procs", "floor ms",
                "refresh ms", "refresh/floor");
    for (std::size_t k = 0; k < counts.size(); ++k) {
        const Row& r = rows[k];
        std::printf("%8u %8u %8d %10.1f %10.1f %14.2f\n", counts[k], r.source->lastScanThreads(),
                    r.processes, median(r.floor), median(r.refresh),
                    median(r.refresh) / median(r.floor));
    }
    std::printf("whole run %.1f ms = %.2f x the floor on 1 thread; --details %.1f ms = %.2f x "
                "the whole run\n",
                median(whole), median(whole) / floor1, median(details),
                median(details) / median(whole));
    std::printf("CPUs this process may run on: %u; a default scan uses %u threads\n", cpusAllowed(),
                korv::os::scanThreadsAvailable());
    return 0;
}
