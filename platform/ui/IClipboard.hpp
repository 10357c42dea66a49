// The desktop's clipboard, for plain text.
#pragma once

#include <string>

class IClipboard {
public:
    // Puts UTF-8 text on the clipboard (invalid bytes become U+FFFD).
    static void setText(const char* text);
    // The text on the clipboard as UTF-8, "" when it holds none.
    static std::string text();
};
