// The resource script parser and the XPM reader: pure functions over bytes.
// Files are opened by the caller through a FileReader, so the parser can be
// tested and fuzzed on buffers.
#pragma once

#include "korvrc/Script.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace korv::rc {

struct FileContents {
    std::string name; // the name diagnostics and the dependency file use
    std::string bytes;
};

// Finds a file named by #include or POINTER. `from` is the name of the file
// that names it. Answers nothing when the file cannot be found or read.
using FileReader =
    std::function<std::optional<FileContents>(const std::string& name, const std::string& from)>;

struct ParseResult {
    std::optional<Script> script;    // set on success
    std::optional<Diagnostic> error; // set on failure: the first error found
};

// Parses a resource script. Stops at the first error.
ParseResult parseScript(std::string_view text, const std::string& fileName,
                        const FileReader& reader);

struct XpmResult {
    std::optional<IconResource> icon; // id left 0
    std::optional<Diagnostic> error;
};

// Reads an XPM (version 3) image whose colours are all from kPalette or
// "None" (transparent). The hot spot is taken from the values line when it
// is given there, else the centre.
XpmResult parseXpm(std::string_view text, const std::string& fileName);

} // namespace korv::rc
