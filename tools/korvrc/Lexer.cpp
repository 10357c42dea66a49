/*
 * Turns the text of a resource script into tokens, one for each call of lex(), and words tokens
 * and characters for messages. The sources form a stack: the top one is read, and when its text
 * runs out it is popped and reading goes on in the one below, until none is left and the end token
 * comes back. Blanks, comments, directives and lines switched off by conditionals are consumed on
 * the way. A fault is thrown through fail() and ends the reading.
 */
#include "korvrc/Lexer.hpp"

#include "korvrc/Expression.hpp"
#include "res/ResourceData.hpp"

#include <iterator>
#include <utility>

namespace korv::rc {

// The blank is below 0x21 and so is shown as byte 0x20, not as an easily missed quoted space. The
// parameter is unsigned to keep c >> 4 within 0 to 15, the range of the digit table.
std::string describeChar(unsigned char c) {
    if (c >= 0x21 && c < 0x7F) {
        return std::string("'") + static_cast<char>(c) + "'";
    }
    static const char hex[] = "0123456789ABCDEF";
    return std::string("byte 0x") + hex[c >> 4] + hex[c & 15];
}

namespace {

// Every kind of token once, in the order of Tok: the one-character tokens
// with their character, which the lexer reads and messages quote; the others
// with how a message names them (identifiers and numbers by their own text).
struct TokenKind {
    Tok kind;
    char character; // 0: not a one-character token
    // Null where the token is named by its character or its own text; describe() must not use it
    // for those.
    const char* name;
};
constexpr TokenKind kTokenKinds[] = {
    {Tok::end, 0, "the end of the file"},
    {Tok::ident, 0, nullptr},
    {Tok::number, 0, nullptr},
    {Tok::string, 0, "a string"},
    {Tok::comma, ',', nullptr},
    {Tok::pipe, '|', nullptr},
    {Tok::plus, '+', nullptr},
    {Tok::minus, '-', nullptr},
    {Tok::lparen, '(', nullptr},
    {Tok::rparen, ')', nullptr},
    {Tok::lbrace, '{', nullptr},
    {Tok::rbrace, '}', nullptr},
};

// describe() uses the kind's number as an index into the table, so a row out of place would name
// the wrong token. The count is tied to rbrace as the last kind: a kind added after it needs this
// line changed too.
constexpr bool listedInOrder() {
    for (std::size_t i = 0; i < std::size(kTokenKinds); ++i) {
        if (kTokenKinds[i].kind != static_cast<Tok>(i)) {
            return false;
        }
    }
    return std::size(kTokenKinds) == static_cast<std::size_t>(Tok::rbrace) + 1;
}
static_assert(listedInOrder(), "kTokenKinds lists every Tok once, in the order of the enum");

// The one-character token that `c` is, if any.
std::optional<Tok> punctuator(char c) {
    for (const TokenKind& k : kTokenKinds) {
        // Without the test for 0, a NUL byte in the script would match the first row and pass for
        // the end of the file.
        if (k.character != 0 && k.character == c) {
            return k.kind;
        }
    }
    return std::nullopt;
}

} // namespace

std::string describe(const Token& t) {
    if (t.kind == Tok::ident) {
        return "'" + t.text + "'";
    }
    if (t.kind == Tok::number) {
        return "the number " + std::to_string(t.value);
    }
    // Identifiers and numbers have returned above. They are the only rows with neither a character
    // nor a name, so name is not null when it is used here.
    const TokenKind& k = kTokenKinds[static_cast<std::size_t>(t.kind)];
    return k.character != 0 ? std::string("'") + k.character + "'" : std::string(k.name);
}

namespace {

// The symbols of the platform's resource headers: menu styles, attributes,
// accelerator flags and system commands, with the values the window class
// library gives them.
SymbolTable builtinSymbols() {
    using namespace korv::res;
    // VK_F2 to VK_F11 are counted up from VK_F1, which relies on the codes being consecutive.
    const std::pair<const char*, unsigned> table[] = {
        {"MIS_TEXT", MIS_TEXT},
        {"MIS_BITMAP", MIS_BITMAP},
        {"MIS_SEPARATOR", MIS_SEPARATOR},
        {"MIS_SUBMENU", MIS_SUBMENU},
        {"MIS_SYSCOMMAND", MIS_SYSCOMMAND},
        {"MIS_HELP", MIS_HELP},
        {"MIS_STATIC", MIS_STATIC},
        {"MIS_BREAK", MIS_BREAK},
        {"MIA_NODISMISS", MIA_NODISMISS},
        {"MIA_FRAMED", MIA_FRAMED},
        {"MIA_CHECKED", MIA_CHECKED},
        {"MIA_DISABLED", MIA_DISABLED},
        {"MIA_HILITED", MIA_HILITED},
        {"AF_CHAR", AF_CHAR},
        {"AF_VIRTUALKEY", AF_VIRTUALKEY},
        {"AF_SCANCODE", AF_SCANCODE},
        {"AF_SHIFT", AF_SHIFT},
        {"AF_CONTROL", AF_CONTROL},
        {"AF_ALT", AF_ALT},
        {"AF_LONEKEY", AF_LONEKEY},
        {"AF_SYSCOMMAND", AF_SYSCOMMAND},
        {"AF_HELP", AF_HELP},
        {"VK_F1", VK_F1},
        {"VK_F2", VK_F1 + 1},
        {"VK_F3", VK_F1 + 2},
        {"VK_F4", VK_F1 + 3},
        {"VK_F5", VK_F1 + 4},
        {"VK_F6", VK_F1 + 5},
        {"VK_F7", VK_F1 + 6},
        {"VK_F8", VK_F1 + 7},
        {"VK_F9", VK_F1 + 8},
        {"VK_F10", VK_F1 + 9},
        {"VK_F11", VK_F1 + 10},
        {"VK_F12", VK_F12},
        {"SC_HELPKEYS", SC_HELPKEYS},
        {"SC_HELPINDEX", SC_HELPINDEX},
    };
    SymbolTable symbols;
    for (const auto& [name, value] : table) {
        symbols[name] = Symbol{value, {}};
    }
    return symbols;
}

} // namespace

Lexer::Lexer(std::string_view text, const std::string& fileName, const FileReader& reader,
             std::vector<std::string>& inputs)
    : reader_(reader), inputs_(inputs), symbols_(builtinSymbols()) {
    // The text is copied, so the caller's buffer need not outlive this constructor.
    sources_.push_back(Source{fileName, std::string(text)});
}

Token Lexer::lex() {
    while (!sources_.empty()) {
        // Fetched anew in each round, because the reference is dead once pop_back has removed the
        // source.
        Source& s = sources_.back();
        if (s.pos >= s.text.size()) {
            // Conditionals are kept with their source, so a file has to close its own. The one
            // opened last is reported.
            if (!s.conditionals.empty()) {
                fail(s.conditionals.back().where, "#ifdef or #ifndef without #endif");
            }
            // The end of a file that ends with a line break is reported on
            // its last line, not on the empty line after it.
            const bool endsWithBreak = !s.text.empty() && s.text.back() == '\n';
            lastEnd_ = {s.name, endsWithBreak && s.line > 1 ? s.line - 1 : s.line};
            sources_.pop_back();
            continue;
        }
        const char c = s.text[s.pos];
        if (c == '\n') {
            ++s.line;
            ++s.pos;
            s.atLineStart = true;
            continue;
        }
        if (isBlank(c)) {
            ++s.pos;
            continue;
        }
        if (c == '/' && s.pos + 1 < s.text.size() && s.text[s.pos + 1] == '*') {
            skipBlockComment(s);
            continue;
        }
        if (c == '/' && s.pos + 1 < s.text.size() && s.text[s.pos + 1] == '/') {
            skipToEndOfLine(s);
            continue;
        }
        // Only a token clears atLineStart, so blanks and block comments may come before the '#'.
        // After a token on the same line it reaches token(), which refuses it.
        if (c == '#' && s.atLineStart) {
            directive();
            continue;
        }
        // Must come after the test for directives, since a switched-off part can only be ended by
        // a directive. Comments are skipped earlier too, so one left open is a fault even in such
        // a part.
        if (!active()) {
            skipToEndOfLine(s);
            continue;
        }
        s.atLineStart = false;
        return token(s);
    }
    // The stack stays empty, so each further call ends here again with the same location.
    Token end;
    end.where = lastEnd_;
    return end;
}

// Stops at the line break without taking it, which leaves the line count and atLineStart to lex().
void Lexer::skipToEndOfLine(Source& s) {
    while (s.pos < s.text.size() && s.text[s.pos] != '\n') {
        ++s.pos;
    }
}

void Lexer::skipBlockComment(Source& s) {
    const Location start{s.name, s.line};
    s.pos += 2;
    while (s.pos + 1 < s.text.size()) {
        if (s.text[s.pos] == '*' && s.text[s.pos + 1] == '/') {
            s.pos += 2;
            return;
        }
        if (s.text[s.pos] == '\n') {
            ++s.line;
        }
        ++s.pos;
    }
    // Reports where the comment began, as the end of the file would say little about which one is
    // open.
    fail(start, "comment is not closed");
}

// Reads at pos, which must be inside the text and on a digit, and leaves pos behind the number and
// its suffix: "0x1FuL" gives 31 with all six characters taken.
std::int64_t Lexer::lexNumber(std::string_view text, std::size_t& pos, const Location& where) {
    int base = 10;
    if (text[pos] == '0' && pos + 1 < text.size() &&
        (text[pos + 1] == 'x' || text[pos + 1] == 'X')) {
        base = 16;
        pos += 2;
    }
    // A decimal number begins with a digit, so only "0x" can have none.
    std::uint64_t value = 0;
    const korv::text::Scan scan = korv::text::scanNumber(text, pos, value, base);
    if (scan == korv::text::Scan::noDigits) {
        fail(where, "hexadecimal number has no digits");
    }
    // The variable has 64 bits but the limit is 32, so 4294967296 scans without trouble and is
    // still refused by the second test.
    if (scan == korv::text::Scan::tooLarge || value > static_cast<std::uint64_t>(kMaxNumber)) {
        fail(where, "number is too large");
    }
    // C suffixes, so that a header shared with C++ may write 1000U or 1000L.
    while (pos < text.size() &&
           (text[pos] == 'u' || text[pos] == 'U' || text[pos] == 'l' || text[pos] == 'L')) {
        ++pos;
    }
    // Without this, "12ab" would pass as the number 12 followed by the identifier ab.
    if (pos < text.size() && isIdentChar(text[pos])) {
        fail(where, "bad character " + describeChar(static_cast<unsigned char>(text[pos])) +
                        " in a number");
    }
    return static_cast<std::int64_t>(value);
}

std::string Lexer::lexString(Source& s) {
    const Location start{s.name, s.line};
    std::string out;
    ++s.pos; // opening quote
    while (true) {
        if (s.pos >= s.text.size() || s.text[s.pos] == '\n') {
            fail(start, "missing closing quote");
        }
        const char c = s.text[s.pos++];
        if (c == '"') {
            return out;
        }
        if (c == '\0') {
            fail(start, "NUL byte in a string");
        }
        if (c != '\\') {
            out += c;
            continue;
        }
        // A backslash at the end of a line does not continue the string; it has to close on the
        // line where it began.
        if (s.pos >= s.text.size() || s.text[s.pos] == '\n') {
            fail(start, "missing closing quote");
        }
        const char e = s.text[s.pos++];
        switch (e) {
        case 't':
            out += '\t';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 'a':
            out += '\a';
            break;
        case '\\':
            out += '\\';
            break;
        case '"':
            out += '"';
            break;
        case 'x': {
            // At most two digits: "\x41B" is "AB".
            std::size_t digits = 0;
            unsigned value = 0;
            // No digit leaves value 0, which the check below refuses.
            korv::text::scanNumber(std::string_view(s.text).substr(s.pos, 2), digits, value, 16);
            // The scan ran on a view that starts at s.pos, so digits is the count of characters
            // used, 0 to 2, and not a position in the text.
            s.pos += digits;
            if (value == 0) {
                fail(start, "\\x needs one or two hexadecimal digits naming a byte other than 0");
            }
            out += static_cast<char>(value);
            break;
        }
        default:
            fail(start, "unknown escape \\" + std::string(1, e) + " in a string");
        }
    }
}

// Expects s.pos on the first character of a token: lex() has already dealt with blanks, line
// breaks and comments. That character alone decides the kind, and s.pos is left just behind the
// token.
Token Lexer::token(Source& s) {
    Token t;
    t.where = {s.name, s.line};
    const char c = s.text[s.pos];
    if (isIdentStart(c)) {
        const std::size_t start = s.pos;
        while (s.pos < s.text.size() && isIdentChar(s.text[s.pos])) {
            ++s.pos;
        }
        t.kind = Tok::ident;
        t.text = s.text.substr(start, s.pos - start);
        return t;
    }
    if (isDigit(c)) {
        t.kind = Tok::number;
        // A sign is not part of a number: "-5" yields a minus and then 5, and an expression cannot
        // begin with the minus.
        t.value = lexNumber(s.text, s.pos, t.where);
        return t;
    }
    if (c == '"') {
        t.kind = Tok::string;
        t.text = lexString(s);
        return t;
    }
    ++s.pos;
    if (const std::optional<Tok> kind = punctuator(c)) {
        t.kind = *kind;
        return t;
    }
    fail(t.where, "unexpected " + describeChar(static_cast<unsigned char>(c)));
}

} // namespace korv::rc
