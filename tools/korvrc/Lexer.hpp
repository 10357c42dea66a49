// The resource script's tokens and the lexer that reads them from the script
// and the files it includes, carrying out the preprocessor's directives
// (#include, #define, #ifdef/#ifndef/#else/#endif, #undef, #pragma once).
#pragma once

#include "korvrc/Failure.hpp"
#include "korvrc/Parser.hpp"
#include "res/Text.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace korv::rc {

inline bool isIdentStart(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
inline bool isIdentChar(char c) {
    return isIdentStart(c) || (c >= '0' && c <= '9');
}
inline bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
using korv::text::isBlank;
using korv::text::trim;

// A character for a message: itself in quotes when printable, else its byte.
std::string describeChar(unsigned char c);

// The kinds of token; Lexer.cpp lists each once with its character or name.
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

struct Token {
    Tok kind = Tok::end;
    std::string text; // identifier name or string contents
    std::int64_t value = 0;
    Location where;
};

// A token for a message: "'x'", "the number 5", "the end of the file".
std::string describe(const Token& t);

struct Symbol {
    std::optional<std::int64_t> value; // none for "#define NAME" with no value
    Location where;                    // empty file for the built-in symbols
};

using SymbolTable = std::map<std::string, Symbol, std::less<>>;

// The symbols of the platform's resource headers: menu styles, attributes,
// accelerator flags and system commands, with the values the window class
// library gives them.
// Reads tokens from the script and the files it includes, carrying out the
// preprocessor's directives on the way.
class Lexer {
public:
    Lexer(std::string_view text, const std::string& fileName, const FileReader& reader,
          std::vector<std::string>& inputs);

    const Token& peek() {
        if (!peeked_) {
            peeked_ = lex();
        }
        return *peeked_;
    }

    Token next() {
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
    struct Conditional {
        bool active;       // text under it is read
        bool parentActive; // text around it is read
        bool elseSeen;
        Location where;
    };
    struct Source {
        Source(std::string n, std::string t) : name(std::move(n)), text(std::move(t)) {}
        std::string name;
        std::string text;
        std::size_t pos = 0;
        unsigned line = 1;
        bool atLineStart = true;
        std::vector<Conditional> conditionals;
    };

    bool active() const {
        const auto& c = sources_.back().conditionals;
        return c.empty() || c.back().active;
    }

    Token lex();
    static void skipToEndOfLine(Source& s);
    static void skipBlockComment(Source& s);
    static std::int64_t lexNumber(std::string_view text, std::size_t& pos, const Location& where);
    static std::string lexString(Source& s);
    Token token(Source& s);

    // The rest of a directive line, comments removed.
    std::string directiveBody(Source& s);
    static std::string_view takeIdent(std::string_view& v);
    void directive();
    void include(std::string_view body, const Location& where);
    void define(std::string_view body, const Location& where);

    // A #define value: one expression on the rest of the line.
    std::int64_t evaluateLine(std::string_view body, const Location& where);

    const FileReader& reader_;
    std::vector<std::string>& inputs_;
    SymbolTable symbols_;
    std::vector<Source> sources_;
    std::set<std::string> once_;
    std::optional<Token> peeked_;
    Location lastEnd_;
};

} // namespace korv::rc
