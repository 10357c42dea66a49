// The preprocessor: the directive lines the lexer meets at the start of a
// line, and the symbols they define.
#include "korvrc/Expression.hpp"
#include "korvrc/Lexer.hpp"

#include <utility>

namespace korv::rc {

// Stops at the line feed without consuming it. The caller gets the rest of the line with its
// comments removed.
std::string Lexer::directiveBody(Source& s) {
    std::string body;
    const Location where{s.name, s.line};
    while (s.pos < s.text.size() && s.text[s.pos] != '\n') {
        if (s.text.compare(s.pos, 2, "//") == 0) {
            skipToEndOfLine(s);
            break;
        }
        if (s.text.compare(s.pos, 2, "/*") == 0) {
            const std::size_t close = s.text.find("*/", s.pos + 2);
            const std::size_t eol = s.text.find('\n', s.pos);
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

// Moves v past the identifier. If v does not start with one, the result is empty and v stays as it
// was. The result points into the caller's buffer and must not outlive it.
std::string_view Lexer::takeIdent(std::string_view& v) {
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

void Lexer::directive() {
    Source& s = sources_.back();
    const Location where{s.name, s.line};
    ++s.pos; // '#'
    const std::string bodyText = directiveBody(s);
    std::string_view body = trim(bodyText);
    const std::string name(takeIdent(body));
    body = trim(body);

    // Conditionals belong to the source being read, so an #endif in an included file cannot close
    // an #ifdef of the file that includes it.
    auto& conds = s.conditionals;
    if (name == "ifdef" || name == "ifndef") {
        const std::string symbol(takeIdent(body));
        if (symbol.empty() || !trim(body).empty()) {
            fail(where, "#" + name + " needs one symbol name");
        }
        const bool defined = symbols_.count(symbol) != 0;
        // Read before the push, so that it tells the state around the new conditional. Inside
        // skipped text it is false, which keeps both branches off whatever the symbol is.
        const bool parent = active();
        conds.push_back({parent && (name == "ifdef" ? defined : !defined), parent, false, where});
        return;
    }
    if (name == "if" || name == "elif") {
        if (!active() && name == "if") {
            // An #if in skipped text is never evaluated, but it needs an entry so that its own
            // #endif does not close the outer conditional. The false parent state keeps its #else
            // off too.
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
            fail(where,
                 "second #else for the #ifdef at line " + std::to_string(conds.back().where.line));
        }
        conds.back().elseSeen = true;
        // With active text around it, a taken #ifdef branch turns off here and an untaken one
        // turns on. In skipped text both stay off.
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
    // This test must come after the conditional directives, which have to be counted even in
    // skipped text to find the matching #endif.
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
        symbols_.erase(symbol);
        return;
    }
    if (name == "pragma") {
        if (trim(body) == "once") {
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

void Lexer::include(std::string_view body, const Location& where) {
    if (body.size() < 2 || !((body.front() == '"' && body.back() == '"') ||
                             (body.front() == '<' && body.back() == '>'))) {
        fail(where, "#include needs a file name in quotes or angle brackets");
    }
    const std::string file(body.substr(1, body.size() - 2));
    if (file.empty()) {
        fail(where, "#include names no file");
    }
    // The count includes the file being read. A file that keeps including itself ends here with an
    // error instead of recursing without limit.
    if (sources_.size() > kMaxIncludeDepth) {
        fail(where, "#include nested too deeply");
    }
    std::optional<FileContents> contents = reader_ ? reader_(file, where.file) : std::nullopt;
    if (!contents) {
        fail(where, "cannot open include file '" + file + "'");
    }
    if (once_.count(contents->name) != 0) {
        return;
    }
    inputs_.push_back(contents->name);
    sources_.push_back(Source{contents->name, std::move(contents->bytes)});
}

void Lexer::define(std::string_view body, const Location& where) {
    const std::string symbol(takeIdent(body));
    if (symbol.empty()) {
        fail(where, "#define needs a symbol name");
    }
    // Tested before trimming: "A(x)" is a macro with arguments, while in "A (1+2)" the blank makes
    // the bracket part of the value.
    if (!body.empty() && body.front() == '(') {
        fail(where, "macros with arguments are not supported");
    }
    Symbol value{std::nullopt, where};
    body = trim(body);
    if (!body.empty()) {
        // Evaluated at once and stored as a number, so a later #undef of a symbol used here does
        // not change it.
        value.value = evaluateLine(body, where);
    }
    const auto found = symbols_.find(symbol);
    if (found != symbols_.end()) {
        // Values are compared, not spelling: 4 after 2+2 is accepted. A symbol without a value
        // differs from one defined as 0.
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

std::int64_t Lexer::evaluateLine(std::string_view body, const Location& where) {
    // A temporary source with the directive's file and line lets token() work on the value alone.
    Source line{where.file, std::string(body)};
    line.line = where.line;
    std::vector<Token> tokens;
    while (true) {
        // Blanks go before the end test, so trailing ones do not lead to a call of token() with
        // nothing left to read.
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
    Token endToken;
    endToken.where = where;
    std::size_t i = 0;
    auto peekTok = [&]() -> const Token& { return i < tokens.size() ? tokens[i] : endToken; };
    // Past the last token this returns endToken again and again without moving i, so expression()
    // cannot run into the next line of the script.
    auto nextTok = [&]() -> Token { return i < tokens.size() ? tokens[i++] : endToken; };
    const std::int64_t v = expression(symbols_, nextTok, peekTok, 0);
    // In "1 2" the expression ends after the 1 with i at 1 of 2 tokens, and the 2 is reported.
    if (i != tokens.size()) {
        fail(where, "unexpected " + describe(tokens[i]) + " after the value of #define");
    }
    return v;
}

} // namespace korv::rc
