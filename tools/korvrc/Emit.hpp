// Writes a parsed resource script as C++ source: the constant tables of
// res/ResourceData.hpp and a static initialiser that registers them as the
// program's user resource bundle.
#pragma once

#include "korvrc/Script.hpp"

#include <string>

namespace korv::rc {

// sourceName is named in the generated file's heading comment only.
std::string emitCpp(const Script& script, const std::string& sourceName);

// A C++ string literal (with quotes) holding exactly these bytes.
std::string cppStringLiteral(const std::string& bytes);

} // namespace korv::rc
