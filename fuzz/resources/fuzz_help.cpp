// Help files: a document whose every link leads to one of its panels, or an
// error naming a line of the input.
#include "res/HelpFile.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace korv::help;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const HelpParseResult r = parseHelp(bytes, "fuzz.hlp", {"KORVELIN", ".korvhelp"});
    if (!r.document) {
        const auto lines =
            static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n')) + 1;
        if (!r.error || r.error->line > lines) {
            __builtin_trap();
        }
        return 0;
    }
    for (const Panel& p : r.document->panels) {
        for (const Block& b : p.blocks) {
            for (const Text& t : b.items) {
                for (const Span& s : t) {
                    if (s.kind == Span::Kind::link && !r.document->panel(s.target)) {
                        __builtin_trap();
                    }
                }
            }
        }
        (void)panelHtml(p);
    }
    (void)indexHtml(*r.document);
    return 0;
}
