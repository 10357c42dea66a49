// How the resource compiler's readers stop at the first fault: a Failure is
// thrown where the fault is found and turned into a Diagnostic at the surface
// (parseScript, parseXpm).
#pragma once

#include "korvrc/Script.hpp"
#include "res/ResourceData.hpp"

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

} // namespace korv::rc
