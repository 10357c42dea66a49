// Resource scripts: the parser must answer with a script or one diagnostic,
// and a script it accepts must be writable as C++.
#include "korvrc/Emit.hpp"
#include "korvrc/Parser.hpp"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace korv::rc;
    // Two files the script may name, so #include and POINTER are reached.
    const FileReader reader = [](const std::string& name,
                                 const std::string&) -> std::optional<FileContents> {
        if (name == "k.h") {
            return FileContents{name, "#define ID_A 1\n#define ID_B (ID_A + 1)\n"};
        }
        if (name == "k.xpm") {
            return FileContents{
                name, "/* XPM */\n\"2 1 2 1\",\n\". c None\",\n\"k c #000000\",\n\".k\"\n"};
        }
        return std::nullopt;
    };
    const ParseResult r =
        parseScript(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz.rc", reader);
    if (r.script) {
        (void)emitCpp(*r.script, "fuzz.rc");
    } else if (!r.error) {
        __builtin_trap(); // neither a script nor a diagnostic
    }
    return 0;
}
