// The names of one snapshot's modules, each given a 32-bit handle.
#pragma once

#include "res/TextCodec.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korv::os::linux_proc {

// The name escaping and UTF-8 decoding of the text codec, where the /proc
// source's callers have always found them.
using korv::text::appendEscaped;
using korv::text::decodeUtf8;

// Interns names and hands out handles 1, 2, 3, ... in order of first sight;
// handle 0 never names anything.
//
// Handles are 32-bit, as the status buffer stores them, so memory is the only
// bound on the names of one snapshot: library names, however many programs
// name, never use up room that process names need.
//
// Storage is kept across clear(), so that a refresh of a system of unchanged
// size allocates nothing here.
class ModuleNames {
public:
    void clear();
    // The handle of `name`, interning it when new.
    std::uint32_t intern(std::string_view name);
    // A new handle for `name` even where it has one already: two different
    // files shown at the same path get two module records. find and intern
    // keep answering the first handle.
    std::uint32_t another(std::string_view name);
    // The handle of `name`, or 0.
    std::uint32_t find(std::string_view name) const;
    // The name of `handle`; empty for 0 or a handle not handed out.
    std::string_view name(std::uint32_t handle) const;
    std::size_t size() const { return entries_.size(); }

private:
    struct Entry {
        std::size_t offset;
        std::size_t length;
        std::size_t hash;
        bool found; // in slots_: the first handle of its name
    };
    std::size_t slotOf(std::string_view name, std::size_t hash) const;
    void rehash(std::size_t slotCount);

    std::string pool_;                 // every name, back to back
    std::vector<Entry> entries_;       // entries_[handle - 1]
    std::vector<std::uint32_t> slots_; // open addressing over handles, 0 = empty
};

} // namespace korv::os::linux_proc
