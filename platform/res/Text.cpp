/*
 * Trims, compares, searches, parses and fills text byte by byte, without consulting the locale.
 * The case-blind comparisons fold both sides through lowerAscii. Prefix and substring tests both
 * rest on equalsIgnoringCase.
 */
#include "res/Text.hpp"

#include <algorithm>

namespace korv::text {

std::string_view trim(std::string_view text) {
    const std::size_t first = text.find_first_not_of(kBlanks);
    // All blanks or empty: substr would throw if given npos as its start.
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

std::string lowerAsciiCopy(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](char c) { return lowerAscii(c); });
    return out;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    // Sizes are compared first, since std::equal would otherwise read past a shorter b.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return lowerAscii(x) == lowerAscii(y);
           });
}

bool lessIgnoringCase(std::string_view a, std::string_view b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return lowerAscii(x) < lowerAscii(y);
    });
}

bool startsWithIgnoringCase(std::string_view in, std::string_view prefix) {
    return in.size() >= prefix.size() && equalsIgnoringCase(in.substr(0, prefix.size()), prefix);
}

bool containsIgnoringCase(std::string_view in, std::string_view part) {
    // Adding on the left avoids an unsigned wrap when part is longer than in; an empty part
    // matches at once.
    for (std::size_t at = 0; at + part.size() <= in.size(); ++at) {
        if (equalsIgnoringCase(in.substr(at, part.size()), part)) {
            return true;
        }
    }
    return false;
}

std::optional<std::uint64_t> parseDecimal(std::string_view text, std::uint64_t max,
                                          LeadingZeros zeros) {
    // A lone "0" passes because of the size test, while "007" stops here.
    if (zeros == LeadingZeros::refused && text.size() > 1 && text.front() == '0') {
        return std::nullopt;
    }
    // A value too large for 64 bits already yields nothing here, before max is compared.
    const std::optional<std::uint64_t> v = parseNumber<std::uint64_t>(text);
    if (!v || *v > max) {
        return std::nullopt;
    }
    return v;
}

std::string fillPlaceholders(std::string_view text,
                             std::initializer_list<std::string_view> values) {
    std::string out;
    out.reserve(text.size() + 32);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Only one digit is read, so "%12" is %1 followed by a literal 2.
        if (c == '%' && i + 1 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '9') {
            const auto k = static_cast<std::size_t>(text[i + 1] - '1');
            if (k < values.size()) {
                // The value goes straight to out and is not scanned again, so a "%2" inside it
                // stays as text.
                out += *(values.begin() + k);
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

} // namespace korv::text
