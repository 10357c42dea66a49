/*
 * Turns catalog text into entries and then into a lookup from shown text back to English. parsePo
 * walks the text line by line, filling one pending entry; trimmed strips each line and unquote
 * decodes its string. A blank line, a keyword that begins a new entry or the end of the text
 * closes the pending entry. englishOf then inverts the list.
 */
#include "PoCatalog.hpp"

namespace {

// The contents of a quoted PO string starting at `line` (which begins with
// the quote), escapes resolved.
std::string unquote(std::string_view line) {
    std::string out;
    // The last quote closes the string, so inner ones need no search: in "a\"b" it is at index 5,
    // and the loop yields a"b.
    const std::size_t end = line.rfind('"');
    if (line.empty() || line.front() != '"' || end == 0 || end == std::string_view::npos) {
        return out;
    }
    for (std::size_t i = 1; i < end; ++i) {
        char c = line[i];
        if (c == '\\' && i + 1 < end) {
            c = line[++i];
            switch (c) {
            case 'n':
                c = '\n';
                break;
            case 't':
                c = '\t';
                break;
            default:
                break; // \" \\ and any other stand for themselves
            }
        }
        out += c;
    }
    return out;
}

// Stripping '\r' lets a blank line of a CRLF file count as empty and so end its entry.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
        s.remove_suffix(1);
    }
    return s;
}

} // namespace

std::vector<PoEntry> parsePo(std::string_view text) {
    std::vector<PoEntry> out;
    PoEntry entry;
    std::string* open = nullptr; // the string that a continued line adds to
    bool any = false;
    const auto finish = [&] {
        if (any && !entry.english.empty()) {
            out.push_back(std::move(entry));
        }
        // Resets after a dropped entry too, so nothing of it leaks into the next.
        entry = PoEntry();
        open = nullptr;
        any = false;
    };
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        const std::string_view line = trimmed(text.substr(0, nl));
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
        // A comment line leaves the pending entry and its open string as they are.
        if (line.empty() || line.front() == '#') {
            if (line.empty()) {
                finish();
            }
            continue;
        }
        if (line.front() == '"') {
            if (open != nullptr) {
                *open += unquote(line);
            }
            continue;
        }
        const std::size_t space = line.find(' ');
        const std::string_view keyword = line.substr(0, space);
        // Without the check, substr would throw on a keyword that stands alone.
        const std::string_view value =
            space == std::string_view::npos ? std::string_view() : trimmed(line.substr(space));
        if (keyword == "msgctxt") {
            if (!entry.shown.empty()) {
                finish(); // a new entry without the blank line before it
            }
            entry.context = unquote(value);
            open = &entry.context;
        } else if (keyword == "msgid") {
            // A msgid with no msgstr before it stays in the same entry, which keeps the context
            // just read.
            if (!entry.shown.empty()) {
                finish();
            }
            entry.english = unquote(value);
            open = &entry.english;
        } else if (keyword == "msgid_plural") {
            open = nullptr; // the English plural is not shown where msgid is looked up
        } else if (keyword.starts_with("msgstr")) {
            entry.shown.push_back(unquote(value));
            // Taken anew after each push_back, which may move the strings.
            open = &entry.shown.back();
        } else {
            // Continued lines of an unknown keyword are dropped with it.
            open = nullptr;
            continue;
        }
        any = true;
    }
    finish();
    return out;
}

std::map<std::string, std::string> englishOf(const std::vector<PoEntry>& entries) {
    std::map<std::string, std::string> out;
    for (const PoEntry& e : entries) {
        for (const std::string& s : e.shown) {
            // Untranslated strings would otherwise all compete for the empty key.
            if (!s.empty()) {
                out.emplace(s, e.english);
            }
        }
    }
    return out;
}
