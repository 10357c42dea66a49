// bench_parallel_refresh [ROUNDS]: one refresh of the process table over the
// live /proc on 1, 2, 4 and 8 threads, beside the floor loop (BareLoop.hpp)
// on as many threads. The thread counts take turns in each round, so that a
// change in the load of the machine meets them all alike; each figure is the
// median of ROUNDS, in milliseconds. "start" is the first refresh of a new
// table and source, whose caches are empty, as when the window opens.
// "refr/floor1" is the refresh on k threads over the floor on one; "KiB" the
// resident memory that table and source added (VmRSS after their first two
// refreshes, less VmRSS before they were made): the table, the snapshot
// buffer and the scan's buffers, per thread ones included.
#include "BareLoop.hpp"

#include "ProcessInfo.hpp"

#include "Measure.hpp"
#include "os/IndexRunner.hpp"
#include "os/linux/LinuxProcessSource.hpp"

#include <sched.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using korv::bench::median;
using korv::bench::vmRssKiB;

template <class F> double ms(F&& f) {
    const auto t0 = korv::bench::Clock::now();
    f();
    return korv::bench::msSince(t0);
}

} // namespace

int main(int argc, char** argv) {
    const long rounds = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 9;
    if (rounds < 1) {
        std::fprintf(stderr, "bench_parallel_refresh: ROUNDS must be at least 1\n");
        return 2;
    }
    constexpr std::array<unsigned, 4> kThreads = {1, 2, 4, 8};
    struct Row {
        std::unique_ptr<korv::os::LinuxProcessSource> source;
        std::unique_ptr<PI_Object> table;
        double start = 0;
        long kib = 0;
        std::vector<double> floor, refresh;
        int processes = 0;
    };
    std::array<Row, kThreads.size()> rows;
    for (std::size_t k = 0; k < kThreads.size(); ++k) {
        Row& r = rows[k];
        const long before = vmRssKiB();
        r.source = std::make_unique<korv::os::LinuxProcessSource>();
        r.source->setScanThreads(kThreads[k]);
        r.table = std::make_unique<PI_Object>(*r.source);
        r.start = ms([&] { r.table->Refresh(); });
        r.table->Refresh();
        r.kib = vmRssKiB() - before;
    }
    for (long n = 0; n < rounds; ++n) {
        for (std::size_t k = 0; k < kThreads.size(); ++k) {
            Row& r = rows[k];
            r.floor.push_back(ms([&] { bench::barePass(kThreads[k]); }));
            r.refresh.push_back(ms([&] { r.table->Refresh(); }));
            r.processes = r.table->GetNumber();
        }
    }
    const double floor1 = median(rows[0].floor);
    std::printf("%8s %8s %10s %10s %10s %12s %8s\n", "threads", "procs", "floor ms", "start ms",
                "refresh ms", "refr/floor1", "KiB");
    for (std::size_t k = 0; k < kThreads.size(); ++k) {
        const Row& r = rows[k];
        std::printf("%8u %8d %10.1f %10.1f %10.1f %12.2f %8ld\n", r.source->lastScanThreads(),
                    r.processes, median(r.floor), r.start, median(r.refresh),
                    median(r.refresh) / floor1, r.kib);
    }
    cpu_set_t set;
    CPU_ZERO(&set);
    const int cpus = ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : -1;
    std::printf("CPUs this process may run on: %d; a default scan uses %u threads\n", cpus,
                korv::os::scanThreadsAvailable());
    return 0;
}
