// The text helpers that the profile, the loader configuration, the help file,
// the resource compiler, /proc readers and Find share.
#include "res/Text.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace {

using korv::text::LeadingZeros;
using korv::text::Scan;

// The blanks trimmed are space, tab, carriage return, form feed and vertical tab. A newline and a
// NUL byte stop the trimming like any other character, and input made of nothing but blanks comes
// back empty.
TEST(Text, TrimRemovesTheSameBlanksAtBothEndsOnly) {
    struct Case {
        std::string_view in;
        std::string_view out;
    };
    const Case cases[] = {
        {"", ""},
        {" \t\r\f\v", ""},
        {"  key = value\t", "key = value"}, // blanks inside stay
        {"\va\r", "a"},
        {"\nline\n", "\nline\n"}, // a newline ends a line; it is no blank
        {std::string_view("\0a", 2), std::string_view("\0a", 2)},
        {"\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0"}, // no-break space is not ASCII
    };
    for (const Case& c : cases) {
        // The copy takes the view's own length, so the case that begins with a NUL byte is shown
        // whole in a failure message, not as an empty string.
        SCOPED_TRACE(testing::PrintToString(std::string(c.in)));
        EXPECT_EQ(korv::text::trim(c.in), c.out);
    }
}

// The whole input has to be digits: a sign, a blank, a base prefix or a NUL at either end makes
// the result nullopt instead of a partial number. That keeps a failure apart from a parsed 0.
TEST(Text, ParseDecimalTakesPlainDigitsOnly) {
    struct Case {
        std::string_view in;
        std::uint64_t max;
        // Refusing leading zeros still leaves the lone "0" valid; "00" and "007" are what it turns
        // away.
        LeadingZeros zeros;
        std::optional<std::uint64_t> out;
    };
    constexpr auto refused = LeadingZeros::refused;
    constexpr auto allowed = LeadingZeros::allowed;
    // The limit is inclusive: with a max of 65535, "65535" gives 65535 and "65536" gives nullopt.
    // The bound must hold even where the arithmetic itself would overflow, as for the 20 and 23
    // digit inputs at the end of the UINT64_MAX rows.
    const Case cases[] = {
        {"0", UINT64_MAX, refused, 0},
        {"42", UINT64_MAX, refused, 42},
        {"", UINT64_MAX, allowed, std::nullopt},
        {"007", UINT64_MAX, refused, std::nullopt}, // an id with a leading zero is a typo
        {"00", UINT64_MAX, refused, std::nullopt},
        {"007", UINT64_MAX, allowed, 7},
        {"000", UINT64_MAX, allowed, 0},
        {"+1", UINT64_MAX, allowed, std::nullopt},
        {"-1", UINT64_MAX, allowed, std::nullopt},
        {"-0", UINT64_MAX, allowed, std::nullopt},
        {" 1", UINT64_MAX, allowed, std::nullopt},
        {"1 ", UINT64_MAX, allowed, std::nullopt},
        {"1\n", UINT64_MAX, allowed, std::nullopt},
        {"0x10", UINT64_MAX, allowed, std::nullopt},
        {"1e3", UINT64_MAX, allowed, std::nullopt},
        {"12a", UINT64_MAX, allowed, std::nullopt},
        {std::string_view("1\0", 2), UINT64_MAX, allowed, std::nullopt},
        {"18446744073709551615", UINT64_MAX, refused, UINT64_MAX},
        {"18446744073709551616", UINT64_MAX, refused, std::nullopt}, // wraps to 0 in 64 bits
        {"99999999999999999999999", UINT64_MAX, refused, std::nullopt},
        {"65535", 65535, refused, 65535},
        {"65536", 65535, refused, std::nullopt},
        {"4294967295", UINT32_MAX, refused, UINT32_MAX},
        {"4294967296", UINT32_MAX, refused, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.in)));
        EXPECT_EQ(korv::text::parseDecimal(c.in, c.max, c.zeros), c.out);
    }
}

// The position goes in as the start and comes out as the result: one past the last digit on ok and
// on tooLarge, unchanged on noDigits. Unlike parseDecimal, the scan does not mind what follows the
// digits.
TEST(Text, ScanNumberStopsAfterTheDigitsAndSaysWhyItFailed) {
    struct Case {
        std::string_view in;
        std::size_t from;
        int base;
        // Three outcomes are told apart, so that a caller can report a missing number differently
        // from one that does not fit.
        Scan scan;
        std::size_t to; // pos afterwards
        std::uint64_t value;
    };
    // The start index counts from the beginning of the text, not from the last stop: "123 456"
    // scanned from 4 reads 456 and ends at 7. Digits depend on the base, so "ffZ" in base 16 ends
    // at 2 with 15 * 16 + 15 = 255, while "9" in base 8 is no digit at all.
    const Case cases[] = {
        {"123 456", 0, 10, Scan::ok, 3, 123},
        {"123 456", 4, 10, Scan::ok, 7, 456},
        {"12)", 0, 10, Scan::ok, 2, 12},
        {"0755", 0, 10, Scan::ok, 4, 755},
        {" 1", 0, 10, Scan::noDigits, 0, 0},
        {"-1", 0, 10, Scan::noDigits, 0, 0},  // no sign for an unsigned type
        {"abc", 3, 10, Scan::noDigits, 3, 0}, // at the end
        {"ffZ", 0, 16, Scan::ok, 2, 255},
        {"FFff", 0, 16, Scan::ok, 4, 0xFFFF},
        {"0x1", 0, 16, Scan::ok, 1, 0}, // no base prefix: the caller takes it
        {"9", 0, 8, Scan::noDigits, 0, 0},
        // Too large: past all the digits, so the caller can tell what follows.
        {"184467440737095516160 x", 0, 10, Scan::tooLarge, 21, 0},
        {"1FFFFFFFFFFFFFFFF", 0, 16, Scan::tooLarge, 17, 0},
    };
    for (const Case& c : cases) {
        // The start is part of the trace because the same text occurs with two different starts.
        SCOPED_TRACE(testing::PrintToString(std::string(c.in)) + " from " + std::to_string(c.from));
        std::size_t pos = c.from;
        std::uint64_t value = 0;
        EXPECT_EQ(korv::text::scanNumber(c.in, pos, value, c.base), c.scan);
        EXPECT_EQ(pos, c.to);
        // The value is compared on success only; the 0 in the failing rows is a filler and
        // promises nothing about what a failed scan leaves behind.
        if (c.scan == Scan::ok) {
            EXPECT_EQ(value, c.value);
        }
    }
}

TEST(Text, SignedNumbersTakeAMinusAndTheirWholeRange) {
    std::size_t pos = 0;
    std::int64_t v = 0;
    // The minus counts towards the position: one sign and 19 digits end at 20, before the blank.
    // The magnitude 9223372036854775808 is one more than INT64_MAX, so negating a positive int64_t
    // afterwards could not reach this value.
    EXPECT_EQ(korv::text::scanNumber(std::string_view("-9223372036854775808 "), pos, v), Scan::ok);
    EXPECT_EQ(v, INT64_MIN);
    EXPECT_EQ(pos, 20u);
    pos = 0;
    EXPECT_EQ(korv::text::scanNumber(std::string_view("-9223372036854775809"), pos, v),
              Scan::tooLarge);
    // Each scan starts where the position points, so it has to be set back before the next text.
    pos = 0;
    // A minus without a digit right behind it is not consumed: the position stays at 0, not at 1.
    EXPECT_EQ(korv::text::scanNumber(std::string_view("- 1"), pos, v), Scan::noDigits);
    EXPECT_EQ(pos, 0u);

    // parseNumber takes the same minus but wants the whole text used up; a plus is refused for
    // signed types too.
    EXPECT_EQ(korv::text::parseNumber<long>("-250"), -250L);
    EXPECT_EQ(korv::text::parseNumber<long>("+250"), std::nullopt);
    EXPECT_EQ(korv::text::parseNumber<long>("-"), std::nullopt);
    EXPECT_EQ(korv::text::parseNumber<long>(""), std::nullopt);
    // The type bounds the value: two hex digits fit a byte, three need not.
    EXPECT_EQ(korv::text::parseNumber<unsigned char>("ff", 16), 255);
    // Hex 100 is 256, one more than an unsigned char of 8 bits holds; it must give nullopt, not
    // wrap to 0.
    EXPECT_EQ(korv::text::parseNumber<unsigned char>("100", 16), std::nullopt);
    EXPECT_EQ(korv::text::parseNumber<std::uint32_t>("4294967296"), std::nullopt);
}

// Bytes outside A to Z and a to z have to match exactly, so UTF-8 text passes through unharmed but
// is not folded.
TEST(Text, CaseFoldsAsciiLettersAndNothingElse) {
    struct Case {
        std::string_view a;
        std::string_view b;
        bool equal;
    };
    // The a-umlaut pair guards against the same shortcut as the punctuation row: 0x84 | 0x20 is
    // 0xA4, so setting that bit would make the two letters equal.
    const Case cases[] = {
        {"", "", true},
        {"Firefox", "fIREFOX", true},
        {"hwcap", "HWCAP", true},
        {"abc", "abcd", false},
        {"@[\\]^_", "`{|}~\x7F", false}, // a fold by "| 0x20" would take these as one
        {"\xC3\x84", "\xC3\xA4", false}, // UTF-8 capital and small a-umlaut
        {"\xC3\x84", "\xC3\x84", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.a)) + " / " +
                     testing::PrintToString(std::string(c.b)));
        EXPECT_EQ(korv::text::equalsIgnoringCase(c.a, c.b), c.equal);
        // Swapping the arguments catches a comparison that stops at the end of the first text,
        // which would take "abc" and "abcd" as equal in one direction.
        EXPECT_EQ(korv::text::equalsIgnoringCase(c.b, c.a), c.equal);
        // Comparing lowered copies must agree with the direct comparison, so that code may use
        // either for the same names.
        EXPECT_EQ(korv::text::lowerAsciiCopy(c.a) == korv::text::lowerAsciiCopy(c.b), c.equal);
    }
    EXPECT_EQ(korv::text::lowerAsciiCopy("Ab-Z\xC3\x84"), "ab-z\xC3\x84");
    EXPECT_EQ(korv::text::upperAscii(U'q'), U'Q');
    // '{' is 0x7B, right after 'z' at 0x7A: a range check that is off by one would turn it into
    // '['.
    EXPECT_EQ(korv::text::upperAscii(U'{'), U'{');
    // U+00E4 has its capital exactly 0x20 below, at U+00C4, but lies outside ASCII and stays as it
    // is.
    EXPECT_EQ(korv::text::upperAscii(U'\u00E4'), U'\u00E4');
}

TEST(Text, SearchAndOrderIgnoreCase) {
    struct Case {
        std::string_view in;
        std::string_view part;
        bool contains;
        bool startsWith;
        bool less; // in before part once folded
    };
    // In the first row the search meets "Firefox/" before "firefox-b": it has to give up the
    // partial match at the slash and go on. An empty part is found in any text and starts it. For
    // the order, a text that is a prefix of the other comes first, so "ab" is less than "abc", but
    // "Apple" is not less than "app".
    const Case cases[] = {
        {"/usr/lib/Firefox/firefox-bin", "FIREFOX-B", true, false, true},
        {"Xterm", "xT", true, true, false},
        {"abc", "C", true, false, true}, // at the very end
        {"abc", "", true, true, false},
        {"ab", "abc", false, false, true},
        {"", "a", false, false, true},
        {"a-b", "ab", false, false, true},
        {"axterm", "xt", true, false, true},
        // Byte order puts "Banana" before "apple"; folded, it comes after.
        {"Banana", "apple", false, false, false},
        {"apple", "Banana", false, false, true},
        {"Apple", "apple", true, true, false},
        {"Apple", "app", true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.in) + " / " + std::string(c.part));
        EXPECT_EQ(korv::text::containsIgnoringCase(c.in, c.part), c.contains);
        EXPECT_EQ(korv::text::startsWithIgnoringCase(c.in, c.part), c.startsWith);
        // Texts that differ only in case are not less than each other, as "Apple" and "apple"
        // show; a sort needs this of its comparison.
        EXPECT_EQ(korv::text::lessIgnoringCase(c.in, c.part), c.less);
    }
}

} // namespace
