/*
 * Remembers the first owner to claim each program, in separately locked tables.
 */
#include "os/linux/ProgramClaims.hpp"

namespace korv::os::linux_proc {

void ProgramClaims::clear() {
    for (Shard& s : shards_) {
        const std::lock_guard<std::mutex> hold(s.lock);
        s.owners.clear();
    }
}

std::uint32_t ProgramClaims::claim(const ProgramKey& program, std::uint32_t owner) {
    Shard& s = shardOf(ProgramKeyHash{}(program));
    const std::lock_guard<std::mutex> hold(s.lock);
    // try_emplace keeps an existing entry: once 3 has claimed, 7 gets 3 back.
    return s.owners.try_emplace(program, owner).first->second;
}

} // namespace korv::os::linux_proc
