// The identity of one process: its id and when it started. An id alone is
// given again once its process has ended, and a later process that takes it
// is a stranger; the start time tells the two apart. Kill, tree end, facts,
// the administrator's helper and the panel's record of the processes it
// asked to end all name a process by this one key.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace korv::os {

struct ProcessKey {
    std::uint32_t pid = 0;
    // proc(5) stat field (22), clock ticks after boot.
    std::uint64_t startTime = 0;

    // A start time no process has (2^64 ticks are millions of years): the
    // key of an id that no snapshot recorded, which ending refuses as the id
    // of another process.
    static constexpr std::uint64_t kNeverStarted = std::numeric_limits<std::uint64_t>::max();
    static ProcessKey unseen(std::uint32_t pid) { return {pid, kNeverStarted}; }

    auto operator<=>(const ProcessKey&) const = default;
};

struct ProcessKeyHash {
    std::size_t operator()(const ProcessKey& k) const {
        // FNV-1a's prime: ids are dense and start times close together.
        const std::uint64_t h = (k.startTime ^ k.pid) * 0x100000001b3ULL + k.pid;
        return static_cast<std::size_t>(h ^ (h >> 32));
    }
};

} // namespace korv::os
