// The names of one snapshot's modules, each given a 16-bit handle.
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
// Handles are 16-bit, as the status buffer stores them, so at most 65,535
// distinct names fit in one snapshot. Past that, intern() answers 0 for every
// new name: a process whose name got no handle is laid out with handle 0 (no
// name and no modules for it), and a library that got none is left out of its
// program's list. Names interned before the limit keep their handles.
//
// Storage is kept across clear(), so that a refresh of a system of unchanged
// size allocates nothing here.
class ModuleNames {
public:
    static constexpr std::size_t kMaxNames = 65535;

    void clear();
    // The handle of `name`, interning it when new; 0 once the table is full.
    std::uint16_t intern(std::string_view name);
    // The handle of `name`, or 0.
    std::uint16_t find(std::string_view name) const;
    // The name of `handle`; empty for 0 or a handle not handed out.
    std::string_view name(std::uint16_t handle) const;
    std::size_t size() const { return entries_.size(); }

private:
    struct Entry {
        std::size_t offset;
        std::size_t length;
        std::size_t hash;
    };
    std::size_t slotOf(std::string_view name, std::size_t hash) const;
    void rehash(std::size_t slotCount);

    std::string pool_;                 // every name, back to back
    std::vector<Entry> entries_;       // entries_[handle - 1]
    std::vector<std::uint16_t> slots_; // open addressing over handles, 0 = empty
};

} // namespace korv::os::linux_proc
