#include "os/IndexRunner.hpp"

#include <sched.h>

#include <algorithm>

namespace korv::os {

unsigned scanThreadsAvailable() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0) {
        // More CPUs than a cpu_set_t holds (over 1,024): that many are surely
        // enough for the most a scan uses.
        return kMaxScanThreads;
    }
    const int cpus = CPU_COUNT(&set);
    return static_cast<unsigned>(std::clamp(cpus, 1, static_cast<int>(kMaxScanThreads)));
}

} // namespace korv::os
