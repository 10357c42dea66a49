// The texts of a parsed resource script as entries of a gettext template
// (.pot), so that translators see the menus and the string table beside the
// program's own words: UTF-8, one entry per distinct text, each with the
// places that give it.
#pragma once

#include "korvrc/Script.hpp"

#include <string>

namespace korv::rc {

// sourceName is the script's path as the references name it
// ("src/resources/korvelin.rc"). The entries only: the template's header
// comes from xgettext, which the template is merged with.
std::string emitPot(const Script& script, const std::string& sourceName);

// A PO string literal (with quotes) for UTF-8 text: backslash, quote, tab
// and line feed escaped.
std::string poStringLiteral(const std::string& utf8);

} // namespace korv::rc
