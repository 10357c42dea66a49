// The translations of a gettext catalog (po/LANG.po) as the fit test needs
// them: from the text shown back to the English text it translates.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

struct PoEntry {
    std::string context;            // msgctxt, "" when none
    std::string english;            // msgid
    std::vector<std::string> shown; // msgstr, or each msgstr[n]; "" where untranslated
};

// Parses the text of a .po file (PO format as GNU gettext writes it: quoted
// strings continued on the next lines, C escapes). The header entry (empty
// msgid) and obsolete "#~" entries are left out; a line it cannot read is
// skipped.
std::vector<PoEntry> parsePo(std::string_view text);

// From each translated text to its English one (the first where two
// English texts share a translation).
std::map<std::string, std::string> englishOf(const std::vector<PoEntry>& entries);
