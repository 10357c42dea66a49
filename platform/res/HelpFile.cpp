/*
 * Turns the bytes of a help file into a HelpDocument, or into an error with its line, and renders
 * panels and the index as HTML. parseHelp makes a Reader, which cuts the bytes into lines, checks
 * each one and passes it on as header, directive or text. Text goes through parseInline, which
 * adds spans to the open paragraph or list item and notes link targets, checked once the last line
 * is read. Any rule broken on the way throws a Failure, so a document is handed out complete or
 * not at all. The HTML functions work on the finished document, and panelFromLink reads back the
 * hrefs they write.
 */
#include "res/HelpFile.hpp"

#include "res/Text.hpp"
#include "res/TextCodec.hpp"

#include <algorithm>
#include <map>
#include <set>

namespace korv::help {

std::string HelpError::text() const {
    if (line == 0) {
        return file + ": " + message;
    }
    return file + ":" + std::to_string(line) + ": " + message;
}

// The first match is the only one in a parsed document, as the reader refuses a second panel of
// the same number. The pointer leads into panels and must not outlive the document.
const Panel* HelpDocument::panel(unsigned id) const {
    for (const Panel& p : panels) {
        if (p.id == id) {
            return &p;
        }
    }
    return nullptr;
}

std::vector<IndexEntry> HelpDocument::index() const {
    std::vector<IndexEntry> entries;
    // A term is listed once per panel: an index line that repeats the panel's
    // title, or another index line of it, in whatever case, adds nothing. The
    // first spelling stays, the title's before its index lines'.
    std::set<std::pair<std::string, unsigned>> seen;
    auto add = [&](const std::string& term, unsigned panel) {
        if (seen.emplace(text::lowerAsciiCopy(term), panel).second) {
            entries.push_back({term, panel});
        }
    };
    for (const Panel& p : panels) {
        add(p.title, p.id);
        for (const std::string& term : p.indexTerms) {
            add(term, p.id);
        }
    }
    // A stable sort keeps terms that compare equal in the order of their panels in the file.
    std::stable_sort(entries.begin(), entries.end(), [](const IndexEntry& a, const IndexEntry& b) {
        return text::lessIgnoringCase(a.term, b.term);
    });
    return entries;
}

namespace {

// Thrown by fail and caught in parseHelp, which adds the file name that the readers do not know.
struct Failure {
    unsigned line;
    std::string message;
};

[[noreturn]] void fail(unsigned line, std::string message) {
    throw Failure{line, std::move(message)};
}

// Of the blanks only space and tab reach the readers below: checkLine refuses
// every other control character first.
using text::isBlank;
using text::trim;

// Whether the line is well-formed UTF-8 (as the codec decodes it: no
// overlong forms, no surrogates, nothing above U+10FFFF) and free of control
// characters other than tab.
void checkLine(std::string_view line, unsigned lineNo) {
    while (!line.empty()) {
        char32_t cp = 0;
        const std::size_t length = text::decodeUtf8(line, cp);
        // A length of 0 has to end the loop here: removing nothing from the line would decode the
        // same bytes for ever.
        if (length == 0) {
            fail(lineNo, "the line is not valid UTF-8");
        }
        if ((cp < 0x20 && cp != '\t') || cp == 0x7F) {
            fail(lineNo, "control character (byte " + std::to_string(static_cast<unsigned>(cp)) +
                             ") in the text");
        }
        line.remove_prefix(length);
    }
}

constexpr std::uint64_t kMaxPanel = 65535;

// A panel number, 1 to 65535, in at most five digits ("00042" is 42).
std::optional<unsigned> panelNumber(std::string_view v) {
    // Leading zeros are allowed in the value, so the length needs its own limit: "00042" is 42,
    // but "000042" is refused.
    if (v.size() > 5) {
        return std::nullopt;
    }
    const auto n = text::parseDecimal(v, kMaxPanel, text::LeadingZeros::allowed);
    if (!n || *n == 0) {
        return std::nullopt;
    }
    return static_cast<unsigned>(*n);
}

// Joins neighbouring plain pieces into one span: "a{{b" arrives as "a", "{" and "b" and leaves as
// the single span "a{b". An empty piece adds no span.
void appendText(Text& text, std::string_view s) {
    if (s.empty()) {
        return;
    }
    if (!text.empty() && text.back().kind == Span::Kind::text) {
        text.back().text += s;
    } else {
        text.push_back({Span::Kind::text, std::string(s), 0});
    }
}

// A link is kept until the whole file is read, because it may name a panel defined further down;
// the line is for the error message.
struct Link {
    unsigned target;
    unsigned line;
};

// Inline marks: {b|text} for strong text, {N|text} for a link to panel N;
// "{{" stands for "{" and "}}" for "}".
void parseInline(std::string_view line, unsigned lineNo, Text& out, std::vector<Link>& links) {
    // Each pass consumes at least one character or fails. The test for "{{" comes first, so that
    // an escaped brace is never taken for the start of a mark.
    std::size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        if (c == '{' && i + 1 < line.size() && line[i + 1] == '{') {
            appendText(out, "{");
            i += 2;
            continue;
        }
        // Outside a mark a single "}" is accepted as itself, so "}}}" gives two braces: one for
        // the pair, one for the last.
        if (c == '}') {
            appendText(out, "}");
            i += (i + 1 < line.size() && line[i + 1] == '}') ? 2 : 1;
            continue;
        }
        if (c != '{') {
            const std::size_t next = line.find_first_of("{}", i);
            const std::size_t end = next == std::string_view::npos ? line.size() : next;
            appendText(out, line.substr(i, end - i));
            i = end;
            continue;
        }
        // The first "}" ends the mark, and "}}" is no escape inside one: "{b|x}}}" is a strong "x"
        // followed by a plain "}".
        const std::size_t close = line.find('}', i);
        const std::size_t bar = line.find('|', i);
        if (close == std::string_view::npos) {
            // Most often a mark whose text was wrapped onto the next line:
            // the reader takes no mark across lines, so it names the mark.
            const std::string_view mark = bar == std::string_view::npos
                                              ? std::string_view()
                                              : line.substr(i + 1, bar - i - 1);
            if (mark == "b" || panelNumber(mark)) {
                fail(lineNo, "the mark '{" + std::string(mark) +
                                 "|' is not closed on this line: a mark must end on the line "
                                 "it begins on");
            }
            fail(lineNo, "'{' is not closed on this line (write '{{' for a brace)");
        }
        // A bar behind the closing brace belongs to later text, as in "{x} a|b", and does not make
        // this a mark.
        if (bar == std::string_view::npos || bar > close) {
            fail(lineNo, "'{' must begin {b|text} or {N|text}");
        }
        const std::string_view mark = line.substr(i + 1, bar - i - 1);
        const std::string_view body = line.substr(bar + 1, close - bar - 1);
        // This refuses "{{" as well, so the text of a mark can hold no brace of either kind.
        if (body.find('{') != std::string_view::npos) {
            fail(lineNo, "marks cannot be nested");
        }
        if (trim(body).empty()) {
            fail(lineNo, "{" + std::string(mark) + "|...} has no text");
        }
        // The body is stored with its outer blanks; trim above only tests whether anything is
        // left. The mark is not trimmed either, so "{ b|x}" is unknown.
        if (mark == "b") {
            out.push_back({Span::Kind::strong, std::string(body), 0});
        } else if (const std::optional<unsigned> target = panelNumber(mark)) {
            out.push_back({Span::Kind::link, std::string(body), *target});
            links.push_back({*target, lineNo});
        } else {
            fail(lineNo, "unknown mark '{" + std::string(mark) +
                             "|': use {b|text} or a panel number from 1 to 65535");
        }
        i = close + 1;
    }
}

// Reads one file and is then spent, since run moves the document out. headerSeen_, panel_,
// listOpen_ and paragraphOpen_ decide what the next line may be and where its text goes.
class Reader {
public:
    explicit Reader(const HelpFileKind& kind) : kind_(kind) {}

    HelpDocument run(std::string_view bytes) {
        if (bytes.size() > kMaxHelpFileBytes) {
            fail(0, "the file is larger than 4 MiB");
        }
        unsigned lineNo = 0;
        std::size_t pos = 0;
        // A newline at the end of the file starts no further line: "a\nb\n" is two lines. Without
        // it the last line ends at the end of the bytes, and pos passes the size, which ends the
        // loop.
        while (pos < bytes.size()) {
            const std::size_t eol = bytes.find('\n', pos);
            const std::size_t end = eol == std::string_view::npos ? bytes.size() : eol;
            std::string_view line = bytes.substr(pos, end - pos);
            pos = end + 1;
            ++lineNo;
            // The carriage return of a CRLF line end must go before checkLine, which would refuse
            // it as a control character. One elsewhere in the line is still refused.
            if (!line.empty() && line.back() == '\r') {
                line.remove_suffix(1);
            }
            // Comment lines are checked too, as handle drops them only afterwards.
            checkLine(line, lineNo);
            handle(line, lineNo);
        }
        // The header is still missing here only if every line was blank or a comment; any other
        // first line would have failed in header.
        if (!headerSeen_) {
            fail(0, "the file is empty; a help file begins with \"" + kind_.signature + " 1\"");
        }
        // Catches a list still open at the end of the file, where no further .panel would do so.
        closePanel();
        if (doc_.panels.empty()) {
            fail(0, "the file defines no panels");
        }
        for (const Link& l : links_) {
            if (!doc_.panel(l.target)) {
                fail(l.line, "link to panel " + std::to_string(l.target) +
                                 ", which the file does not define");
            }
        }
        return std::move(doc_);
    }

private:
    void handle(std::string_view line, unsigned lineNo) {
        // Tested on the untrimmed line, so "#" starts a comment only in the first column. A
        // comment leaves paragraphOpen_ alone: the text before and after it stays one paragraph.
        if (!line.empty() && line[0] == '#') {
            return;
        }
        const std::string_view content = trim(line);
        if (!headerSeen_) {
            if (content.empty()) {
                return;
            }
            header(content, lineNo);
            return;
        }
        // A blank line ends a paragraph but not a list, which stays open until its .end.
        if (content.empty()) {
            paragraphOpen_ = false;
            return;
        }
        // A directive must have its dot in the first column; an indented ".list" is ordinary text.
        if (line[0] == '.' && !(line.size() > 1 && line[1] == '.')) {
            directive(line, lineNo);
            return;
        }
        std::string_view textLine = content;
        if (line[0] == '.') {
            textLine = trim(line.substr(1)); // ".." at the start of a line stands for "."
        }
        text(textLine, lineNo);
    }

    void header(std::string_view content, unsigned lineNo) {
        const std::string_view tag = kind_.signature;
        // The signature must stand as a whole word, so one with more letters attached is refused.
        // An empty signature is refused outright, since it would match the start of any file.
        if (tag.empty() || content.substr(0, tag.size()) != tag ||
            (content.size() > tag.size() && !isBlank(content[tag.size()]))) {
            fail(lineNo, "not a " + kind_.program + " help file: it must begin with \"" +
                             kind_.signature + " 1\"");
        }
        const std::string_view version = trim(content.substr(tag.size()));
        // Compared as text, so "01" and "1 x" are refused like any other version.
        if (version != "1") {
            fail(lineNo, "help file format version '" + std::string(version) +
                             "' is not supported (this program reads version 1)");
        }
        headerSeen_ = true;
    }

    void directive(std::string_view line, unsigned lineNo) {
        std::size_t nameEnd = 1;
        while (nameEnd < line.size() && !isBlank(line[nameEnd])) {
            ++nameEnd;
        }
        const std::string_view name = line.substr(1, nameEnd - 1);
        const std::string_view rest = trim(line.substr(nameEnd));
        // Handled ahead of the panel_ test below, being the one directive allowed before a panel
        // exists.
        if (name == "panel") {
            panel(rest, lineNo);
            return;
        }
        if ("." + std::string(name) == kind_.signature) {
            fail(lineNo, "\"" + kind_.signature + "\" may only stand on the first line");
        }
        if (!panel_) {
            fail(lineNo, "\"." + std::string(name) + "\" before the first .panel");
        }
        if (name == "list") {
            if (!rest.empty()) {
                fail(lineNo, "\".list\" takes no text");
            }
            if (listOpen_) {
                fail(lineNo, "lists cannot be nested (the list begun at line " +
                                 std::to_string(listLine_) + " has no .end yet)");
            }
            panel_->blocks.push_back({Block::Kind::list, {}});
            listOpen_ = true;
            listLine_ = lineNo;
            // Without this, text after the list's .end would count as more of the earlier
            // paragraph, and text() would add it to the last item of the list.
            paragraphOpen_ = false;
        } else if (name == "item") {
            if (!listOpen_) {
                fail(lineNo, "\".item\" outside a list");
            }
            // An .item may stand alone on its line: the item begins empty and the text lines below
            // fill it.
            Text item;
            parseInline(rest, lineNo, item, links_);
            // While a list is open the last block is that list, because text goes into its items,
            // and a second .list or a new .panel fails.
            panel_->blocks.back().items.push_back(std::move(item));
        } else if (name == "end") {
            if (!listOpen_) {
                fail(lineNo, "\".end\" without a list to end");
            }
            if (panel_->blocks.back().items.empty()) {
                fail(lineNo,
                     "the list begun at line " + std::to_string(listLine_) + " has no items");
            }
            listOpen_ = false;
        } else if (name == "index") {
            if (rest.empty()) {
                fail(lineNo, "\".index\" needs a term");
            }
            // The term is kept as written, without reading marks in it. An .index line does not
            // close an open paragraph or list.
            panel_->indexTerms.emplace_back(rest);
        } else {
            fail(lineNo, "unknown directive \"." + std::string(name) + "\"");
        }
    }

    void panel(std::string_view rest, unsigned lineNo) {
        // Runs before the new panel's line is read, so an unended list is reported first, at the
        // line where it began.
        closePanel();
        std::size_t numberEnd = 0;
        while (numberEnd < rest.size() && !isBlank(rest[numberEnd])) {
            ++numberEnd;
        }
        const std::optional<unsigned> id = panelNumber(rest.substr(0, numberEnd));
        if (!id) {
            fail(lineNo, "\".panel\" needs a panel number from 1 to 65535, then its title");
        }
        const std::string_view title = trim(rest.substr(numberEnd));
        if (title.empty()) {
            fail(lineNo, "panel " + std::to_string(*id) + " has no title");
        }
        // Keyed by value, so "42" and "00042" are the same panel. A failed emplace leaves the
        // first line in place for the message.
        const auto [found, inserted] = panelLines_.emplace(*id, lineNo);
        if (!inserted) {
            fail(lineNo, "panel " + std::to_string(*id) + " is defined twice (first at line " +
                             std::to_string(found->second) + ")");
        }
        Panel p;
        p.id = *id;
        p.title = std::string(title);
        p.line = lineNo;
        doc_.panels.push_back(std::move(p));
        // Taken anew after each push_back, since growing the container may move the panels already
        // in it.
        panel_ = &doc_.panels.back();
    }

    void closePanel() {
        if (listOpen_) {
            fail(listLine_, "the list begun here has no .end");
        }
        paragraphOpen_ = false;
    }

    // Adds a line to the last item of an open list, or to the open paragraph, or else begins a new
    // paragraph block holding one empty Text.
    void text(std::string_view line, unsigned lineNo) {
        if (!panel_) {
            fail(lineNo, "text before the first .panel");
        }
        Text* into;
        if (listOpen_) {
            if (panel_->blocks.back().items.empty()) {
                fail(lineNo, "text in a list must follow an .item");
            }
            into = &panel_->blocks.back().items.back();
        } else if (paragraphOpen_) {
            into = &panel_->blocks.back().items.back();
        } else {
            panel_->blocks.push_back({Block::Kind::paragraph, {Text{}}});
            paragraphOpen_ = true;
            into = &panel_->blocks.back().items.back();
        }
        // Lines are joined by one space, which the trimming of each line has removed. The first
        // line of a paragraph or of an empty item gets none.
        if (!into->empty()) {
            appendText(*into, " ");
        }
        parseInline(line, lineNo, *into, links_);
    }

    // Held by reference: the kind must outlive the Reader, as parseHelp's own argument does.
    const HelpFileKind& kind_;
    HelpDocument doc_;
    Panel* panel_ = nullptr; // the panel being read; doc_.panels only grows at its end
    bool headerSeen_ = false;
    bool listOpen_ = false;
    unsigned listLine_ = 0;
    bool paragraphOpen_ = false;
    std::map<unsigned, unsigned> panelLines_;
    std::vector<Link> links_;
};

// Goes through the input once, so the "&" of an entity it writes is not escaped again: "a<b&c"
// becomes "a&lt;b&amp;c". Bytes of multi-byte UTF-8 characters match no case and pass unchanged.
std::string escapeHtml(std::string_view s) {
    std::string out;
    for (char c : s) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string textHtml(const Text& text) {
    std::string out;
    for (const Span& s : text) {
        switch (s.kind) {
        case Span::Kind::text:
            out += escapeHtml(s.text);
            break;
        case Span::Kind::strong:
            out += "<b>" + escapeHtml(s.text) + "</b>";
            break;
        case Span::Kind::link:
            // The form of this href is shared with indexHtml and panelFromLink; the three must
            // change together.
            out +=
                "<a href=\"panel:" + std::to_string(s.target) + "\">" + escapeHtml(s.text) + "</a>";
            break;
        }
    }
    return out;
}

} // namespace

HelpParseResult parseHelp(std::string_view bytes, const std::string& fileName,
                          const HelpFileKind& kind) {
    HelpParseResult result;
    try {
        // If run throws, the assignment does not happen and only the error is set. Exceptions
        // other than Failure, such as a failed allocation, go on to the caller.
        result.document = Reader(kind).run(bytes);
    } catch (const Failure& f) {
        result.error = HelpError{fileName, f.line, f.message};
    }
    return result;
}

std::string panelHtml(const Panel& panel) {
    std::string out = "<h2>" + escapeHtml(panel.title) + "</h2>\n";
    for (const Block& b : panel.blocks) {
        if (b.kind == Block::Kind::paragraph) {
            // front() relies on a paragraph block having its one Text, which the reader gives it
            // when it creates the block.
            out += "<p>" + textHtml(b.items.front()) + "</p>\n";
            continue;
        }
        out += "<ul>\n";
        for (const Text& item : b.items) {
            out += "<li>" + textHtml(item) + "</li>\n";
        }
        out += "</ul>\n";
    }
    return out;
}

std::string indexHtml(const HelpDocument& document) {
    std::string out = "<h2>Help index</h2>\n<ul>\n";
    for (const IndexEntry& e : document.index()) {
        out += "<li><a href=\"panel:" + std::to_string(e.panel) + "\">" + escapeHtml(e.term) +
               "</a></li>\n";
    }
    out += "</ul>\n";
    return out;
}

// Follows the same number rules as the file: "panel:00042" is 42, while "panel:0" and
// "panel:70000" give nothing. Whether the document has such a panel is left to
// HelpDocument::panel.
std::optional<unsigned> panelFromLink(std::string_view href) {
    const std::string_view scheme = "panel:";
    if (href.substr(0, scheme.size()) != scheme) {
        return std::nullopt;
    }
    return panelNumber(href.substr(scheme.size()));
}

} // namespace korv::help
