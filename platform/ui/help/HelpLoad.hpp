// Reading a help file from disk; the format itself is res/HelpFile.hpp.
#pragma once

#include "res/HelpFile.hpp"

#include <string>

namespace korv::help {

// Reads and parses the file at path as a help file of that kind.
HelpParseResult loadHelpFile(const std::string& path, const HelpFileKind& kind);

} // namespace korv::help
