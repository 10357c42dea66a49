// The program files of one snapshot, each claimed by the first worker thread
// that meets it: one program file is looked at once per snapshot, however many
// processes run it and however many threads read them. A program file is
// known by its identity and its root (os/FileKey.hpp), never by its path: two
// files shown at the same path are two claims.
#pragma once

#include "os/FileKey.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace korv::os::linux_proc {

class ProgramClaims {
public:
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

    // Forgets every claim; the storage of the tables is kept.
    void clear();
    // Claims `program` for `owner` (a place in the listing): answers who
    // holds the claim, `owner` itself for the first claim of it since
    // clear() (the caller then does the work for it). Safe to call from
    // several threads at once.
    std::uint32_t claim(const ProgramKey& program, std::uint32_t owner);

private:
    // Programs are spread over a few tables, each with a lock of its own, so
    // that threads meeting different programs seldom wait for each other.
    struct Shard {
        mutable std::mutex lock;
        std::unordered_map<ProgramKey, std::uint32_t, ProgramKeyHash> owners;
    };
    static constexpr std::size_t kShards = 16;
    Shard& shardOf(std::size_t hash) { return shards_[(hash >> 7) % kShards]; }

    std::array<Shard, kShards> shards_;
};

} // namespace korv::os::linux_proc
