// Spreads work over a few threads for the length of one call: every index of
// [0, count) is handed to exactly one worker, and no thread outlives the call,
// so nothing runs or wakes between refreshes.
#pragma once

#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <stop_token>
#include <system_error>
#include <thread>
#include <vector>

namespace korv::os {

// A scan gains little past this many threads: the kernel's locks on /proc
// and the task lists become the bottleneck.
inline constexpr unsigned kMaxScanThreads = 8;

// The CPUs this process may run on (sched_getaffinity, which also sees
// cgroup cpusets and taskset), at most kMaxScanThreads, at least 1.
unsigned scanThreadsAvailable();

// Calls work(worker, index) once for every index in [0, count), on at most
// `threads` threads; the calling thread is worker 0 and the others are
// numbered 1..threads-1, so a caller can give each worker buffers of its own.
// Workers take the next index from one atomic counter, so a slow index holds
// up only its own worker. Returns when every index is done and every thread
// has been joined.
//
// When a thread cannot be started (RLIMIT_NPROC reached, no memory) the
// others do its share. When work throws, the remaining indices are skipped
// and the first exception is rethrown here after the join.
template <class Work> void forEachIndex(std::size_t count, unsigned threads, Work&& work) {
    if (threads <= 1 || count <= 1) {
        for (std::size_t i = 0; i < count; ++i) {
            work(0u, i);
        }
        return;
    }
    std::atomic<std::size_t> next{0};
    std::stop_source stop;
    std::mutex failureLock;
    std::exception_ptr failure;
    auto loop = [&](unsigned worker) {
        try {
            for (std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
                 i < count && !stop.stop_requested();
                 i = next.fetch_add(1, std::memory_order_relaxed)) {
                work(worker, i);
            }
        } catch (...) {
            const std::lock_guard<std::mutex> hold(failureLock);
            if (!failure) {
                failure = std::current_exception();
            }
            stop.request_stop();
        }
    };
    {
        std::vector<std::jthread> helpers;
        helpers.reserve(threads - 1);
        for (unsigned w = 1; w < threads; ++w) {
            try {
                helpers.emplace_back([&loop, w] { loop(w); });
            } catch (const std::system_error&) {
                break; // the threads that did start, and this one, share the rest
            }
        }
        loop(0);
        // The jthreads join here, before the counter and the failure go away.
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

} // namespace korv::os
