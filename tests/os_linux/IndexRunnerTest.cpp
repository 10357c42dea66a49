// The per-index runner that spreads a scan over threads.
#include "os/IndexRunner.hpp"

#include "../common/Threads.hpp"

#include <gtest/gtest.h>

#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using korv::os::forEachIndex;

// The threads of this process. A sanitizer may start one of its own when the
// first thread is made, so the tests count after a first run.
std::size_t threadsAlive() {
    return korv::test::threadCount();
}

// The threads of this process once those joined are gone: a joined thread
// has ended, but the kernel may list it in task/ a moment longer (it wakes
// the joiner before it leaves the thread group). A thread left running stays
// listed, and the count stays above `expected`.
std::size_t threadsAfterJoin(std::size_t expected) {
    std::size_t n = threadsAlive();
    for (int i = 0; i < 200 && n > expected; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        n = threadsAlive();
    }
    return n;
}

TEST(IndexRunner, EveryIndexOnceByAKnownWorkerAndNoThreadLeftBehind) {
    const struct {
        std::size_t count;
        unsigned threads;
    } cases[] = {{0, 4}, {1, 4}, {2, 8}, {7, 3}, {1000, 1}, {1000, 2}, {5000, 8}};
    forEachIndex(2, 2, [](unsigned, std::size_t) {});
    const std::size_t before = threadsAlive();
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " indices on " << c.threads << " threads");
        std::vector<std::atomic<int>> seen(c.count);
        std::atomic<bool> badWorker{false};
        forEachIndex(c.count, c.threads, [&](unsigned worker, std::size_t i) {
            if (worker >= c.threads) {
                badWorker = true;
            }
            seen[i].fetch_add(1);
        });
        for (std::size_t i = 0; i < c.count; ++i) {
            ASSERT_EQ(seen[i].load(), 1) << "index " << i;
        }
        EXPECT_FALSE(badWorker);
        EXPECT_EQ(threadsAfterJoin(before), before);
    }
}

TEST(IndexRunner, WorkersRunAtTheSameTime) {
    // Each index waits until a second worker has shown up: a runner that did
    // everything on the calling thread would time out here.
    std::atomic<unsigned> workersSeen{0};
    std::atomic<bool> together{false};
    std::atomic<bool> arrived[4] = {};
    forEachIndex(4, 4, [&](unsigned worker, std::size_t) {
        if (!arrived[worker].exchange(true)) {
            workersSeen.fetch_add(1);
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (workersSeen.load() < 2 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::yield();
        }
        if (workersSeen.load() >= 2) {
            together = true;
        }
    });
    EXPECT_TRUE(together);
}

TEST(IndexRunner, AThrowingIndexStopsTheRestAndReachesTheCaller) {
    forEachIndex(2, 2, [](unsigned, std::size_t) {});
    const std::size_t before = threadsAlive();
    std::atomic<std::size_t> done{0};
    // Every other index takes a millisecond, so the range would last about
    // half a minute on the three other workers: the thrower is scheduled long
    // before that even on a loaded machine, and the test does not race it.
    constexpr std::size_t count = 100000;
    EXPECT_THROW(forEachIndex(count, 4,
                              [&](unsigned, std::size_t i) {
                                  if (i == 10) {
                                      throw std::runtime_error("index 10");
                                  }
                                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
                                  done.fetch_add(1);
                              }),
                 std::runtime_error);
    // The others stop at their next index instead of finishing the range.
    EXPECT_LT(done.load(), count - 1);
    EXPECT_EQ(threadsAfterJoin(before), before);
}

TEST(IndexRunner, ThreadsFollowTheCpusThisProcessMayRunOn) {
    cpu_set_t all;
    ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
    std::vector<int> cpus;
    for (int c = 0; c < CPU_SETSIZE; ++c) {
        if (CPU_ISSET(c, &all)) {
            cpus.push_back(c);
        }
    }
    const auto allowed = [&](std::size_t n) {
        cpu_set_t set;
        CPU_ZERO(&set);
        for (std::size_t k = 0; k < n; ++k) {
            CPU_SET(cpus[k], &set);
        }
        return set;
    };
    const std::size_t rows[] = {1, 3, 8, 9, cpus.size()};
    for (const std::size_t n : rows) {
        if (n > cpus.size()) {
            continue;
        }
        SCOPED_TRACE(testing::Message() << n << " CPUs allowed");
        const cpu_set_t set = allowed(n);
        ASSERT_EQ(::sched_setaffinity(0, sizeof set, &set), 0);
        EXPECT_EQ(korv::os::scanThreadsAvailable(), std::min<std::size_t>(n, 8));
    }
    ASSERT_EQ(::sched_setaffinity(0, sizeof all, &all), 0);
}

} // namespace
