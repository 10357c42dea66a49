// The tree walk over fake snapshots: the cost of one Refresh, excluding /proc.
#include "ProcessInfo.hpp"

#include "os/fake/FakeProcessSource.hpp"

#include <benchmark/benchmark.h>

namespace {

void fill(korv::os::FakeProcessSource& src, int n, bool chain) {
    for (int i = 1; i <= n; ++i) {
        const auto pid = static_cast<std::uint32_t>(i);
        // A chain puts each pid under the one before, n levels deep. Otherwise parents stay within
        // 1 to 97: pid 100 goes under 1 + 100 % 97 = 4, while pid 2 goes under 3, which is added
        // after it.
        src.addProcess(pid, chain ? pid - 1 : (i > 1 ? 1 + pid % 97 : 0), "/usr/bin/p");
    }
}

void BM_RefreshWideTree(benchmark::State& state) {
    korv::os::FakeProcessSource src;
    fill(src, static_cast<int>(state.range(0)), false);
    // Filling and construction stay outside the timed loop, and its rounds refresh one table over
    // unchanged processes.
    PI_Object table(src);
    for (auto _ : state) {
        table.Refresh();
        benchmark::DoNotOptimize(table.GetNumber());
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_RefreshWideTree)->Arg(5000)->Arg(20000)->Arg(80000)->Complexity(benchmark::oN);

void BM_RefreshChain(benchmark::State& state) {
    korv::os::FakeProcessSource src;
    fill(src, static_cast<int>(state.range(0)), true);
    PI_Object table(src);
    for (auto _ : state) {
        table.Refresh();
        benchmark::DoNotOptimize(table.GetNumber());
    }
    // N is the process count, here also the tree's depth, against which the linear fit is made.
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_RefreshChain)->Arg(5000)->Arg(10000)->Arg(20000)->Complexity(benchmark::oN);

} // namespace

BENCHMARK_MAIN();
