#include "res/TextCodec.hpp"

#include <cstdio>

namespace korv::text {

namespace {

// Code page 850 (multilingual Latin 1), bytes 0x80 to 0xFF. Bytes below 0x80
// are ASCII.
constexpr char16_t kCp850High[128] = {
    // 0x80
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, //
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5, //
    // 0x90
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, //
    0x00FF, 0x00D6, 0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192, //
    // 0xA0
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, //
    0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, //
    // 0xB0
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x00C0, //
    0x00A9, 0x2563, 0x2551, 0x2557, 0x255D, 0x00A2, 0x00A5, 0x2510, //
    // 0xC0
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3, //
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x00A4, //
    // 0xD0
    0x00F0, 0x00D0, 0x00CA, 0x00CB, 0x00C8, 0x0131, 0x00CD, 0x00CE, //
    0x00CF, 0x2518, 0x250C, 0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580, //
    // 0xE0
    0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE, //
    0x00DE, 0x00DA, 0x00DB, 0x00D9, 0x00FD, 0x00DD, 0x00AF, 0x00B4, //
    // 0xF0
    0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6, 0x00A7, 0x00F7, 0x00B8, //
    0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0, //
};

constexpr char32_t kReplacement = 0xFFFD;

// The sequence that starts at in[i]: answers whether it is well-formed and
// sets taken to its length, or to the length of the maximal invalid subpart
// that a single replacement stands for.
bool sequenceAt(std::string_view in, size_t i, size_t& taken) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(in[k]); };
    const unsigned char b = byte(i);
    taken = 1;
    if (b < 0x80) {
        return true;
    }
    // Length and the allowed range of the second byte, per the table of
    // well-formed sequences in Unicode 15, section 3.9 (D92): this rules
    // out overlong forms, surrogates and values above U+10FFFF.
    size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
        len = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        len = 3;
        if (b == 0xE0) {
            lo = 0xA0;
        }
        if (b == 0xED) {
            hi = 0x9F;
        }
    } else if (b >= 0xF0 && b <= 0xF4) {
        len = 4;
        if (b == 0xF0) {
            lo = 0x90;
        }
        if (b == 0xF4) {
            hi = 0x8F;
        }
    }
    if (len == 0) {
        return false;
    }
    // Take as many bytes as still fit a well-formed sequence; a shorter run
    // is one maximal invalid subpart.
    while (taken < len && i + taken < in.size()) {
        const unsigned char c = byte(i + taken);
        const unsigned char l = taken == 1 ? lo : 0x80;
        const unsigned char h = taken == 1 ? hi : 0xBF;
        if (c < l || c > h) {
            break;
        }
        ++taken;
    }
    return taken == len;
}

} // namespace

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

char32_t cp850ToUnicode(unsigned char byte) {
    return byte < 0x80 ? char32_t{byte} : char32_t{kCp850High[byte - 0x80]};
}

std::string cp850ToUtf8(std::string_view cp850) {
    std::string out;
    out.reserve(cp850.size() * 2);
    for (char ch : cp850) {
        appendUtf8(out, cp850ToUnicode(static_cast<unsigned char>(ch)));
    }
    return out;
}

std::string sanitizeUtf8(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    size_t taken = 0;
    for (size_t i = 0; i < in.size(); i += taken) {
        if (sequenceAt(in, i, taken)) {
            out.append(in.substr(i, taken));
        } else {
            appendUtf8(out, kReplacement);
        }
    }
    return out;
}

bool isWellFormedUtf8(std::string_view in) {
    size_t taken = 0;
    for (size_t i = 0; i < in.size(); i += taken) {
        if (!sequenceAt(in, i, taken)) {
            return false;
        }
    }
    return true;
}

namespace {

// The code points of Unicode's general category Cf (format characters: bidi
// embeddings, overrides, isolates and marks, zero-width spaces and joiners,
// the byte order mark, interlinear annotation, tags) and the line and
// paragraph separators. Each can reorder, hide or break the text around it.
constexpr struct {
    char32_t first, last;
} kInvisible[] = {
    {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},
    {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},
    {0x200B, 0x200F},   {0x2028, 0x202E},   {0x2060, 0x2064},   {0x2066, 0x206F},
    {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD},
    {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
    {0xE0020, 0xE007F},
};

bool mustEscape(char32_t c) {
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
        return true; // C0, DEL and C1 controls; 0x9B alone is a terminal's CSI
    }
    for (const auto& r : kInvisible) {
        if (c >= r.first && c <= r.last) {
            return true;
        }
    }
    return false;
}

void appendOctal(std::string& out, unsigned char u) {
    out.push_back('\\');
    out.push_back(static_cast<char>('0' + ((u >> 6) & 7)));
    out.push_back(static_cast<char>('0' + ((u >> 3) & 7)));
    out.push_back(static_cast<char>('0' + (u & 7)));
}

void appendCodePoint(std::string& out, char32_t cp) {
    char buf[16];
    const int n = cp <= 0xFFFF
                      ? std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(cp))
                      : std::snprintf(buf, sizeof buf, "\\U%08X", static_cast<unsigned>(cp));
    out.append(buf, static_cast<std::size_t>(n));
}

} // namespace

std::size_t decodeUtf8(std::string_view s, char32_t& cp) {
    std::size_t len = 0;
    if (s.empty() || !sequenceAt(s, 0, len)) {
        return 0;
    }
    // The bits of the lead byte that belong to the code point, by length.
    constexpr unsigned char kLeadBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    cp = static_cast<unsigned char>(s[0]) & kLeadBits[len];
    for (std::size_t i = 1; i < len; ++i) {
        cp = (cp << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
    }
    return len;
}

void appendEscaped(std::string& out, std::string_view raw) {
    while (!raw.empty()) {
        // Most names are printable ASCII: such a run is taken whole.
        std::size_t plain = 0;
        while (plain < raw.size() && raw[plain] >= 0x20 && raw[plain] < 0x7F &&
               raw[plain] != '\\') {
            ++plain;
        }
        if (plain != 0) {
            out.append(raw.substr(0, plain));
            raw.remove_prefix(plain);
            continue;
        }
        char32_t cp = 0;
        const std::size_t len = decodeUtf8(raw, cp);
        if (len == 0) {
            appendOctal(out, static_cast<unsigned char>(raw[0])); // not UTF-8: the byte itself
            raw.remove_prefix(1);
            continue;
        }
        if (cp == '\\') {
            out.append("\\\\"); // so that an escape in the text cannot pass for one of ours
        } else if (cp < 0x80 && mustEscape(cp)) {
            appendOctal(out, static_cast<unsigned char>(cp));
        } else if (mustEscape(cp)) {
            appendCodePoint(out, cp);
        } else {
            out.append(raw.substr(0, len));
        }
        raw.remove_prefix(len);
    }
}

} // namespace korv::text
