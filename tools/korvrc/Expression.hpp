// Expressions of the resource script: numbers and symbols joined by '|', '+'
// and '-', with parentheses. Read from any source of tokens: the lexer for
// statements, the tokens of one line for #define.
#pragma once

#include "korvrc/Lexer.hpp"

#include <cstdint>

namespace korv::rc {

// Declared ahead because expression and primary call each other: a parenthesis inside primary
// starts a whole expression again.
template <typename Next, typename Peek>
std::int64_t expression(const SymbolTable& symbols, Next next, Peek peek, unsigned depth);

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
        // A name can be in the table and still have no number to give, which is a different fault
        // from an unknown name.
        if (!found->second.value) {
            fail(t.where, "symbol '" + t.text + "' has no value");
        }
        return *found->second.value;
    }
    case Tok::lparen: {
        // Only parentheses deepen the recursion, as chains of operators run in a loop, so this one
        // check bounds the stack.
        if (depth >= kMaxExprDepth) {
            fail(t.where, "expression nested too deeply");
        }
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

template <typename Next, typename Peek>
std::int64_t expression(const SymbolTable& symbols, Next next, Peek peek, unsigned depth) {
    std::int64_t v = primary(symbols, next, peek, depth);
    // All three operators rank equally and group from the left: 1 | 2 + 1 is (1 | 2) + 1 = 4, not
    // 3.
    while (true) {
        const Token& op = peek();
        if (op.kind != Tok::pipe && op.kind != Tok::plus && op.kind != Tok::minus) {
            return v;
        }
        // A copy, since op only refers to the token that peek() showed and must not be used once
        // next() has moved on.
        const Token taken = next();
        const std::int64_t rhs = primary(symbols, next, peek, depth);
        if (taken.kind == Tok::pipe) {
            v |= rhs;
        } else if (taken.kind == Tok::plus) {
            v += rhs;
        } else {
            v -= rhs;
        }
        // Checked after each step, so 1 - 2 + 3 is refused although its end value is 2.
        if (v < 0 || v > kMaxNumber) {
            fail(taken.where, "value of the expression is out of range");
        }
    }
}

} // namespace korv::rc
