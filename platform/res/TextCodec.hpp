// Text encodings. Texts from the resources are stored in code page 850; texts
// from the system (file paths, process names) are UTF-8 but may hold invalid
// byte sequences. Both are turned into valid UTF-8 before they are shown.
#pragma once

#include <string>
#include <string_view>

namespace korv::text {

// The Unicode code point of one code page 850 byte.
char32_t cp850ToUnicode(unsigned char byte);
// A code page 850 text as UTF-8.
std::string cp850ToUtf8(std::string_view cp850);
// A UTF-8 text with every invalid sequence (bad lead byte, missing or stray
// continuation byte, overlong form, surrogate, value above U+10FFFF) replaced
// by U+FFFD, one replacement per maximal invalid subpart.
std::string sanitizeUtf8(std::string_view bytes);
// True when sanitizeUtf8 would leave bytes as they are.
bool isWellFormedUtf8(std::string_view bytes);

// Appends code point `c` (at most U+10FFFF, no surrogate) in UTF-8.
void appendUtf8(std::string& out, char32_t c);

// The length of the well-formed UTF-8 sequence at the start of s (RFC 3629:
// no overlong form, no surrogate, nothing above U+10FFFF) and its code
// point; 0 when s does not start with one (or is empty).
std::size_t decodeUtf8(std::string_view s, char32_t& cp);

// Appends `raw` to `out` as a name is shown, in the window and in the
// snapshot alike, so that no name can reorder, hide or break the text around
// it, nor send a terminal a command:
// - every C0 control and DEL, and every byte that is not part of well-formed
//   UTF-8, as a backslash and three octal digits ("a\nb" becomes "a\012b",
//   a lone 0x9B "\233");
// - C1 controls (U+0080-U+009F), format characters (bidi embeddings,
//   overrides, isolates and marks, zero-width characters, the BOM, tags) and
//   the line and paragraph separators as "\u" and four hex digits (U+202E
//   becomes "\u202E"), or "\U" and eight above U+FFFF;
// - a backslash doubled, so that a name cannot fake one of these escapes.
// Everything else, printable UTF-8 included, is kept as it is.
void appendEscaped(std::string& out, std::string_view raw);

} // namespace korv::text
