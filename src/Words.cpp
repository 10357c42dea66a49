#include "Words.hpp"

#include <clocale>
#include <cstring>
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
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%' && i + 1 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '9') {
            const auto k = static_cast<std::size_t>(text[i + 1] - '1');
            if (k < args.size()) {
                out += *(args.begin() + k);
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

void useCatalogs(const std::string& localeDir) {
    // Only the language of messages is taken from the environment: numbers
    // and dates keep the forms the program writes them in.
    std::setlocale(LC_MESSAGES, "");
    ::bindtextdomain(kTextDomain, localeDir.c_str());
    ::bind_textdomain_codeset(kTextDomain, "UTF-8");
}

} // namespace korv::words
