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
    // Claims `program` for `owner` (a place in the listing). True for the
    // first claim of it since clear(); the caller then does the work for it.
    // Safe to call from several threads at once.
    bool claim(const ProgramKey& program, std::uint32_t owner);
    // Who claimed `program`, or kNone.
    std::uint32_t owner(const ProgramKey& program) const;

private:
    // Programs are spread over a few tables, each with a lock of its own, so
    // that threads meeting different programs seldom wait for each other.
    struct Shard {
        mutable std::mutex lock;
        std::unordered_map<ProgramKey, std::uint32_t, ProgramKeyHash> owners;
    };
    static constexpr std::size_t kShards = 16;
    Shard& shardOf(std::size_t hash) { return shards_[(hash >> 7) % kShards]; }
    const Shard& shardOf(std::size_t hash) const { return shards_[(hash >> 7) % kShards]; }

    std::array<Shard, kShards> shards_;
};

} // namespace korv::os::linux_proc
