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

} // namespace korv::text
