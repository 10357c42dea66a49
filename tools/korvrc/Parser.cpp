// The resource script language: a small preprocessor (#include, #define,
// #ifdef/#ifndef/#else/#endif, #undef, #pragma once) in front of the resource
// statements STRINGTABLE, MENU, ACCELTABLE, HELPTABLE, HELPSUBTABLE and POINTER.
#include "korvrc/Parser.hpp"

#include "res/ResourceData.hpp"

#include <cstdint>
#include <map>
#include <set>
#include <utility>

namespace korv::rc {

// Gives the form "menu.rc:12: message", the same file:line shape that at() writes when a message
// refers back to an earlier place.
std::string Diagnostic::text() const {
    return where.file + ":" + std::to_string(where.line) + ": " + message;
}

namespace {

// Thrown inside the parser and turned into a Diagnostic at its surface, so
// that every rule can stop the parse where it finds the fault.
struct Failure {
    Diagnostic diagnostic;
};

// Being [[noreturn]], it can close functions that must return a value, such as the endless loop in
// lexString or the default cases of token and primary. The exception leaves through all parser
// levels at once, so callers need no error checks of their own.
[[noreturn]] void fail(const Location& where, std::string message) {
    throw Failure{Diagnostic{where, std::move(message)}};
}

// Used inside a message to name a second place, as in "duplicate menu id 5 (first defined at
// menu.rc:7)"; the message's own place comes from Diagnostic::text.
std::string at(const Location& where) {
    return where.file + ":" + std::to_string(where.line);
}

// Limits that keep hostile input from exhausting the stack or the memory.
constexpr unsigned kMaxIncludeDepth = 16;
// Counts open parentheses. primary refuses a '(' when depth is already 32, so 32 nested pairs pass
// and the 33rd fails.
constexpr unsigned kMaxExprDepth = 32;
// Counts blocks with the MENU itself as level 0, so the deepest block allowed is level 7: a menu
// with seven SUBMENU blocks nested inside one another.
constexpr unsigned kMaxMenuDepth = 8;
// Upper bound for literals and for each intermediate result of an expression. Arithmetic runs in
// 64 bits, so one more digit or one more operation on values within this bound cannot overflow
// before the check sees it.
constexpr std::int64_t kMaxNumber = 0xFFFFFFFF;
// The message in readXpm spells this limit out as 256, so the two have to change together.
constexpr unsigned kMaxIconSide = 256;

// Plain ASCII ranges, independent of the locale. Bytes from 0x80 up fail them whether char is
// signed or not, so such bytes can stand in strings and comments but not in names.
bool isIdentStart(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
bool isIdentChar(char c) {
    return isIdentStart(c) || (c >= '0' && c <= '9');
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
// The line break is left out on purpose of the callers' logic: lex must meet it to count lines and
// to allow a directive again. '\r' is included, so files with CR LF line ends read like the
// others.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}

// The value of a hexadecimal digit, -1 for any other character.
int hexDigit(char c) {
    if (isDigit(c)) {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// The range starts at 0x21, so a blank is written as a byte, not as a quoted space. 0xE9 becomes
// "byte 0xE9" from its halves 14 and 9. Callers cast to unsigned char first; a negative char would
// otherwise give indices outside the digit table.
std::string describeChar(unsigned char c) {
    if (c >= 0x21 && c < 0x7F) {
        return std::string("'") + static_cast<char>(c) + "'";
    }
    static const char hex[] = "0123456789ABCDEF";
    return std::string("byte 0x") + hex[c >> 4] + hex[c & 15];
}

enum class Tok {
    end,
    ident,
    number,
    string,
    comma,
    pipe,
    plus,
    minus,
    lparen,
    rparen,
    lbrace,
    rbrace
};

// One token by value. Only the field that fits the kind is filled: text for ident and string,
// value for number; the others keep their defaults. A default Token is the end token, which
// evaluateLine relies on.
struct Token {
    Tok kind = Tok::end;
    std::string text; // identifier name or string contents
    // Set for numbers only and within 0 to kMaxNumber. A minus sign is a token of its own, so no
    // token carries a negative value.
    std::int64_t value = 0;
    Location where;
};

// Supplies the "found ..." half of the parser's messages. Names and numbers are quoted back, while
// a string is only called "a string", which keeps long texts out of the message. The last return
// covers a kind that has no case above.
std::string describe(const Token& t) {
    switch (t.kind) {
    case Tok::end:
        return "the end of the file";
    case Tok::ident:
        return "'" + t.text + "'";
    case Tok::number:
        return "the number " + std::to_string(t.value);
    case Tok::string:
        return "a string";
    case Tok::comma:
        return "','";
    case Tok::pipe:
        return "'|'";
    case Tok::plus:
        return "'+'";
    case Tok::minus:
        return "'-'";
    case Tok::lparen:
        return "'('";
    case Tok::rparen:
        return "')'";
    case Tok::lbrace:
        return "'{'";
    case Tok::rbrace:
        return "'}'";
    }
    return "a token";
}

// A symbol without a value still counts as defined for #ifdef and #ifndef, but primary refuses it
// inside an expression.
struct Symbol {
    std::optional<std::int64_t> value; // none for "#define NAME" with no value
    Location where;                    // empty file for the built-in symbols
};

using SymbolTable = std::map<std::string, Symbol, std::less<>>;

// The symbols of the platform's resource headers: menu styles, attributes,
// accelerator flags and system commands, with the values the window class
// library gives them.
SymbolTable builtinSymbols() {
    using namespace korv::res;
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
        {"SC_HELPKEYS", SC_HELPKEYS},
        {"SC_HELPINDEX", SC_HELPINDEX},
    };
    SymbolTable symbols;
    for (const auto& [name, value] : table) {
        // The empty Location is the mark of a built-in symbol: define() tests where.file.empty()
        // to pick its message, so a symbol from a script must carry its file name.
        symbols[name] = Symbol{value, {}};
    }
    return symbols;
}

// Reads tokens from the script and the files it includes, carrying out the
// preprocessor's directives on the way.
class Lexer {
public:
    // Copies the text into the first Source, but keeps the reader and the inputs list by
    // reference, so both must outlive the lexer. The script's own name is not added to inputs;
    // only what it pulls in is.
    Lexer(std::string_view text, const std::string& fileName, const FileReader& reader,
          std::vector<std::string>& inputs)
        : reader_(reader), inputs_(inputs), symbols_(builtinSymbols()) {
        sources_.push_back(Source{fileName, std::string(text)});
    }

    // Holds one token of lookahead. Fetching it first carries out the directives that stand before
    // it, so symbols_ and sources_ can change in this call. The reference points into peeked_ and
    // ends with the next call of next(); copy what is needed later.
    const Token& peek() {
        if (!peeked_) {
            peeked_ = lex();
        }
        return *peeked_;
    }

    Token next() {
        // The copy has to be made before reset(), which destroys the token that peek() refers to.
        Token t = peek();
        peeked_.reset();
        return t;
    }

    const SymbolTable& symbols() const { return symbols_; }

    // Where the reader stands now, for errors found at the end of input.
    Location here() const {
        if (sources_.empty()) {
            return lastEnd_;
        }
        return {sources_.back().name, sources_.back().line};
    }

private:
    // One open #ifdef, #ifndef or skipped #if. Wherever one is pushed or flipped, active is false
    // if parentActive is false; that rule lets active() look at the innermost entry alone.
    struct Conditional {
        bool active;       // text under it is read
        bool parentActive; // text around it is read
        bool elseSeen;
        // Line of the opening directive, reported when #endif is missing or a second #else turns
        // up.
        Location where;
    };
    // One text being read, with its own position. The conditionals belong to the file, so an
    // #ifdef must be closed in the file that opened it. evaluateLine also builds one of these for
    // the value of a #define, outside the stack.
    struct Source {
        Source(std::string n, std::string t) : name(std::move(n)), text(std::move(t)) {}
        std::string name;
        std::string text;
        std::size_t pos = 0;
        // Counts from 1. Code that steps over a '\n' must raise it; skipToEndOfLine and
        // directiveBody stop in front of the break and leave the counting to lex.
        unsigned line = 1;
        // Cleared only when a token is read. Blanks and comments leave it set, so a directive may
        // follow them on its line, while a '#' after a token reaches token() and is refused.
        bool atLineStart = true;
        std::vector<Conditional> conditionals;
    };

    // Needs a non-empty stack. A new file starts with no conditionals and counts as active, which
    // is right because an #include is carried out only in active text.
    bool active() const {
        const auto& c = sources_.back().conditionals;
        return c.empty() || c.back().active;
    }

    // Loops until one token is found or all sources are used up. Each round takes sources_.back()
    // afresh, because a round may have pushed an included file or popped a finished one.
    Token lex() {
        while (!sources_.empty()) {
            Source& s = sources_.back();
            if (s.pos >= s.text.size()) {
                // Must be tested before the pop, since the list of open conditionals goes away
                // with the Source.
                if (!s.conditionals.empty()) {
                    fail(s.conditionals.back().where, "#ifdef or #ifndef without #endif");
                }
                // The end of a file that ends with a line break is reported on
                // its last line, not on the empty line after it.
                const bool endsWithBreak = !s.text.empty() && s.text.back() == '\n';
                lastEnd_ = {s.name, endsWithBreak && s.line > 1 ? s.line - 1 : s.line};
                // Goes back to the including file, whose position already lies behind its #include
                // line, so reading resumes there.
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
            // Comments are handled before the test for skipped text, so a directive inside a block
            // comment that starts a skipped line is not carried out.
            if (c == '/' && s.pos + 1 < s.text.size() && s.text[s.pos + 1] == '*') {
                skipBlockComment(s);
                continue;
            }
            if (c == '/' && s.pos + 1 < s.text.size() && s.text[s.pos + 1] == '/') {
                skipToEndOfLine(s);
                continue;
            }
            // Comes before the active() test, because skipped text must still be searched for the
            // #else or #endif that ends it.
            if (c == '#' && s.atLineStart) {
                // An #include pushes onto sources_, which may move its elements and leave s
                // dangling. Nothing after this call may touch s; the loop fetches the reference
                // again.
                directive();
                continue;
            }
            // The rest of the line is dropped without being split into tokens, so skipped text may
            // hold characters, quotes or numbers that would be errors elsewhere.
            if (!active()) {
                skipToEndOfLine(s);
                continue;
            }
            s.atLineStart = false;
            return token(s);
        }
        // Reached again on each further call once the stack is empty, so reading past the end
        // keeps giving the end token. The script itself is popped last, so lastEnd_ is its end,
        // not that of an included file.
        Token end;
        end.where = lastEnd_;
        return end;
    }

    static void skipToEndOfLine(Source& s) {
        while (s.pos < s.text.size() && s.text[s.pos] != '\n') {
            ++s.pos;
        }
    }

    static void skipBlockComment(Source& s) {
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
        // Reported where the comment opens; the place where the text ran out would say little.
        fail(start, "comment is not closed");
    }

    // Expects a digit at pos and leaves pos behind the number and its suffix. A leading zero does
    // not mean octal: "010" is 10. Only "0x" or "0X" changes the base.
    static std::int64_t lexNumber(std::string_view text, std::size_t& pos, const Location& where) {
        std::int64_t value = 0;
        unsigned base = 10;
        if (text[pos] == '0' && pos + 1 < text.size() &&
            (text[pos + 1] == 'x' || text[pos + 1] == 'X')) {
            base = 16;
            pos += 2;
        }
        const std::size_t first = pos;
        for (; pos < text.size(); ++pos) {
            const int digit = hexDigit(text[pos]);
            // hexDigit serves both bases. In "12AB" the 'A' has the value 10, which is not below
            // base 10, so the digits end after 12 and the check for a following name character
            // reports 'A'.
            if (digit < 0 || static_cast<unsigned>(digit) >= base) {
                break;
            }
            value = value * base + digit;
            // Tested after each digit, so value stays small however many digits follow.
            if (value > kMaxNumber) {
                fail(where, "number is too large");
            }
        }
        // Can only happen after "0x", because a decimal number is entered with its first digit
        // present.
        if (pos == first) {
            fail(where, "hexadecimal number has no digits");
        }
        // C suffixes, so that a header shared with C++ may write 1000U or 1000L.
        while (pos < text.size() &&
               (text[pos] == 'u' || text[pos] == 'U' || text[pos] == 'l' || text[pos] == 'L')) {
            ++pos;
        }
        if (pos < text.size() && isIdentChar(text[pos])) {
            fail(where, "bad character " + describeChar(static_cast<unsigned char>(text[pos])) +
                            " in a number");
        }
        return value;
    }

    // Turns a quoted string into its bytes, starting at the opening quote. Bytes that are not part
    // of an escape are copied unchanged, with no conversion of character set. Errors name the line
    // of the opening quote, and a string cannot run over a line break.
    static std::string lexString(Source& s) {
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
            // Together with the zero check under \x below, this guarantees that the text of a
            // string token holds no NUL.
            if (c == '\0') {
                fail(start, "NUL byte in a string");
            }
            if (c != '\\') {
                out += c;
                continue;
            }
            // A backslash at the end of a line does not continue the string; it is reported like
            // any other unclosed one.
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
            // Takes two digits at most, unlike C, where the escape runs on as long as digits
            // follow. "\x41B" is therefore 'A' followed by 'B', and "\x4G" is byte 4 followed by
            // 'G'.
            case 'x': {
                int value = 0;
                int digits = 0;
                while (digits < 2 && s.pos < s.text.size()) {
                    const int d = hexDigit(s.text[s.pos]);
                    if (d < 0) {
                        break;
                    }
                    value = value * 16 + d;
                    ++digits;
                    ++s.pos;
                }
                if (digits == 0 || value == 0) {
                    fail(start,
                         "\\x needs one or two hexadecimal digits naming a byte other than 0");
                }
                out += static_cast<char>(value);
                break;
            }
            default:
                fail(start, "unknown escape \\" + std::string(1, e) + " in a string");
            }
        }
    }

    // Reads one token at s.pos, which must lie inside the text and past blanks and comments. Each
    // path that returns moves pos on by at least one character, so the loops in lex and
    // evaluateLine make progress. The Source is a parameter because evaluateLine passes one that
    // is not on the stack.
    Token token(Source& s) {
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
            t.value = lexNumber(s.text, s.pos, t.where);
            return t;
        }
        if (c == '"') {
            t.kind = Tok::string;
            t.text = lexString(s);
            return t;
        }
        // What remains are tokens of one character, so the position can move on before the kind is
        // known; c still holds the character for the message.
        ++s.pos;
        switch (c) {
        case ',':
            t.kind = Tok::comma;
            return t;
        case '|':
            t.kind = Tok::pipe;
            return t;
        case '+':
            t.kind = Tok::plus;
            return t;
        case '-':
            t.kind = Tok::minus;
            return t;
        case '(':
            t.kind = Tok::lparen;
            return t;
        case ')':
            t.kind = Tok::rparen;
            return t;
        case '{':
            t.kind = Tok::lbrace;
            return t;
        case '}':
            t.kind = Tok::rbrace;
            return t;
        default:
            fail(t.where, "unexpected " + describeChar(static_cast<unsigned char>(c)));
        }
    }

    // The rest of a directive line, comments removed.
    std::string directiveBody(Source& s) {
        std::string body;
        const Location where{s.name, s.line};
        // Ends in front of the line break, which lex then counts. There is no continuation with a
        // backslash: a directive is one line.
        while (s.pos < s.text.size() && s.text[s.pos] != '\n') {
            if (s.text.compare(s.pos, 2, "//") == 0) {
                skipToEndOfLine(s);
                break;
            }
            if (s.text.compare(s.pos, 2, "/*") == 0) {
                const std::size_t close = s.text.find("*/", s.pos + 2);
                const std::size_t eol = s.text.find('\n', s.pos);
                // A comment that went on past the line would hide a break that nobody counted, so
                // it is refused, also when it is closed further down.
                if (close == std::string::npos || (eol != std::string::npos && close > eol)) {
                    fail(where, "a comment in a directive must end on the same line");
                }
                s.pos = close + 2;
                body += ' ';
                continue;
            }
            body += s.text[s.pos++];
        }
        return body;
    }

    // Returns a part of the same characters without copying, so the result is valid only as long
    // as the string behind v.
    static std::string_view trim(std::string_view v) {
        while (!v.empty() && isBlank(v.front())) {
            v.remove_prefix(1);
        }
        while (!v.empty() && isBlank(v.back())) {
            v.remove_suffix(1);
        }
        return v;
    }

    // Cuts a name off the front of v: "ABC 5" returns "ABC" and leaves " 5". If v does not start
    // with a letter or underscore, the result is empty and v stays as it was, which callers report
    // as a missing name.
    static std::string_view takeIdent(std::string_view& v) {
        std::size_t n = 0;
        if (!v.empty() && isIdentStart(v[0])) {
            while (n < v.size() && isIdentChar(v[n])) {
                ++n;
            }
        }
        std::string_view ident = v.substr(0, n);
        v.remove_prefix(n);
        return ident;
    }

    // Runs one directive with the position on its '#'. Conditionals come first and are followed in
    // skipped text too, so that each #endif meets its own opening; the remaining directives count
    // only in active text.
    void directive() {
        Source& s = sources_.back();
        const Location where{s.name, s.line};
        ++s.pos; // '#'
        // Kept in a local string because body is a view into it. It is a copy of the line, not a
        // view into the Source, so it stays valid when include() pushes onto sources_.
        const std::string bodyText = directiveBody(s);
        std::string_view body = trim(bodyText);
        const std::string name(takeIdent(body));
        body = trim(body);

        auto& conds = s.conditionals;
        if (name == "ifdef" || name == "ifndef") {
            const std::string symbol(takeIdent(body));
            if (symbol.empty() || !trim(body).empty()) {
                fail(where, "#" + name + " needs one symbol name");
            }
            const bool defined = symbols_.count(symbol) != 0;
            // Has to be read before the push, after which active() would answer for the new entry.
            // In skipped text parent is false, which holds the new entry inactive in both of its
            // halves.
            const bool parent = active();
            conds.push_back(
                {parent && (name == "ifdef" ? defined : !defined), parent, false, where});
            return;
        }
        if (name == "if" || name == "elif") {
            // In skipped text an #if is only recorded so that its #endif has something to close.
            // With parentActive false, its #else cannot switch reading on either. #elif is refused
            // even there.
            if (!active() && name == "if") {
                conds.push_back({false, false, false, where});
                return;
            }
            fail(where, "#" + name + " is not supported; use #ifdef or #ifndef");
        }
        if (name == "else") {
            if (conds.empty()) {
                fail(where, "#else without #ifdef or #ifndef");
            }
            if (conds.back().elseSeen) {
                fail(where, "second #else for the #ifdef at line " +
                                std::to_string(conds.back().where.line));
            }
            conds.back().elseSeen = true;
            // Turns reading on only if the first half was off and the surrounding text is read.
            // Inside a skipped block parentActive is false, so the second half stays off as well.
            conds.back().active = conds.back().parentActive && !conds.back().active;
            return;
        }
        if (name == "endif") {
            if (conds.empty()) {
                fail(where, "#endif without #ifdef or #ifndef");
            }
            conds.pop_back();
            return;
        }
        if (!active()) {
            return; // other directives in text that is skipped are not carried out
        }
        if (name == "include") {
            include(body, where);
            return;
        }
        if (name == "define") {
            define(body, where);
            return;
        }
        if (name == "undef") {
            const std::string symbol(takeIdent(body));
            if (symbol.empty() || !trim(body).empty()) {
                fail(where, "#undef needs one symbol name");
            }
            // Built-in symbols can be removed too, after which the script may define the name with
            // another value. Removing an unknown name does nothing.
            symbols_.erase(symbol);
            return;
        }
        if (name == "pragma") {
            if (trim(body) == "once") {
                // Stores the name under which the file was opened; include() compares it with the
                // name the reader reports, so the two must be spelled the same to match.
                once_.insert(s.name);
            }
            return; // other pragmas are meant for other tools
        }
        if (name == "error") {
            fail(where, "#error " + std::string(body));
        }
        if (name.empty()) {
            fail(where, "'#' must be followed by a directive name");
        }
        fail(where, "unknown directive #" + name);
    }

    void include(std::string_view body, const Location& where) {
        // The length test comes first, so that a single '"' cannot count as both the opening and
        // the closing quote. Quotes and angle brackets mean the same here.
        if (body.size() < 2 || !((body.front() == '"' && body.back() == '"') ||
                                 (body.front() == '<' && body.back() == '>'))) {
            fail(where, "#include needs a file name in quotes or angle brackets");
        }
        const std::string file(body.substr(1, body.size() - 2));
        if (file.empty()) {
            fail(where, "#include names no file");
        }
        // The script itself takes one place on the stack. With 17 sources open, the script and 16
        // nested includes, a further #include fails; this also ends a file that includes itself
        // without end.
        if (sources_.size() > kMaxIncludeDepth) {
            fail(where, "#include nested too deeply");
        }
        // The including file's name goes along so that the reader can take it into account.
        // Without a reader, any #include ends in the error below.
        std::optional<FileContents> contents = reader_ ? reader_(file, where.file) : std::nullopt;
        if (!contents) {
            fail(where, "cannot open include file '" + file + "'");
        }
        // Can be tested only after reading, since the name to compare is the one the reader
        // returns. The file is then neither read again nor listed again in inputs_.
        if (once_.count(contents->name) != 0) {
            return;
        }
        inputs_.push_back(contents->name);
        // May move the elements of sources_, so references into the stack that directive() holds
        // are no longer valid; it returns straight after this call. The next token comes from the
        // new file.
        sources_.push_back(Source{contents->name, std::move(contents->bytes)});
    }

    void define(std::string_view body, const Location& where) {
        const std::string symbol(takeIdent(body));
        if (symbol.empty()) {
            fail(where, "#define needs a symbol name");
        }
        // Tested before trimming, as only a parenthesis directly after the name means arguments:
        // "#define A(x)" is refused, while "#define A (1)" is a value.
        if (!body.empty() && body.front() == '(') {
            fail(where, "macros with arguments are not supported");
        }
        Symbol value{std::nullopt, where};
        body = trim(body);
        if (!body.empty()) {
            // The value is worked out now, not when the symbol is used. After "#define B 2" and
            // "#define A B + 1", A stays 3 even if B is undefined later.
            value.value = evaluateLine(body, where);
        }
        const auto found = symbols_.find(symbol);
        if (found != symbols_.end()) {
            // Repeating a definition with an equal result is accepted, so "#define X 16" and
            // "#define X 0x10" go together, as do two definitions without a value. The first
            // location is kept.
            if (found->second.value == value.value) {
                return;
            }
            if (found->second.where.file.empty()) {
                fail(where, symbol + " is a built-in symbol and cannot be redefined");
            }
            fail(where, symbol + " redefined (first defined at " + at(found->second.where) + ")");
        }
        symbols_[symbol] = value;
    }

    // A #define value: one expression on the rest of the line.
    std::int64_t evaluateLine(std::string_view body, const Location& where);

    // Belongs to the caller of parseScript, as does its lifetime.
    const FileReader& reader_;
    std::vector<std::string>& inputs_;
    SymbolTable symbols_;
    // Stack of open files: the last is being read, those below wait at the line after their
    // #include.
    std::vector<Source> sources_;
    std::set<std::string> once_;
    std::optional<Token> peeked_;
    // End of the source popped last, used for positions once the stack is empty.
    Location lastEnd_;
};

// Expressions: numbers and symbols joined by '|', '+' and '-', with
// parentheses. Reads from any source of tokens.
template <typename Next, typename Peek>
std::int64_t expression(const SymbolTable& symbols, Next next, Peek peek, unsigned depth);

// Reads one operand. Symbols are looked up as soon as their token is taken, before any lookahead,
// so a directive on the following line cannot affect the operand before it.
template <typename Next, typename Peek>
std::int64_t primary(const SymbolTable& symbols, Next next, Peek peek, unsigned depth) {
    Token t = next();
    switch (t.kind) {
    case Tok::number:
        return t.value;
    case Tok::ident: {
        const auto found = symbols.find(t.text);
        if (found == symbols.end()) {
            fail(t.where, "unknown symbol '" + t.text + "'");
        }
        if (!found->second.value) {
            fail(t.where, "symbol '" + t.text + "' has no value");
        }
        return *found->second.value;
    }
    case Tok::lparen: {
        if (depth >= kMaxExprDepth) {
            fail(t.where, "expression nested too deeply");
        }
        // Only parentheses raise the depth; a long chain of operators is handled by the loop in
        // expression and costs no stack.
        const std::int64_t v = expression(symbols, next, peek, depth + 1);
        Token close = next();
        if (close.kind != Tok::rparen) {
            fail(close.where, "expected ')', found " + describe(close));
        }
        return v;
    }
    default:
        fail(t.where, "expected a number or a symbol, found " + describe(t));
    }
}

// Works strictly from left to right, with equal rank for the three operators: "1 | 1 + 1" is (1 |
// 1) + 1 = 2, where C would give 3. It stops at the first token that is no operator and leaves it
// in the lookahead for the caller.
template <typename Next, typename Peek>
std::int64_t expression(const SymbolTable& symbols, Next next, Peek peek, unsigned depth) {
    std::int64_t v = primary(symbols, next, peek, depth);
    while (true) {
        const Token& op = peek();
        if (op.kind != Tok::pipe && op.kind != Tok::plus && op.kind != Tok::minus) {
            return v;
        }
        // op refers to the lookahead slot, which next() empties, so the operator is copied here
        // for the tests and the message after the right operand is read.
        const Token taken = next();
        const std::int64_t rhs = primary(symbols, next, peek, depth);
        if (taken.kind == Tok::pipe) {
            v |= rhs;
        } else if (taken.kind == Tok::plus) {
            v += rhs;
        } else {
            v -= rhs;
        }
        // Applied after each step, so "1 - 2 + 5" fails at the minus although the end result would
        // fit. It also gives callers a value that is not negative and fits 32 bits.
        if (v < 0 || v > kMaxNumber) {
            fail(taken.where, "value of the expression is out of range");
        }
    }
}

// Splits the whole value into tokens first and then runs the common expression code over that
// list. It cannot go through peek() and next(): a #define is carried out while lex is still
// looking for the next token, and those would read on in the file.
std::int64_t Lexer::evaluateLine(std::string_view body, const Location& where) {
    Source line{where.file, std::string(body)};
    line.line = where.line;
    std::vector<Token> tokens;
    while (true) {
        while (line.pos < line.text.size() && isBlank(line.text[line.pos])) {
            ++line.pos;
        }
        if (line.pos >= line.text.size()) {
            break;
        }
        if (line.text[line.pos] == '"') {
            fail(where, "a #define value must be a number");
        }
        tokens.push_back(token(line));
    }
    // Stands for the end of the list and carries the directive's place, so "#define A 1 +" is
    // reported on its own line.
    Token endToken;
    endToken.where = where;
    std::size_t i = 0;
    auto peekTok = [&]() -> const Token& { return i < tokens.size() ? tokens[i] : endToken; };
    auto nextTok = [&]() -> Token { return i < tokens.size() ? tokens[i++] : endToken; };
    const std::int64_t v = expression(symbols_, nextTok, peekTok, 0);
    // The expression ends before the first token it cannot use; here that is an error, as with the
    // second number in "#define A 1 2".
    if (i != tokens.size()) {
        fail(where, "unexpected " + describe(tokens[i]) + " after the value of #define");
    }
    return v;
}

// Parses one script into script_. run() reads a keyword and hands over to the method for that
// statement, which consumes all of it; the maps of identifiers below span the whole script. An
// object serves for one run, since the result is moved out.
class Parser {
public:
    Parser(std::string_view text, const std::string& fileName, const FileReader& reader)
        : reader_(reader), lexer_(text, fileName, reader, script_.inputs) {}

    Script run() {
        while (true) {
            Token t = lexer_.next();
            if (t.kind == Tok::end) {
                return std::move(script_);
            }
            // Between statements only a keyword can stand, so a stray number or brace is reported
            // here, not inside a statement.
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
                // The keyword is passed on because its file is the one the image name is looked up
                // from.
                pointer(t);
            } else {
                fail(t.where, "unknown keyword '" + t.text + "'");
            }
        }
    }

private:
    // Feeds the shared expression code from the lexer. In "100 + 1, 5" it takes 101 and leaves the
    // comma as the next token.
    std::int64_t expr() {
        return expression(
            lexer_.symbols(), [this] { return lexer_.next(); },
            [this]() -> const Token& { return lexer_.peek(); }, 0);
    }

    // A resource or item identifier: 16 bits, as the window system keeps them.
    unsigned id16(const char* what) {
        // Taken before the expression is read, so the message points at its first token. Only the
        // upper limit needs a test, as expression values are not negative.
        const Location where = lexer_.peek().where;
        const std::int64_t v = expr();
        if (v > 0xFFFF) {
            fail(where,
                 std::string(what) + " " + std::to_string(v) + " is out of range (0 to 65535)");
        }
        return static_cast<unsigned>(v);
    }

    // Keywords are ordinary identifiers to the lexer and are compared with their case. The token
    // stays in place; the caller takes it with next().
    bool peekIdent(const char* word) {
        const Token& t = lexer_.peek();
        return t.kind == Tok::ident && t.text == word;
    }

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
        // Takes any number of options in any order and stops in front of the first other word,
        // usually BEGIN, which stays in the lookahead for begin().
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

    // Returns the place of the opening so that atEnd() can name it if the block is not closed.
    // Braces and BEGIN/END are equal in rank, and the closing mark need not be of the same kind as
    // the opening one.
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
        // The end token comes only when all sources are used up, so a block may continue across an
        // included file. Without this test the loops over a block would report a less helpful
        // error about the next entry.
        if (t.kind == Tok::end) {
            fail(lexer_.here(), std::string("end of file inside the ") + statement + " begun at " +
                                    at(begun) + "; END is missing");
        }
        return false;
    }

    template <typename Seen>
    void checkUnique(Seen& seen, unsigned id, const Location& where, const std::string& what) {
        // emplace leaves an existing entry alone, so on a duplicate found still holds the first
        // definition, which the message names.
        const auto [found, inserted] = seen.emplace(id, where);
        if (!inserted) {
            fail(where, "duplicate " + what + " " + std::to_string(id) + " (first defined at " +
                            at(found->second) + ")");
        }
    }

    // Several STRINGTABLE statements may stand in a script; they add to one list and share
    // stringIds_, so an id must be unique across all of them.
    void stringTable() {
        skipLoadOptions();
        const Location begun = begin("STRINGTABLE");
        while (!atEnd(begun, "STRINGTABLE")) {
            const Location where = lexer_.peek().where;
            const unsigned id = id16("string id");
            // The comma between the id and the text may be left out, so the result is ignored.
            acceptComma();
            std::string text = expectString("the text of the string");
            checkUnique(stringIds_, id, where, "string id");
            script_.strings.push_back({id, std::move(text)});
        }
    }

    void menu() {
        const Location where = lexer_.peek().where;
        MenuResource m;
        m.id = id16("menu id");
        checkUnique(menuIds_, m.id, where, "menu id");
        skipLoadOptions();
        menuBlock(m, 0);
        script_.menus.push_back(std::move(m));
    }

    // Builds the menu as one flat list in which nesting is shown by level. Item A, submenu B
    // holding C, then item D give A 0, B 0, C 1, D 0: the children follow directly after their
    // submenu's entry, and that order has to be kept.
    void menuBlock(MenuResource& m, unsigned level) {
        if (level >= kMaxMenuDepth) {
            fail(lexer_.peek().where, "submenus nested too deeply");
        }
        const Location begun = begin(level == 0 ? "MENU" : "SUBMENU");
        while (!atEnd(begun, level == 0 ? "MENU" : "SUBMENU")) {
            Token t = lexer_.next();
            const bool submenu = t.kind == Tok::ident && t.text == "SUBMENU";
            if (!submenu && !(t.kind == Tok::ident && t.text == "MENUITEM")) {
                fail(t.where, "expected MENUITEM, SUBMENU or END, found " + describe(t));
            }
            MenuEntry e;
            e.level = level;
            // A separator has no text, id or style in the script, so fixed values are filled in
            // and the loop goes on before a text is expected.
            if (!submenu && peekIdent("SEPARATOR")) {
                lexer_.next();
                e.id = 0xFFFF;
                e.style = korv::res::MIS_SEPARATOR;
                e.attribute = korv::res::MIA_DISABLED;
                m.items.push_back(std::move(e));
                continue;
            }
            e.text = expectString("the text of the menu item");
            expectComma("the menu item's text");
            e.id = id16("menu item id");
            e.style = korv::res::MIS_TEXT;
            // A style given in the script replaces MIS_TEXT instead of adding to it. The attribute
            // can be given only after a style and otherwise keeps the default of MenuEntry.
            if (acceptComma()) {
                e.style = static_cast<unsigned>(expr());
                if (acceptComma()) {
                    e.attribute = static_cast<unsigned>(expr());
                }
            }
            if (submenu) {
                // Added in any case, so the script need not write the submenu style, even when it
                // gives a style of its own.
                e.style |= korv::res::MIS_SUBMENU;
            }
            m.items.push_back(std::move(e));
            // Follows the push, so the submenu's entry precedes its children; e has been moved
            // from and is not used again.
            if (submenu) {
                menuBlock(m, level + 1);
            }
        }
    }

    void accelTable() {
        const Location where = lexer_.peek().where;
        AccelResource a;
        a.id = id16("accelerator table id");
        checkUnique(accelIds_, a.id, where, "accelerator table id");
        skipLoadOptions();
        const Location begun = begin("ACCELTABLE");
        // Local, so keys have to be unique within one table only. Key and flags count together:
        // the same key may appear again with other flags.
        std::map<std::pair<unsigned, unsigned>, Location> seen;
        while (!atEnd(begun, "ACCELTABLE")) {
            const Token& first = lexer_.peek();
            // Copied now, since first refers to the lookahead and is replaced as soon as the key
            // is read.
            const Location entryWhere = first.where;
            AccelEntry e;
            if (first.kind == Tok::string) {
                const std::string key = lexer_.next().text;
                if (key.size() != 1) {
                    fail(entryWhere, "an accelerator key in quotes must be one character");
                }
                // Goes through unsigned char, so that a byte such as 0xE4 gives 228 and not a huge
                // number from a negative char.
                e.key = static_cast<unsigned char>(key[0]);
            } else {
                e.key = static_cast<unsigned>(expr());
            }
            expectComma("the accelerator key");
            e.command = id16("command id");
            // Applies to numeric keys as well. Flags in the script replace it entirely, so "a"
            // without flags and "a" with AF_CHAR are duplicates.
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
        }
        script_.accelTables.push_back(std::move(a));
    }

    // Window ids may repeat here, unlike in a HELPSUBTABLE, and a subtable id is taken as written
    // without looking for a HELPSUBTABLE of that id.
    void helpTable() {
        const Location where = lexer_.peek().where;
        HelpTableResource h;
        h.id = id16("help table id");
        checkUnique(helpTableIds_, h.id, where, "help table id");
        const Location begun = begin("HELPTABLE");
        while (!atEnd(begun, "HELPTABLE")) {
            Token t = lexer_.next();
            if (!(t.kind == Tok::ident && t.text == "HELPITEM")) {
                fail(t.where, "expected HELPITEM or END, found " + describe(t));
            }
            HelpItem item;
            item.window = id16("window id");
            expectComma("the window id");
            item.subtable = id16("help subtable id");
            expectComma("the help subtable id");
            item.extendedPanel = id16("help panel");
            h.items.push_back(item);
        }
        script_.helpTables.push_back(std::move(h));
    }

    void helpSubTable() {
        const Location where = lexer_.peek().where;
        HelpSubTableResource h;
        h.id = id16("help subtable id");
        checkUnique(helpSubTableIds_, h.id, where, "help subtable id");
        if (peekIdent("SUBITEMSIZE")) {
            lexer_.next();
            const Location sizeWhere = lexer_.peek().where;
            // The size may be any expression but must come to 2, matching the two fields that a
            // HELPSUBITEM holds here.
            if (expr() != 2) {
                fail(sizeWhere, "only SUBITEMSIZE 2 (window id, help panel) is supported");
            }
        }
        const Location begun = begin("HELPSUBTABLE");
        // Local to this statement, so the same window may appear in another subtable.
        std::map<unsigned, Location> windows;
        while (!atEnd(begun, "HELPSUBTABLE")) {
            Token t = lexer_.next();
            if (!(t.kind == Tok::ident && t.text == "HELPSUBITEM")) {
                fail(t.where, "expected HELPSUBITEM or END, found " + describe(t));
            }
            HelpSubItem item;
            const Location itemWhere = lexer_.peek().where;
            item.window = id16("window id");
            checkUnique(windows, item.window, itemWhere, "help subitem for window");
            expectComma("the window id");
            item.panel = id16("help panel");
            h.items.push_back(item);
        }
        script_.helpSubTables.push_back(std::move(h));
    }

    // Takes an id and a file name without a BEGIN block, then loads the image at once, so a fault
    // in the image stops the script's parse too.
    void pointer(const Token& keyword) {
        const Location where = lexer_.peek().where;
        const unsigned id = id16("pointer id");
        checkUnique(iconIds_, id, where, "pointer id");
        skipLoadOptions();
        const Location fileWhere = lexer_.peek().where;
        const std::string file = expectString("the image file name");
        std::optional<FileContents> contents =
            reader_ ? reader_(file, keyword.where.file) : std::nullopt;
        if (!contents) {
            fail(fileWhere, "cannot open image file '" + file + "'");
        }
        script_.inputs.push_back(contents->name);
        XpmResult xpm = parseXpm(contents->bytes, contents->name);
        // parseXpm returns its error instead of throwing. It is thrown again unchanged, so the
        // message names the line in the image file, not the POINTER statement.
        if (xpm.error) {
            throw Failure{*xpm.error};
        }
        // readXpm knows nothing of resource ids, so the id is set here before the icon joins the
        // script.
        xpm.icon->id = id;
        script_.icons.push_back(std::move(*xpm.icon));
    }

    const FileReader& reader_;
    // Must stay declared before lexer_: members are built in this order, and the lexer is given a
    // reference to script_.inputs.
    Script script_;
    Lexer lexer_;
    // One map for each kind of resource, so a menu and a string table entry may share a number.
    std::map<unsigned, Location> stringIds_, menuIds_, accelIds_, helpTableIds_, helpSubTableIds_,
        iconIds_;
};

// ---- XPM ------------------------------------------------------------------

struct XpmString {
    std::string text;
    unsigned line;
};

// Treats the image as C source and collects what stands in quotes, skipping block comments;
// declarations, braces and commas are passed over. A backslash has no meaning here, so a string
// ends at the next quote.
std::vector<XpmString> xpmStrings(std::string_view text, const std::string& fileName) {
    std::vector<XpmString> out;
    unsigned line = 1;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\n') {
            ++line;
        } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
            const unsigned start = line;
            i += 2;
            while (i + 1 < text.size() && !(text[i] == '*' && text[i + 1] == '/')) {
                line += text[i] == '\n';
                ++i;
            }
            if (i + 1 >= text.size()) {
                fail({fileName, start}, "comment is not closed");
            }
            // Leaves i on the closing slash; the loop's own step then moves past it.
            ++i;
        } else if (c == '"') {
            XpmString s{{}, line};
            ++i;
            while (i < text.size() && text[i] != '"') {
                if (text[i] == '\n') {
                    fail({fileName, s.line}, "missing closing quote");
                }
                s.text += text[i++];
            }
            if (i >= text.size()) {
                fail({fileName, s.line}, "missing closing quote");
            }
            out.push_back(std::move(s));
        }
    }
    return out;
}

// Splits at blanks and tabs. Runs of them count as one gap, and those at the ends give no empty
// words.
std::vector<std::string> words(std::string_view v) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < v.size()) {
        while (i < v.size() && (v[i] == ' ' || v[i] == '\t')) {
            ++i;
        }
        const std::size_t start = i;
        while (i < v.size() && v[i] != ' ' && v[i] != '\t') {
            ++i;
        }
        if (i > start) {
            out.emplace_back(v.substr(start, i - start));
        }
    }
    return out;
}

std::optional<unsigned> smallNumber(const std::string& w) {
    // With six digits at most the value stays below 1000000, so the sum cannot overflow. Signs and
    // other characters are refused, as is an empty word.
    if (w.empty() || w.size() > 6) {
        return std::nullopt;
    }
    unsigned v = 0;
    for (char c : w) {
        if (!isDigit(c)) {
            return std::nullopt;
        }
        v = v * 10 + static_cast<unsigned>(c - '0');
    }
    return v;
}

// "#RGB", "#RRGGBB" or "#RRRRGGGGBBBB" to 8 bits per channel.
std::optional<std::array<std::uint8_t, 3>> hexColour(const std::string& v) {
    if (v.empty() || v[0] != '#') {
        return std::nullopt;
    }
    const std::size_t digits = v.size() - 1;
    if (digits != 3 && digits != 6 && digits != 12) {
        return std::nullopt;
    }
    // One, two or four digits per channel. With two, the green channel (ch 1) starts at v[3],
    // after '#' and the two red digits.
    const std::size_t per = digits / 3;
    std::array<std::uint8_t, 3> rgb{};
    for (std::size_t ch = 0; ch < 3; ++ch) {
        unsigned value = 0;
        for (std::size_t k = 0; k < per; ++k) {
            const int d = hexDigit(v[1 + ch * per + k]);
            if (d < 0) {
                return std::nullopt;
            }
            value = value * 16 + static_cast<unsigned>(d);
        }
        // Multiplying by 17 doubles the digit, so F becomes 255 and 8 becomes 0x88 = 136. Four
        // digits keep their upper byte: 0xABCD becomes 0xAB.
        if (per == 1) {
            value *= 17;
        } else if (per == 4) {
            value >>= 8;
        }
        rgb[ch] = static_cast<std::uint8_t>(value);
    }
    return rgb;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') {
            x = static_cast<char>(x - 'A' + 'a');
        }
        if (y >= 'A' && y <= 'Z') {
            y = static_cast<char>(y - 'A' + 'a');
        }
        if (x != y) {
            return false;
        }
    }
    return true;
}

// Reads the strings by position: the values line, then the colour entries, then the pixel rows
// from top to bottom. Counts are checked before they are used as indices, so the order of the
// checks matters.
IconResource readXpm(std::string_view text, const std::string& fileName) {
    const std::vector<XpmString> strings = xpmStrings(text, fileName);
    if (text.find("XPM") == std::string_view::npos) {
        fail({fileName, 1}, "not an XPM image (no /* XPM */ header)");
    }
    if (strings.empty()) {
        fail({fileName, 1}, "XPM image has no values line");
    }
    const std::vector<std::string> values = words(strings[0].text);
    const Location valuesAt{fileName, strings[0].line};
    if (values.size() != 4 && values.size() != 6) {
        fail(valuesAt, "XPM values line must give width, height, colours, characters per pixel "
                       "and optionally the hot spot");
    }
    std::vector<unsigned> v;
    for (const std::string& w : values) {
        const std::optional<unsigned> n = smallNumber(w);
        if (!n) {
            fail(valuesAt, "XPM values line holds '" + w + "', which is not a number");
        }
        v.push_back(*n);
    }
    IconResource icon;
    icon.width = v[0];
    icon.height = v[1];
    const unsigned colours = v[2];
    const unsigned cpp = v[3];
    if (icon.width == 0 || icon.height == 0 || icon.width > kMaxIconSide ||
        icon.height > kMaxIconSide) {
        fail(valuesAt, "XPM image size must be from 1 to 256 pixels each way");
    }
    if (cpp < 1 || cpp > 2) {
        fail(valuesAt, "XPM image must use 1 or 2 characters per pixel");
    }
    if (colours < 1 || colours > 17) {
        fail(valuesAt, "XPM image must have from 1 to 17 colours (the 16 of the palette and None)");
    }
    // The middle is the default hot spot, 16,16 for a 32 by 32 image. Six values on the first line
    // replace it; being unsigned, they need only an upper check.
    icon.hotX = icon.width / 2;
    icon.hotY = icon.height / 2;
    if (values.size() == 6) {
        icon.hotX = v[4];
        icon.hotY = v[5];
        if (icon.hotX >= icon.width || icon.hotY >= icon.height) {
            fail(valuesAt, "XPM hot spot lies outside the image");
        }
    }
    // Makes strings[1 + i] valid in the loop below, and lets the later count of pixel rows
    // subtract firstRow without going below zero.
    if (strings.size() < 1 + colours) {
        fail({fileName, strings.back().line}, "XPM image ends inside its colour table");
    }

    // Shares the int with palette indices, which start at 0, and with -2, used below for a colour
    // that is not found. The three must stay distinct.
    constexpr int kTransparent = -1;
    std::map<std::string, int> colourOf;
    for (unsigned i = 0; i < colours; ++i) {
        const XpmString& entry = strings[1 + i];
        const Location where{fileName, entry.line};
        if (entry.text.size() < cpp) {
            fail(where, "XPM colour entry is shorter than its pixel characters");
        }
        // Cut by position before the rest is split into words, because a pixel's characters may be
        // blanks: with one character per pixel, "  c None" defines the blank.
        const std::string key = entry.text.substr(0, cpp);
        const std::vector<std::string> parts = words(std::string_view(entry.text).substr(cpp));
        std::optional<std::string> visual;
        // Walks over pairs of a kind and its colour, so entries for other displays, as in "m white
        // c #FFFFFF", are passed over. If 'c' occurs twice, the last one counts.
        for (std::size_t k = 0; k + 1 < parts.size(); k += 2) {
            if (parts[k] == "c") {
                visual = parts[k + 1];
            }
        }
        if (!visual) {
            fail(where, "XPM colour entry for '" + key + "' has no 'c' colour");
        }
        int index = kTransparent;
        if (!equalsNoCase(*visual, "None")) {
            const auto rgb = hexColour(*visual);
            if (!rgb) {
                fail(where, "XPM colour '" + *visual + "' must be written #RRGGBB or None");
            }
            index = -2;
            for (std::size_t p = 0; p < kPalette.size(); ++p) {
                // The match must be exact; no nearest colour is chosen.
                if (kPalette[p] == *rgb) {
                    index = static_cast<int>(p);
                }
            }
            if (index == -2) {
                fail(where, "XPM colour " + *visual + " is not one of the 16 palette colours");
            }
        }
        if (!colourOf.emplace(key, index).second) {
            fail(where, "XPM colour characters '" + key + "' are defined twice");
        }
    }

    // One bit per pixel, rounded up to whole bytes: a width of 20 takes 3 bytes. Rows have no
    // further padding, and unused bits at the end stay 0.
    const std::size_t rowBytes = (icon.width + 7) / 8;
    // Transparent pixels keep 0 here, the same as palette index 0; only andMask tells the two
    // apart.
    icon.pixels.assign(static_cast<std::size_t>(icon.width) * icon.height, 0);
    icon.andMask.assign(rowBytes * icon.height, 0);
    icon.xorMask.assign(rowBytes * icon.height, 0);
    const std::size_t firstRow = 1 + colours;
    if (strings.size() < firstRow + icon.height) {
        fail({fileName, strings.back().line},
             "XPM image has " + std::to_string(strings.size() - firstRow) + " pixel rows, " +
                 std::to_string(icon.height) + " expected");
    }
    if (strings.size() > firstRow + icon.height) {
        fail({fileName, strings[firstRow + icon.height].line},
             "unexpected text after the pixel rows");
    }
    for (unsigned y = 0; y < icon.height; ++y) {
        const XpmString& row = strings[firstRow + y];
        const Location where{fileName, row.line};
        if (row.text.size() != static_cast<std::size_t>(icon.width) * cpp) {
            fail(where, "XPM pixel row is " + std::to_string(row.text.size()) +
                            " characters long, " + std::to_string(icon.width * cpp) + " expected");
        }
        for (unsigned x = 0; x < icon.width; ++x) {
            const std::string key = row.text.substr(static_cast<std::size_t>(x) * cpp, cpp);
            const auto found = colourOf.find(key);
            if (found == colourOf.end()) {
                fail(where, "XPM pixel '" + key + "' in column " + std::to_string(x + 1) +
                                " has no colour");
            }
            // Index of the byte; mask picks the bit in it, the leftmost pixel being the highest.
            // With width 20, pixel x 10 of row 1 lies in byte 1 * 3 + 1 = 4 with mask 0x20.
            const std::size_t bit = y * rowBytes + x / 8;
            const auto mask = static_cast<std::uint8_t>(0x80u >> (x % 8));
            if (found->second == kTransparent) {
                // Transparent: the screen shows through (AND 1, XOR 0).
                icon.andMask[bit] |= mask;
            } else {
                icon.pixels[static_cast<std::size_t>(y) * icon.width + x] =
                    static_cast<std::uint8_t>(found->second);
            }
        }
    }
    return icon;
}

} // namespace

// Turns the first Failure into result.error; parsing does not go on after it, and script keeps its
// default because run() did not return. Other exceptions, such as running out of memory, pass
// through to the caller.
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

// The same surface for an image alone, used by POINTER as well. Either icon or error is set, so a
// caller must look at error before it uses icon.
XpmResult parseXpm(std::string_view text, const std::string& fileName) {
    XpmResult result;
    try {
        result.icon = readXpm(text, fileName);
    } catch (const Failure& f) {
        result.error = f.diagnostic;
    }
    return result;
}

} // namespace korv::rc
