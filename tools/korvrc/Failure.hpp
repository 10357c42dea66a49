// How the resource compiler's readers stop at the first fault: a Failure is
// thrown where the fault is found and turned into a Diagnostic at the surface
// (parseScript, parseXpm).
#pragma once

#include "korvrc/Script.hpp"
#include "res/ResourceData.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace korv::rc {

struct Failure {
    Diagnostic diagnostic;
};

[[noreturn]] inline void fail(const Location& where, std::string message) {
    throw Failure{Diagnostic{where, std::move(message)}};
}

// "file:line", as other messages cite a place.
inline std::string at(const Location& where) {
    return where.file + ":" + std::to_string(where.line);
}

// Limits that keep hostile input from exhausting the stack or the memory.
inline constexpr unsigned kMaxIncludeDepth = 16;
inline constexpr unsigned kMaxExprDepth = 32;
inline constexpr unsigned kMaxMenuDepth = 8;
inline constexpr std::int64_t kMaxNumber = 0xFFFFFFFF;
using korv::res::kMaxIconSide; // shared with the window library
using korv::res::kMaxId;

// What the XPM reader takes: each number of the values line in at most six
// digits, one or two characters per pixel, the palette's colours and None.
inline constexpr std::size_t kMaxXpmValueDigits = 6;
inline constexpr unsigned kMaxCharsPerPixel = 2;
inline constexpr unsigned kMaxXpmColours = korv::res::kPaletteSize + 1;

// The one SUBITEMSIZE there is: a window id and a help panel.
inline constexpr std::int64_t kHelpSubItemSize = 2;

} // namespace korv::rc
