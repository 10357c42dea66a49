// The help file: numbered panels of paragraphs and lists, with links between
// panels. The format is described in docs/helpformat.md. Nothing here
// depends on Qt; the help window renders a panel through panelHtml.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korv::help {

// A run of text inside a paragraph or list item.
struct Span {
    enum class Kind { text, strong, link };
    Kind kind = Kind::text;
    std::string text;    // UTF-8
    unsigned target = 0; // the panel a link leads to
};
using Text = std::vector<Span>;

struct Block {
    enum class Kind { paragraph, list };
    Kind kind = Kind::paragraph;
    std::vector<Text> items; // one for a paragraph, one per item for a list
};

struct Panel {
    unsigned id = 0;
    std::string title;
    std::vector<Block> blocks;
    std::vector<std::string> indexTerms; // extra entries of the help index
    unsigned line = 0;                   // where the panel begins in its file
};

struct IndexEntry {
    std::string term;
    unsigned panel = 0;
};

struct HelpDocument {
    std::vector<Panel> panels; // in file order
    const Panel* panel(unsigned id) const;
    // Every panel title and every index term, ordered without regard to case;
    // each term once per panel, whatever its case.
    std::vector<IndexEntry> index() const;
};

struct HelpError {
    std::string file;
    unsigned line = 0; // 0 when the fault is the whole file's
    std::string message;
    // "file:line: message", or "file: message" when no line is named.
    std::string text() const;
};

struct HelpParseResult {
    std::optional<HelpDocument> document;
    std::optional<HelpError> error;
};

// Help files larger than this are refused rather than read.
inline constexpr std::size_t kMaxHelpFileBytes = 4u << 20;

// What makes a file the help of one program: the directive its header line
// begins with (".korvhelp", then the format version) and the program's name,
// for the message about a file that lacks it ("not a KORVELIN help file").
// The program says both; this reader knows no program.
struct HelpFileKind {
    std::string program;
    std::string signature;
};

// Parses a help file's bytes; fileName is used in the error only.
HelpParseResult parseHelp(std::string_view bytes, const std::string& fileName,
                          const HelpFileKind& kind);

// A panel as HTML for a rich-text viewer: the title as a heading, links as
// <a href="panel:N">. All text is escaped.
std::string panelHtml(const Panel& panel);
// The help index as HTML, each entry a link to its panel.
std::string indexHtml(const HelpDocument& document);

// The panel a "panel:N" link names, or nothing for any other address.
std::optional<unsigned> panelFromLink(std::string_view href);

} // namespace korv::help
