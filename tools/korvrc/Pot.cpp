/*
 * Turns the menu texts and the string table of a parsed script into gettext template entries, in
 * two passes. The first walks menus, then strings, and gathers the lines and translator notes of
 * each distinct text. The second writes the entries in first-seen order. Gathering must end before
 * writing starts, because a later use of a text still adds to its entry.
 */
#include "korvrc/Pot.hpp"

#include "res/TextCodec.hpp"

#include <algorithm>
#include <map>
#include <vector>

namespace korv::rc {

// Bytes of multi-byte UTF-8 characters pass through the default case unchanged, since none of them
// equals an ASCII character.
std::string poStringLiteral(const std::string& utf8) {
    std::string out = "\"";
    for (const char c : utf8) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        default:
            out += c;
        }
    }
    return out + "\"";
}

namespace {

struct Entry {
    std::vector<std::string> comments; // each kind of place once
    std::vector<unsigned> lines;
};

} // namespace

std::string emitPot(const Script& script, const std::string& sourceName) {
    // In the order the script first gives each text, so that the template
    // reads like the script.
    std::vector<std::string> order;
    // Used for lookup only, as it sorts by bytes; order holds the same keys once each, so at()
    // below finds every one.
    std::map<std::string, Entry> entries;
    auto add = [&](const std::string& cp850, unsigned line, const char* comment) {
        if (cp850.empty()) {
            return;
        }
        // A menu item's accelerator hint ("E~xit\tAlt+X") is no part of
        // its text: the toolkit writes the key in the desktop's language.
        const std::string text = korv::text::cp850ToUtf8(cp850.substr(0, cp850.find('\t')));
        auto [it, inserted] = entries.try_emplace(text);
        if (inserted) {
            order.push_back(text);
        }
        // A text used both as a menu item and in the string table carries both notes, while two
        // menu items share one.
        if (std::find(it->second.comments.begin(), it->second.comments.end(), comment) ==
            it->second.comments.end()) {
            it->second.comments.emplace_back(comment);
        }
        it->second.lines.push_back(line);
    };
    for (const MenuResource& menu : script.menus) {
        for (const MenuEntry& item : menu.items) {
            if (item.text) {
                add(*item.text, item.line,
                    (item.style & korv::res::MIS_SUBMENU) != 0
                        ? "A menu of the menu bar; \"~\" marks its mnemonic, unique in the "
                          "menu bar."
                        : "A menu item; \"~\" marks its mnemonic, unique within its menu.");
            }
        }
    }
    for (const StringEntry& s : script.strings) {
        add(s.text, s.line,
            "A title, label or button; \"~\" marks a button's mnemonic, unique within its "
            "panel. The windows are fixed size: keep it short.");
    }
    std::string out;
    for (const std::string& text : order) {
        const Entry& e = entries.at(text);
        out += "#. TRANSLATORS:";
        for (const std::string& c : e.comments) {
            out += " " + c;
        }
        out += "\n#:";
        for (const unsigned line : e.lines) {
            out += " " + sourceName + ":" + std::to_string(line);
        }
        out += "\nmsgid " + poStringLiteral(text) + "\nmsgstr \"\"\n\n";
    }
    return out;
}

} // namespace korv::rc
