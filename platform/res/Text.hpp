// Small text helpers that every reader of our text formats shares: what a
// blank is, decimal numbers, and ASCII case folding. Locale-free on purpose:
// a profile, a loader configuration or a resource script reads the same
// whatever language the user runs.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace korv::text {

// --- Blanks -----------------------------------------------------------------

// The blanks of all our text formats: space, tab, carriage return, form feed
// and vertical tab (C's isspace without the newline, which ends a line in
// every one of them).
inline constexpr std::string_view kBlanks = " \t\r\f\v";

constexpr bool isBlank(char c) {
    return kBlanks.find(c) != std::string_view::npos;
}

// `text` without the blanks at either end.
std::string_view trim(std::string_view text);

// --- ASCII case -------------------------------------------------------------

// Only the letters A-Z and a-z change; every other byte, those of UTF-8
// sequences included, stays as it is.
constexpr char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
constexpr char32_t upperAscii(char32_t c) {
    return c >= U'a' && c <= U'z' ? c - U'a' + U'A' : c;
}

// `text` with every ASCII letter in lower case.
std::string lowerAsciiCopy(std::string_view text);

bool equalsIgnoringCase(std::string_view a, std::string_view b);
// The order of the texts with ASCII letters folded to lower case.
bool lessIgnoringCase(std::string_view a, std::string_view b);
bool startsWithIgnoringCase(std::string_view in, std::string_view prefix);
bool containsIgnoringCase(std::string_view in, std::string_view part);

// --- Numbers ----------------------------------------------------------------

enum class Scan { ok, noDigits, tooLarge };

// Reads the digits of `base` at text[pos] as std::from_chars reads them (a
// '-' first only for a signed T; no '+', blank or "0x" prefix) into `out`
// and moves `pos` past them, also when the value is too large for T. `pos`
// stays where it was when no digit is there.
template <class T> Scan scanNumber(std::string_view text, std::size_t& pos, T& out, int base = 10) {
    const char* first = text.data() + pos;
    const auto [ptr, ec] = std::from_chars(first, text.data() + text.size(), out, base);
    if (ec == std::errc::invalid_argument) {
        return Scan::noDigits;
    }
    pos += static_cast<std::size_t>(ptr - first);
    return ec == std::errc::result_out_of_range ? Scan::tooLarge : Scan::ok;
}

// The number that is the whole of `text`, read as scanNumber reads it;
// nothing when the text is empty, holds anything else, or T cannot hold it.
template <class T> std::optional<T> parseNumber(std::string_view text, int base = 10) {
    std::size_t pos = 0;
    T v{};
    if (scanNumber(text, pos, v, base) != Scan::ok || pos != text.size()) {
        return std::nullopt;
    }
    return v;
}

enum class LeadingZeros { refused, allowed };

// The value of `text` when it is a plain decimal number no greater than
// `max`: one or more of the digits 0-9 and nothing else (no sign, blank, base
// prefix or suffix). Ids refuse a leading zero unless the number is 0 itself:
// where a lax reader could turn a typo or a hostile string into the id of a
// process nobody chose, "007" is not 7.
std::optional<std::uint64_t> parseDecimal(std::string_view text, std::uint64_t max = UINT64_MAX,
                                          LeadingZeros zeros = LeadingZeros::refused);

// A sentence with its values: %1 ... %9 replaced by values (in that order),
// so that a translation may put them where its language needs them; any
// other '%' stays, as does a placeholder without its value.
std::string fillPlaceholders(std::string_view text, std::initializer_list<std::string_view> values);

} // namespace korv::text
