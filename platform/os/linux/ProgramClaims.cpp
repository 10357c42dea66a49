#include "os/linux/ProgramClaims.hpp"

namespace korv::os::linux_proc {

void ProgramClaims::clear() {
    for (Shard& s : shards_) {
        const std::lock_guard<std::mutex> hold(s.lock);
        s.owners.clear();
    }
}

bool ProgramClaims::claim(std::string_view name, std::uint32_t owner) {
    const std::size_t hash = Hash{}(name);
    Shard& s = shardOf(hash);
    const std::lock_guard<std::mutex> hold(s.lock);
    if (s.owners.find(name) != s.owners.end()) {
        return false;
    }
    s.owners.emplace(std::string(name), owner);
    return true;
}

std::uint32_t ProgramClaims::owner(std::string_view name) const {
    const Shard& s = shardOf(Hash{}(name));
    const std::lock_guard<std::mutex> hold(s.lock);
    const auto it = s.owners.find(name);
    return it == s.owners.end() ? kNone : it->second;
}

} // namespace korv::os::linux_proc
