// The XPM (version 3) reader for POINTER images.
#include "korvrc/Failure.hpp"
#include "korvrc/Lexer.hpp"
#include "korvrc/Parser.hpp"
#include "res/Text.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <string>

namespace korv::rc {

namespace {

// Reads an XPM image from its C source without parsing the C around it. xpmStrings collects the
// quoted strings, and readXpm takes them by position: the values line, then the colour table, then
// the pixel rows. Colours must match kPalette exactly or be None, so the icon comes out as palette
// indices and masks. Strings keep their line numbers so that errors point into the image file; the
// first error throws, and parseXpm hands it back as a diagnostic.
struct XpmString {
    std::string text;
    unsigned line;
};

// Skips whatever stands outside quotes and comments, such as declarations, braces and commas.
// Quotes inside comments are not taken for strings.
std::vector<XpmString> xpmStrings(std::string_view text, const std::string& fileName) {
    std::vector<XpmString> out;
    unsigned line = 1;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\n') {
            ++line;
        } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
            const unsigned start = line;
            // Steps over the whole opening mark, so that its star cannot also serve as the start
            // of the closing one.
            i += 2;
            while (i + 1 < text.size() && !(text[i] == '*' && text[i + 1] == '/')) {
                line += text[i] == '\n';
                ++i;
            }
            if (i + 1 >= text.size()) {
                fail({fileName, start}, "comment is not closed");
            }
            // Moves from the closing star to the slash; the loop's own ++i then passes the slash.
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
            // Here i is on the closing quote, and the loop's ++i steps past it; otherwise it would
            // open another string.
            out.push_back(std::move(s));
        }
    }
    return out;
}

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
        // Blanks at the end leave an empty word, which is dropped.
        if (i > start) {
            out.emplace_back(v.substr(start, i - start));
        }
    }
    return out;
}

// A number of the values line: decimal digits, leading zeros allowed.
std::optional<unsigned> smallNumber(const std::string& w) {
    // Leading zeros are allowed, so the limit on the value alone would not limit the length.
    if (w.size() > kMaxXpmValueDigits) {
        return std::nullopt;
    }
    const auto v = text::parseDecimal(w, UINT32_MAX, text::LeadingZeros::allowed);
    return v ? std::optional<unsigned>(static_cast<unsigned>(*v)) : std::nullopt;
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
    // Hex digits per channel: 1, 2 or 4. In #0000FF the third channel starts at 1 + 2 * 2 = 5,
    // just past the '#' and two pairs.
    const std::size_t per = digits / 3;
    std::array<std::uint8_t, 3> rgb{};
    for (std::size_t ch = 0; ch < 3; ++ch) {
        const std::optional<unsigned> digitsValue =
            text::parseNumber<unsigned>(std::string_view(v).substr(1 + ch * per, per), 16);
        if (!digitsValue) {
            return std::nullopt;
        }
        unsigned value = *digitsValue;
        // Doubles a single digit: F is 15, and 15 * 17 = 255; 8 becomes 136, which is 0x88.
        if (per == 1) {
            value *= 17;
        } else if (per == 4) {
            // Keeps the upper two of four digits: CCCC becomes CC, 204.
            value >>= 8;
        }
        rgb[ch] = static_cast<std::uint8_t>(value);
    }
    return rgb;
}

IconResource readXpm(std::string_view text, const std::string& fileName) {
    const std::vector<XpmString> strings = xpmStrings(text, fileName);
    // Comes after the strings are collected, so an unclosed comment or string is reported first.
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
    // Checked before the sizes are used below, so the products and buffers made from them stay
    // bounded.
    if (icon.width == 0 || icon.height == 0 || icon.width > kMaxIconSide ||
        icon.height > kMaxIconSide) {
        fail(valuesAt, "XPM image size must be from 1 to " + std::to_string(kMaxIconSide) +
                           " pixels each way");
    }
    if (cpp < 1 || cpp > kMaxCharsPerPixel) {
        fail(valuesAt, "XPM image must use 1 or " + std::to_string(kMaxCharsPerPixel) +
                           " characters per pixel");
    }
    // The upper limit also keeps 1 + colours from wrapping round to 0, which would defeat the
    // length checks that follow.
    if (colours < 1 || colours > kMaxXpmColours) {
        fail(valuesAt, "XPM image must have from 1 to " + std::to_string(kMaxXpmColours) +
                           " colours (the " + std::to_string(kPalette.size()) +
                           " of the palette and None)");
    }
    // Without a written hot spot the centre is used: 16 for a width of 32, 0 for a width of 1.
    // That is always inside, so only a written one is checked.
    icon.hotX = icon.width / 2;
    icon.hotY = icon.height / 2;
    if (values.size() == 6) {
        icon.hotX = v[4];
        icon.hotY = v[5];
        if (icon.hotX >= icon.width || icon.hotY >= icon.height) {
            fail(valuesAt, "XPM hot spot lies outside the image");
        }
    }
    if (strings.size() < 1 + colours) {
        fail({fileName, strings.back().line}, "XPM image ends inside its colour table");
    }

    // Lies outside the palette's indices, which start at 0, so it cannot be mistaken for a colour.
    constexpr int kTransparent = -1;
    std::map<std::string, int> colourOf;
    for (unsigned i = 0; i < colours; ++i) {
        const XpmString& entry = strings[1 + i];
        const Location where{fileName, entry.line};
        // Needed before the substr at cpp below, which throws when it starts past the end of the
        // text.
        if (entry.text.size() < cpp) {
            fail(where, "XPM colour entry is shorter than its pixel characters");
        }
        // Cut by position and not by words, because a blank can be a pixel character: with one
        // character per pixel, "  c None" defines the blank.
        const std::string key = entry.text.substr(0, cpp);
        const std::vector<std::string> parts = words(std::string_view(entry.text).substr(cpp));
        std::optional<std::string> visual;
        // Goes by pairs of key and value, so a value that happens to be "c" is not read as a key.
        // If 'c' is given twice, the last one counts.
        for (std::size_t k = 0; k + 1 < parts.size(); k += 2) {
            if (parts[k] == "c") {
                visual = parts[k + 1];
            }
        }
        if (!visual) {
            fail(where, "XPM colour entry for '" + key + "' has no 'c' colour");
        }
        int index = kTransparent;
        if (!text::equalsIgnoringCase(*visual, "None")) {
            const auto rgb = hexColour(*visual);
            if (!rgb) {
                fail(where, "XPM colour '" + *visual + "' must be written #RRGGBB or None");
            }
            // No nearest colour is sought: #CCCCCC gives index 8, while #C0C0C0 is refused.
            const auto found = std::find(kPalette.begin(), kPalette.end(), *rgb);
            if (found == kPalette.end()) {
                fail(where, "XPM colour " + *visual + " is not one of the " +
                                std::to_string(kPalette.size()) + " palette colours");
            }
            index = static_cast<int>(found - kPalette.begin());
        }
        if (!colourOf.emplace(key, index).second) {
            fail(where, "XPM colour characters '" + key + "' are defined twice");
        }
    }

    // Rounds up to whole bytes: 20 pixels take (20 + 7) / 8 = 3 bytes, and the last 4 bits stay 0.
    const std::size_t rowBytes = (icon.width + 7) / 8;
    // The zero fill matters: transparent pixels keep index 0, opaque ones keep AND bit 0, and the
    // XOR mask is not written again.
    icon.pixels.assign(static_cast<std::size_t>(icon.width) * icon.height, 0);
    icon.andMask.assign(rowBytes * icon.height, 0);
    icon.xorMask.assign(rowBytes * icon.height, 0);
    const std::size_t firstRow = 1 + colours;
    // The colour table check has already ensured at least firstRow strings, so the subtraction in
    // the message cannot go below zero.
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
        // The exact length guarantees that each substr below yields a full key of cpp characters.
        if (row.text.size() != static_cast<std::size_t>(icon.width) * cpp) {
            fail(where, "XPM pixel row is " + std::to_string(row.text.size()) +
                            " characters long, " + std::to_string(icon.width * cpp) + " expected");
        }
        for (unsigned x = 0; x < icon.width; ++x) {
            const std::string key = row.text.substr(static_cast<std::size_t>(x) * cpp, cpp);
            const auto found = colourOf.find(key);
            if (found == colourOf.end()) {
                // Counts pixels from 1, not characters.
                fail(where, "XPM pixel '" + key + "' in column " + std::to_string(x + 1) +
                                " has no colour");
            }
            // For a width of 20, pixel x = 10 in row y = 2 is in byte 2 * 3 + 10 / 8 = 7, with
            // mask 0x80 >> 2 = 0x20.
            const std::size_t bit = y * rowBytes + x / 8;
            const auto mask = static_cast<std::uint8_t>(0x80u >> (x % 8));
            if (found->second == kTransparent) {
                // Transparent: the screen shows through (AND 1, XOR 0).
                icon.andMask[bit] |= mask;
            } else {
                // Unlike the masks, rows here are not padded: one byte per pixel, width bytes per
                // row.
                icon.pixels[static_cast<std::size_t>(y) * icon.width + x] =
                    static_cast<std::uint8_t>(found->second);
            }
        }
    }
    return icon;
}

} // namespace

// Gives either an icon or an error. The icon's id is still 0, and the caller sets it.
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
