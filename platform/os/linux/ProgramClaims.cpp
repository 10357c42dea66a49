#include "os/linux/ProgramClaims.hpp"

namespace korv::os::linux_proc {

void ProgramClaims::clear() {
    for (Shard& s : shards_) {
        const std::lock_guard<std::mutex> hold(s.lock);
        s.owners.clear();
    }
}

bool ProgramClaims::claim(const ProgramKey& program, std::uint32_t owner) {
    Shard& s = shardOf(ProgramKeyHash{}(program));
    const std::lock_guard<std::mutex> hold(s.lock);
    return s.owners.try_emplace(program, owner).second;
}

std::uint32_t ProgramClaims::owner(const ProgramKey& program) const {
    const Shard& s = shardOf(ProgramKeyHash{}(program));
    const std::lock_guard<std::mutex> hold(s.lock);
    const auto it = s.owners.find(program);
    return it == s.owners.end() ? kNone : it->second;
}

} // namespace korv::os::linux_proc
