// The program names of one snapshot, each claimed by the first worker thread
// that meets it: one program file is looked at once per snapshot, however many
// processes run it and however many threads read them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace korv::os::linux_proc {

class ProgramClaims {
public:
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

    // Forgets every claim; the storage of the tables is kept.
    void clear();
    // Claims `name` for `owner` (a place in the listing). True for the first
    // claim of the name since clear(); the caller then does the work for it.
    // Safe to call from several threads at once.
    bool claim(std::string_view name, std::uint32_t owner);
    // Who claimed `name`, or kNone.
    std::uint32_t owner(std::string_view name) const;

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const {
            return std::hash<std::string_view>{}(s);
        }
    };
    // Names are spread over a few tables, each with a lock of its own, so that
    // threads meeting different names seldom wait for each other.
    struct Shard {
        mutable std::mutex lock;
        std::unordered_map<std::string, std::uint32_t, Hash, std::equal_to<>> owners;
    };
    static constexpr std::size_t kShards = 16;
    Shard& shardOf(std::size_t hash) { return shards_[(hash >> 7) % kShards]; }
    const Shard& shardOf(std::size_t hash) const { return shards_[(hash >> 7) % kShards]; }

    std::array<Shard, kShards> shards_;
};

} // namespace korv::os::linux_proc
