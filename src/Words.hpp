// The program's words in the user's language: every text a user reads is
// written in English in the code, marked with one of the functions below, and
// looked up in the gettext catalog of the text domain "korvelin"
// (po/LANG.po, compiled to share/locale/LANG/LC_MESSAGES/korvelin.mo).
// `make po` collects the marked texts into po/korvelin.pot; po/README.md says
// how to add a language.
//
// Under an English, C or POSIX locale, or where no catalog has the text, each
// function answers the English text unchanged.
//
// A sentence is always one whole text: values go in through numbered
// placeholders (%1, %2, ... filled by `fill`), never by joining pieces, so
// that a translation may put them in its own order. A comment beginning with
// TRANSLATORS: right before the call goes into the template for the
// translator (what a placeholder holds, where a short text is shown).
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace korv::words {

// The program's text domain.
inline constexpr const char* kTextDomain = "korvelin";

// The text in the user's language.
const char* tr(const char* english);
// The same for a text whose English is used with another meaning elsewhere:
// `context` tells the two apart ("the priority", "a state").
const char* trc(const char* context, const char* english);
// A text that depends on a number: `one` for 1 in English, `many` for the
// others; the catalog has as many forms as its language needs.
const char* trn(const char* one, const char* many, unsigned long n);
// Marks a text for the template where it stands in a table; tr() it where it
// is shown.
constexpr const char* noop(const char* english) {
    return english;
}

// The template with %1 ... %9 replaced by args (in that order); any other
// '%' stays as it is. A placeholder without its argument is left as written.
std::string fill(std::string_view text, std::initializer_list<std::string_view> args);

// Where the catalogs are: share/locale beside the program when it runs from
// the build tree (which has one), else share/locale below the prefix it is
// installed in (its bin/..), else `installed`, the configured prefix's.
std::string catalogDir(const std::string& installed);

// Looks the program's texts up in `localeDir` (its LANG/LC_MESSAGES/korvelin.mo),
// in UTF-8 whatever the locale's own character set, in the language that the
// environment's LANGUAGE, LC_ALL, LC_MESSAGES and LANG choose (gettext(3)).
// Call it at start, before any text is looked up. Without an argument: the
// catalogs of catalogDir(the installed directory).
void useCatalogs(const std::string& localeDir);
void useCatalogs();

} // namespace korv::words
