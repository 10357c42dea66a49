// The resource script as the compiler understands it: what korvrc's parser
// produces and its emitter writes out as C++ tables (res/ResourceData.hpp).
#pragma once

#include "res/ResourceData.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korv::rc {

// Where a diagnostic points: the file as it was named and a 1-based line.
struct Location {
    std::string file;
    unsigned line = 0;
};

struct Diagnostic {
    Location where;
    std::string message;
    // "file:line: message", the form build tools and editors understand.
    std::string text() const;
};

// The entries of accelerator and help tables are those of the compiled
// tables; strings, menus and icons own their texts and bytes here.
using korv::res::AccelEntry;
using korv::res::HelpItem;
using korv::res::HelpSubItem;

struct StringEntry {
    unsigned id = 0;
    std::string text;  // bytes as written in the script (code page 850)
    unsigned line = 0; // where the script gives it, for the translation template
};

struct MenuEntry {
    unsigned level = 0;
    unsigned id = 0;
    unsigned style = 0;
    unsigned attribute = 0;
    std::optional<std::string> text; // none for separators
    unsigned line = 0;               // where the script gives it
};

struct MenuResource {
    unsigned id = 0;
    std::vector<MenuEntry> items;
};

struct AccelResource {
    unsigned id = 0;
    std::vector<AccelEntry> entries;
};

struct HelpTableResource {
    unsigned id = 0;
    std::vector<HelpItem> items;
};

struct HelpSubTableResource {
    unsigned id = 0;
    std::vector<HelpSubItem> items;
};

// An icon after its XPM source has been read: one palette index per pixel,
// rows from the top, and the two 1-bit masks packed most significant bit first.
struct IconResource {
    unsigned id = 0;
    unsigned width = 0;
    unsigned height = 0;
    unsigned hotX = 0;
    unsigned hotY = 0;
    std::vector<std::uint8_t> pixels;
    std::vector<std::uint8_t> andMask;
    std::vector<std::uint8_t> xorMask;
};

struct Script {
    std::vector<StringEntry> strings; // in script order
    std::vector<MenuResource> menus;
    std::vector<AccelResource> accelTables;
    std::vector<HelpTableResource> helpTables;
    std::vector<HelpSubTableResource> helpSubTables;
    std::vector<IconResource> icons;
    // Every file the script read besides itself (headers, XPM sources), for
    // the build's dependency file.
    std::vector<std::string> inputs;
};

// The 16-colour palette every icon is drawn in, in palette order.
inline constexpr std::array<std::array<std::uint8_t, 3>, korv::res::kPaletteSize> kPalette = {{
    {0, 0, 0},       // black
    {0, 0, 128},     // dark blue
    {0, 128, 0},     // dark green
    {0, 128, 128},   // dark cyan
    {128, 0, 0},     // dark red
    {128, 0, 128},   // dark magenta
    {128, 128, 0},   // brown
    {128, 128, 128}, // dark grey
    {204, 204, 204}, // light grey
    {0, 0, 255},     // blue
    {0, 255, 0},     // green
    {0, 255, 255},   // cyan
    {255, 0, 0},     // red
    {255, 0, 255},   // magenta
    {255, 255, 0},   // yellow
    {255, 255, 255}, // white
}};

} // namespace korv::rc
