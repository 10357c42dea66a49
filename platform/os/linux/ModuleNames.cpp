/*
 * Appends each name to one shared string and finds it again through a hash table with linear
 * probing that stores handles, not text. An entry records offset and length because the string may
 * move as it grows. A view returned for a handle therefore lasts only until the next name is added
 * or the names are cleared.
 */
#include "os/linux/ModuleNames.hpp"

#include <algorithm>
#include <functional>

namespace korv::os::linux_proc {

void ModuleNames::clear() {
    pool_.clear();
    entries_.clear();
    // Slots left over would hold handles into the emptied entries_.
    std::fill(slots_.begin(), slots_.end(), std::uint32_t{0});
}

std::size_t ModuleNames::slotOf(std::string_view name, std::size_t hash) const {
    // slots_ is a power of two in size and never more than half full, so the
    // probe always ends at the name or at an empty slot.
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = hash & mask;
    for (;;) {
        const std::uint32_t h = slots_[i];
        if (h == 0) {
            return i;
        }
        const Entry& e = entries_[h - 1];
        if (e.hash == hash && std::string_view(pool_).substr(e.offset, e.length) == name) {
            return i;
        }
        i = (i + 1) & mask;
    }
}

void ModuleNames::rehash(std::size_t slotCount) {
    slots_.assign(slotCount, 0);
    const std::size_t mask = slotCount - 1;
    for (std::size_t k = 0; k < entries_.size(); ++k) {
        // Handles from another() stay out of the table, so a lookup keeps finding the first one.
        if (!entries_[k].found) {
            continue;
        }
        std::size_t i = entries_[k].hash & mask;
        while (slots_[i] != 0) {
            i = (i + 1) & mask;
        }
        slots_[i] = static_cast<std::uint32_t>(k + 1);
    }
}

std::uint32_t ModuleNames::find(std::string_view name) const {
    // With no slots the mask in slotOf would wrap round and the probe would read out of bounds.
    if (slots_.empty()) {
        return 0;
    }
    return slots_[slotOf(name, std::hash<std::string_view>{}(name))];
}

std::uint32_t ModuleNames::intern(std::string_view name) {
    if (slots_.empty()) {
        rehash(1024);
    }
    const std::size_t hash = std::hash<std::string_view>{}(name);
    std::size_t slot = slotOf(name, hash);
    if (slots_[slot] != 0) {
        return slots_[slot];
    }
    // With 1024 slots the 513th entry doubles the table, as 513 * 2 exceeds 1024. Entries from
    // another() count too, which only makes it grow sooner.
    if ((entries_.size() + 1) * 2 > slots_.size()) {
        rehash(slots_.size() * 2);
        // The mask has changed, so the slot found before no longer applies.
        slot = slotOf(name, hash);
    }
    entries_.push_back(Entry{pool_.size(), name.size(), hash, true});
    pool_.append(name);
    const auto handle = static_cast<std::uint32_t>(entries_.size());
    slots_[slot] = handle;
    return handle;
}

std::uint32_t ModuleNames::another(std::string_view name) {
    if (find(name) == 0) {
        return intern(name);
    }
    // The hash of 0 is never read, since no slot leads to this entry.
    entries_.push_back(Entry{pool_.size(), name.size(), 0, false});
    pool_.append(name);
    return static_cast<std::uint32_t>(entries_.size());
}

std::string_view ModuleNames::name(std::uint32_t handle) const {
    if (handle == 0 || handle > entries_.size()) {
        return {};
    }
    const Entry& e = entries_[handle - 1];
    return std::string_view(pool_).substr(e.offset, e.length);
}

} // namespace korv::os::linux_proc
