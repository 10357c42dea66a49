#include "Words.hpp"

#include "res/Text.hpp"

#include <clocale>
#include <cstring>
#include <filesystem>
#include <libintl.h>

namespace korv::words {

const char* tr(const char* english) {
    return ::dgettext(kTextDomain, english);
}

const char* trc(const char* context, const char* english) {
    // The catalog keys a text with a context as "context\004text", the form
    // msgfmt writes for msgctxt.
    std::string key = std::string(context) + '\004' + english;
    const char* found = ::dgettext(kTextDomain, key.c_str());
    return found == key.c_str() ? english : found;
}

const char* trn(const char* one, const char* many, unsigned long n) {
    return ::dngettext(kTextDomain, one, many, n);
}

std::string fill(std::string_view text, std::initializer_list<std::string_view> args) {
    return text::fillPlaceholders(text, args);
}

std::string catalogDir(const std::string& installed) {
    // The program's own path, never a name from the environment: the build
    // tree's programs lie at its top, beside share/locale; an installed one in
    // PREFIX/bin.
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        // Beside it (the build tree), then below the prefix it is installed
        // in (bin/../share/locale), which may not be the configured one.
        for (const std::filesystem::path& dir :
             {self.parent_path() / "share" / "locale",
              self.parent_path().parent_path() / "share" / "locale"}) {
            if (std::filesystem::is_directory(dir, ec)) {
                return dir.string();
            }
        }
    }
    return installed;
}

void useCatalogs() {
#ifndef KORV_LOCALE_DIR
#error "KORV_LOCALE_DIR must name the installed catalogs' directory"
#endif
    useCatalogs(catalogDir(KORV_LOCALE_DIR));
}

void useCatalogs(const std::string& localeDir) {
    // Only the language of messages is taken from the environment: numbers
    // and dates keep the forms the program writes them in.
    std::setlocale(LC_MESSAGES, "");
    // The character set too, so that the system's own words (strerror) come
    // in the language's script rather than transliterated.
    std::setlocale(LC_CTYPE, "");
    ::bindtextdomain(kTextDomain, localeDir.c_str());
    ::bind_textdomain_codeset(kTextDomain, "UTF-8");
}

} // namespace korv::words
