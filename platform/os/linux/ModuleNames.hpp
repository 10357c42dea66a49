// The names of one snapshot's modules, each given a 16-bit handle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korv::os::linux_proc {

// The length of the well-formed UTF-8 sequence at the start of s (RFC 3629:
// no overlong form, no surrogate, nothing above U+10FFFF) and its code
// point; 0 when s does not start with one (or is empty).
std::size_t decodeUtf8(std::string_view s, char32_t& cp);

// Appends `raw` to `out` as a name is shown, in the window and in the
// snapshot alike, so that no name can reorder, hide or break the text around
// it, nor send a terminal a command:
// - every C0 control and DEL, and every byte that is not part of well-formed
//   UTF-8, as a backslash and three octal digits ("a\nb" becomes "a\012b",
//   a lone 0x9B "\233");
// - C1 controls (U+0080-U+009F), format characters (bidi embeddings,
//   overrides, isolates and marks, zero-width characters, the BOM, tags) and
//   the line and paragraph separators as "\u" and four hex digits (U+202E
//   becomes "\u202E"), or "\U" and eight above U+FFFF;
// - a backslash doubled, so that a name cannot fake one of these escapes.
// Everything else, printable UTF-8 included, is kept as it is.
void appendEscaped(std::string& out, std::string_view raw);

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
