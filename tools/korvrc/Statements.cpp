// The resource statements: STRINGTABLE, MENU, ACCELTABLE, HELPTABLE,
// HELPSUBTABLE and POINTER, read from the lexer's tokens.
#include "korvrc/Expression.hpp"
#include "korvrc/Lexer.hpp"
#include "korvrc/Parser.hpp"
#include "res/ResourceData.hpp"

#include <algorithm>
#include <initializer_list>
#include <map>
#include <string_view>
#include <utility>

namespace korv::rc {

// Reads the tokens of a resource script and builds a Script from them, one statement at a time.
// parseScript creates a Parser, whose run loop picks a method by keyword; the table statements
// pass tableBlock a callback that reads one entry, while POINTER fetches a file through the reader
// and gives its bytes to parseXpm. The id maps live as long as the Parser, so a duplicate is
// caught across the whole script. The first error throws a Failure, which parseScript turns into
// the result's diagnostic, so a failed parse yields no partial script.
std::string Diagnostic::text() const {
    return where.file + ":" + std::to_string(where.line) + ": " + message;
}

namespace {

// Good for one script only: run() moves script_ out when it reaches the end of the tokens.
class Parser {
public:
    Parser(std::string_view text, const std::string& fileName, const FileReader& reader)
        : reader_(reader), lexer_(text, fileName, reader, script_.inputs) {}

    Script run() {
        while (true) {
            Token t = lexer_.next();
            if (t.kind == Tok::end) {
                // A member is not moved implicitly on return; without std::move every table would
                // be copied.
                return std::move(script_);
            }
            if (t.kind != Tok::ident) {
                fail(t.where, "expected a resource statement, found " + describe(t));
            }
            if (t.text == "STRINGTABLE") {
                stringTable();
            } else if (t.text == "MENU") {
                menu();
            } else if (t.text == "ACCELTABLE") {
                accelTable();
            } else if (t.text == "HELPTABLE") {
                helpTable();
            } else if (t.text == "HELPSUBTABLE") {
                helpSubTable();
            } else if (t.text == "POINTER") {
                // The keyword token goes along because its where.file tells the reader which file
                // names the image.
                pointer(t);
            } else {
                fail(t.where, "unknown keyword '" + t.text + "'");
            }
        }
    }

private:
    // Lends the evaluator this lexer's symbols and tokens. Callers rely on the token after the
    // expression being left in place, since they go on to test for a comma or a string.
    std::int64_t expr() {
        return expression(
            lexer_.symbols(), [this] { return lexer_.next(); },
            [this]() -> const Token& { return lexer_.peek(); }, 0);
    }

    // A resource or item identifier: 16 bits, as the window system keeps them.
    unsigned id16(const char* what) {
        // Taken before expr() consumes the number, so that the message points at its start and not
        // at what follows.
        const Location where = lexer_.peek().where;
        const std::int64_t v = expr();
        if (v > kMaxId) {
            fail(where, std::string(what) + " " + std::to_string(v) + " is out of range (0 to " +
                            std::to_string(kMaxId) + ")");
        }
        return static_cast<unsigned>(v);
    }

    // Only looks: a caller that gets true still has to call next(). As the kind is tested too,
    // MENUITEM "SEPARATOR" in quotes is an ordinary item with that text.
    bool peekIdent(const char* word) {
        const Token& t = lexer_.peek();
        return t.kind == Tok::ident && t.text == word;
    }

    // The result tells the caller whether an optional field follows; any other token is left
    // unread.
    bool acceptComma() {
        if (lexer_.peek().kind == Tok::comma) {
            lexer_.next();
            return true;
        }
        return false;
    }

    void expectComma(const char* after) {
        Token t = lexer_.next();
        if (t.kind != Tok::comma) {
            fail(t.where, std::string("expected ',' after ") + after + ", found " + describe(t));
        }
    }

    std::string expectString(const char* what) {
        Token t = lexer_.next();
        if (t.kind != Tok::string) {
            fail(t.where, std::string("expected ") + what + " in quotes, found " + describe(t));
        }
        return t.text;
    }

    // Memory options of the original resource language; they mean nothing here.
    void skipLoadOptions() {
        static const char* const options[] = {"LOADONCALL", "PRELOAD", "MOVEABLE", "FIXED",
                                              "DISCARDABLE"};
        // Takes any number of options in any order and leaves the first other token alone: of
        // LOADONCALL MOVEABLE BEGIN it consumes two words and stops at BEGIN.
        while (lexer_.peek().kind == Tok::ident) {
            bool known = false;
            for (const char* o : options) {
                known = known || lexer_.peek().text == o;
            }
            if (!known) {
                return;
            }
            lexer_.next();
        }
    }

    // Returns the place of the opening token, which atEnd quotes if the block is never closed.
    Location begin(const char* statement) {
        Token t = lexer_.next();
        if (!(t.kind == Tok::lbrace || (t.kind == Tok::ident && t.text == "BEGIN"))) {
            fail(t.where,
                 std::string("expected BEGIN after ") + statement + ", found " + describe(t));
        }
        return t.where;
    }

    // True (and consumes it) when the block ends here.
    bool atEnd(const Location& begun, const char* statement) {
        const Token& t = lexer_.peek();
        if (t.kind == Tok::rbrace || (t.kind == Tok::ident && t.text == "END")) {
            lexer_.next();
            return true;
        }
        // Without this test the end token would reach the entry reader, and the message would
        // complain about an entry instead of naming the open block.
        if (t.kind == Tok::end) {
            fail(lexer_.here(), std::string("end of file inside the ") + statement + " begun at " +
                                    at(begun) + "; END is missing");
        }
        return false;
    }

    // Records the id with its place, or fails. emplace leaves an existing entry as it is, so on a
    // duplicate `found` still holds the first definition for the message.
    template <typename Seen>
    void checkUnique(Seen& seen, unsigned id, const Location& where, const std::string& what) {
        const auto [found, inserted] = seen.emplace(id, where);
        if (!inserted) {
            fail(where, "duplicate " + what + " " + std::to_string(id) + " (first defined at " +
                            at(found->second) + ")");
        }
    }

    // The id of a resource, unique among the resources of its kind.
    unsigned resourceId(const char* what, std::map<unsigned, Location>& seen) {
        // Read before id16 moves past the number; it is the place stored for a new id and the one
        // reported for a repeated id.
        const Location where = lexer_.peek().where;
        const unsigned id = id16(what);
        checkUnique(seen, id, where, what);
        return id;
    }

    // The block every table statement ends with: BEGIN (or '{'), entries up to
    // END (or '}'). With `keywords`, each entry begins with one of them, which
    // readEntry is given; without, readEntry reads the entry from its start.
    template <typename ReadEntry>
    void tableBlock(const char* statement, std::initializer_list<std::string_view> keywords,
                    ReadEntry readEntry) {
        const Location begun = begin(statement);
        while (!atEnd(begun, statement)) {
            if (keywords.size() == 0) {
                // There is no keyword to consume, so the first token of the entry stays unread for
                // the callback.
                readEntry(std::string_view());
                continue;
            }
            const Token t = lexer_.next();
            // Comparing the kind as well keeps a quoted string that spells a keyword from starting
            // an entry.
            const auto found = std::find_if(keywords.begin(), keywords.end(), [&](auto k) {
                return t.kind == Tok::ident && t.text == k;
            });
            if (found == keywords.end()) {
                std::string expected;
                // For a menu block this gives "expected MENUITEM, SUBMENU or END".
                for (const std::string_view k : keywords) {
                    expected += std::string(expected.empty() ? "" : ", ") + std::string(k);
                }
                fail(t.where, "expected " + expected + " or END, found " + describe(t));
            }
            // Passes the view from the keyword list, not the token's text, so it does not depend
            // on t.
            readEntry(*found);
        }
    }

    // All STRINGTABLE statements add to one list and share stringIds_, so an id repeated in a
    // later block is still a duplicate.
    void stringTable() {
        skipLoadOptions();
        tableBlock("STRINGTABLE", {}, [this](std::string_view) {
            const Location where = lexer_.peek().where;
            const unsigned id = id16("string id");
            // The result is ignored because the comma between id and text is optional.
            acceptComma();
            std::string text = expectString("the text of the string");
            checkUnique(stringIds_, id, where, "string id");
            script_.strings.push_back({id, std::move(text), where.line});
        });
    }

    void menu() {
        MenuResource m;
        m.id = resourceId("menu id", menuIds_);
        skipLoadOptions();
        menuBlock(m, 0);
        script_.menus.push_back(std::move(m));
    }

    // Recurses through menuEntry. Entries of all levels go into the one flat m.items, and only
    // their level shows the nesting: a submenu at level 0 is followed by its entries at level 1,
    // then by the next entry at level 0.
    void menuBlock(MenuResource& m, unsigned level) {
        // Blocks are allowed at levels 0 to kMaxMenuDepth - 1. This also bounds the recursion,
        // whatever the script nests.
        if (level >= kMaxMenuDepth) {
            fail(lexer_.peek().where, "submenus nested too deeply");
        }
        tableBlock(level == 0 ? "MENU" : "SUBMENU", {"MENUITEM", "SUBMENU"},
                   [&](std::string_view keyword) { menuEntry(m, level, keyword == "SUBMENU"); });
    }

    // One MENUITEM (a separator or an item) or SUBMENU and its block.
    void menuEntry(MenuResource& m, unsigned level, bool submenu) {
        MenuEntry e;
        e.level = level;
        if (!submenu && peekIdent("SEPARATOR")) {
            lexer_.next();
            e.id = korv::res::kSeparatorId;
            e.style = korv::res::MIS_SEPARATOR;
            e.attribute = korv::res::MIA_DISABLED;
            m.items.push_back(std::move(e));
            return;
        }
        e.line = lexer_.peek().where.line;
        e.text = expectString("the text of the menu item");
        expectComma("the menu item's text");
        e.id = id16("menu item id");
        e.style = korv::res::MIS_TEXT;
        if (acceptComma()) {
            // A written style replaces MIS_TEXT instead of adding to it. The attribute can only be
            // given after a style.
            e.style = static_cast<unsigned>(expr());
            if (acceptComma()) {
                e.attribute = static_cast<unsigned>(expr());
            }
        }
        // Added last, so that a submenu carries this bit even when the script writes a style of
        // its own.
        if (submenu) {
            e.style |= korv::res::MIS_SUBMENU;
        }
        // Must come before menuBlock, so that a submenu's entry stands ahead of its children. It
        // also empties e, which is not used again.
        m.items.push_back(std::move(e));
        if (submenu) {
            menuBlock(m, level + 1);
        }
    }

    void accelTable() {
        AccelResource a;
        a.id = resourceId("accelerator table id", accelIds_);
        skipLoadOptions();
        // Keyed by key and flags together, so one key may appear twice with different flags. An
        // entry without flags counts as AF_CHAR and clashes with one that writes AF_CHAR out.
        std::map<std::pair<unsigned, unsigned>, Location> seen;
        tableBlock("ACCELTABLE", {}, [&](std::string_view) {
            const Token& first = lexer_.peek();
            // Copied because `first` refers to the lexer's lookahead, which next() and expr() move
            // past.
            const Location entryWhere = first.where;
            AccelEntry e{};
            if (first.kind == Tok::string) {
                const std::string key = lexer_.next().text;
                // Counts bytes, so a letter stored as two UTF-8 bytes is refused.
                if (key.size() != 1) {
                    fail(entryWhere, "an accelerator key in quotes must be one character");
                }
                // The cast keeps bytes from 128 up positive where char is signed: byte 0x81
                // becomes 129.
                e.key = static_cast<unsigned char>(key[0]);
            } else {
                e.key = static_cast<unsigned>(expr());
            }
            expectComma("the accelerator key");
            e.command = id16("command id");
            e.flags = korv::res::AF_CHAR;
            if (acceptComma()) {
                e.flags = static_cast<unsigned>(expr());
            }
            const auto [found, inserted] = seen.emplace(std::make_pair(e.key, e.flags), entryWhere);
            if (!inserted) {
                fail(entryWhere,
                     "duplicate accelerator (first defined at " + at(found->second) + ")");
            }
            a.entries.push_back(e);
        });
        script_.accelTables.push_back(std::move(a));
    }

    void helpTable() {
        HelpTableResource h;
        h.id = resourceId("help table id", helpTableIds_);
        tableBlock("HELPTABLE", {"HELPITEM"}, [&](std::string_view) {
            HelpItem item{};
            item.window = id16("window id");
            expectComma("the window id");
            // Kept as a plain number and not looked up here, so the HELPSUBTABLE may come later in
            // the script.
            item.subtable = id16("help subtable id");
            expectComma("the help subtable id");
            item.extendedPanel = id16("help panel");
            h.items.push_back(item);
        });
        script_.helpTables.push_back(std::move(h));
    }

    void helpSubTable() {
        HelpSubTableResource h;
        h.id = resourceId("help subtable id", helpSubTableIds_);
        // The clause may be left out. If written, it must give the one size that fits
        // HelpSubItem's two fields.
        if (peekIdent("SUBITEMSIZE")) {
            lexer_.next();
            const Location sizeWhere = lexer_.peek().where;
            if (expr() != kHelpSubItemSize) {
                fail(sizeWhere, "only SUBITEMSIZE " + std::to_string(kHelpSubItemSize) +
                                    " (window id, help panel) is supported");
            }
        }
        // Local to the statement: a window may occur once in each subtable, and in several
        // subtables.
        std::map<unsigned, Location> windows;
        tableBlock("HELPSUBTABLE", {"HELPSUBITEM"}, [&](std::string_view) {
            HelpSubItem item{};
            const Location itemWhere = lexer_.peek().where;
            item.window = id16("window id");
            checkUnique(windows, item.window, itemWhere, "help subitem for window");
            expectComma("the window id");
            item.panel = id16("help panel");
            h.items.push_back(item);
        });
        script_.helpSubTables.push_back(std::move(h));
    }

    void pointer(const Token& keyword) {
        const unsigned id = resourceId("pointer id", iconIds_);
        skipLoadOptions();
        const Location fileWhere = lexer_.peek().where;
        const std::string file = expectString("the image file name");
        // An empty reader is reported in the same way as a file that cannot be opened.
        std::optional<FileContents> contents =
            reader_ ? reader_(file, keyword.where.file) : std::nullopt;
        if (!contents) {
            fail(fileWhere, "cannot open image file '" + file + "'");
        }
        // The name the reader found the file under, not the one written in the script, since the
        // dependency file is made from it.
        script_.inputs.push_back(contents->name);
        XpmResult xpm = parseXpm(contents->bytes, contents->name);
        // parseXpm returns its error instead of throwing. Throwing it again ends the parse like
        // any other failure, with the position still inside the image file.
        if (xpm.error) {
            throw Failure{*xpm.error};
        }
        // An XPM image carries no resource id, so the one from the statement is filled in here.
        xpm.icon->id = id;
        script_.icons.push_back(std::move(*xpm.icon));
    }

    // Held by reference, so the caller's reader must outlive the Parser.
    const FileReader& reader_;
    // Must stay declared before lexer_: members are built in declaration order, and the lexer's
    // constructor is handed script_.inputs.
    Script script_;
    Lexer lexer_;
    // One map for each kind, so a menu and an icon may share an id but two menus may not.
    std::map<unsigned, Location> stringIds_, menuIds_, accelIds_, helpTableIds_, helpSubTableIds_,
        iconIds_;
};

} // namespace

// Sets the script on success and the error on a Failure, not both. Other exceptions, such as
// running out of memory, pass through to the caller.
ParseResult parseScript(std::string_view text, const std::string& fileName,
                        const FileReader& reader) {
    ParseResult result;
    try {
        Parser parser(text, fileName, reader);
        result.script = parser.run();
    } catch (const Failure& f) {
        result.error = f.diagnostic;
    }
    return result;
}

} // namespace korv::rc
