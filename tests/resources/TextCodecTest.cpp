// The codec's UTF-8 decoder, which the name escaping, the snapshot's JSON and
// the help file reader share, and its encoder.
#include "res/TextCodec.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

TEST(Utf8Decode, GivesTheLengthAndCodePointOfWellFormedSequencesOnly) {
    struct Case {
        std::string_view in;
        std::size_t length; // 0: not well-formed
        char32_t cp;
    };
    const Case cases[] = {
        {"", 0, 0},
        {"A", 1, U'A'},
        {std::string_view("\0", 1), 1, 0},
        {"\x7F", 1, 0x7F},
        {"\xC2\x80", 2, 0x80},
        {"\xDF\xBF", 2, 0x7FF},
        {"\xC3\xA4x", 2, 0xE4}, // only the first sequence
        {"\xE0\xA0\x80", 3, 0x800},
        {"\xED\x9F\xBF", 3, 0xD7FF},
        {"\xEE\x80\x80", 3, 0xE000},
        {"\xEF\xBF\xBF", 3, 0xFFFF},
        {"\xF0\x90\x80\x80", 4, 0x10000},
        {"\xF0\x9F\x98\x80", 4, 0x1F600},
        {"\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
        // Overlong forms.
        {"\xC0\x80", 0, 0},
        {"\xC1\xBF", 0, 0},
        {"\xE0\x9F\xBF", 0, 0},
        {"\xF0\x8F\xBF\xBF", 0, 0},
        // Surrogates, and beyond U+10FFFF.
        {"\xED\xA0\x80", 0, 0},
        {"\xED\xBF\xBF", 0, 0},
        {"\xF4\x90\x80\x80", 0, 0},
        {"\xF5\x80\x80\x80", 0, 0},
        {"\xFF", 0, 0},
        // A continuation byte where a lead belongs, or missing.
        {"\x80", 0, 0},
        {"\xBF\x80", 0, 0},
        {"\xE2\x82", 0, 0},
        {"\xE2\x82x", 0, 0},
        {"\xF0\x9F\x98", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.in)));
        char32_t cp = 0;
        EXPECT_EQ(korv::text::decodeUtf8(c.in, cp), c.length);
        if (c.length != 0) {
            EXPECT_EQ(cp, c.cp);
        }
    }
}

// The one encoder (type-ahead keys, code page 850, the snapshot's byte
// characters): each well-formed sequence of the table above, back again.
TEST(Utf8Encode, WritesTheShortestFormThatTheDecoderReadsBack) {
    for (const char32_t cp : {U'\0', U'A', char32_t{0x7F}, char32_t{0x80}, char32_t{0x7FF},
                              char32_t{0x800}, char32_t{0xD7FF}, char32_t{0xE000}, char32_t{0xEF80},
                              char32_t{0xFFFF}, char32_t{0x10000}, char32_t{0x10FFFF}}) {
        SCOPED_TRACE(static_cast<unsigned long>(cp));
        std::string out = "x";
        korv::text::appendUtf8(out, cp);
        const std::size_t length = cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
        ASSERT_EQ(out.size(), 1 + length);
        char32_t back = 0;
        EXPECT_EQ(korv::text::decodeUtf8(std::string_view(out).substr(1), back), length);
        EXPECT_EQ(back, cp);
    }
}

} // namespace
