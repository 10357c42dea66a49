// korvelin-snapshot --json: one snapshot as one JSON document for scripts.
#pragma once

#include "ProcessInfo.hpp"

#include <string>
#include <string_view>

// The bytes of a name as a JSON string that keeps every one of them. JSON
// strings are Unicode, names are bytes; the mapping is:
// - a well-formed UTF-8 sequence stands for itself, except the characters
//   U+EF80 to U+EFFF;
// - every other byte b (one that is not part of well-formed UTF-8, or one of
//   the three bytes of a character U+EF80 to U+EFFF) becomes the private-use
//   character U+EF00 + b, which lies in U+EF80 to U+EFFF since b >= 0x80.
// So a text in valid UTF-8 without those 128 private-use characters is
// written as it is, and the bytes come back from any text by turning each
// character U+EF80 to U+EFFF into the byte (code point - 0xEF00) and every
// other character into its UTF-8 form (BytesOfExactText).
std::string ExactText(std::string_view bytes);
// The bytes ExactText was given; text is well-formed UTF-8.
std::string BytesOfExactText(std::string_view text);

// The whole document for the table's last snapshot: an array in table order,
// one object per entry (with its threads when `details`). Facts the snapshot
// does not carry are read from the table's source now.
std::string SnapshotJson(PI_Object& table, bool details);
