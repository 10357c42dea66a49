/*
 * Splits a search path at its colons, expands the tokens in each element, then keeps the results
 * that are absolute. Splitting comes before expansion, so a ':' inside a token's value stays part
 * of its directory. The work is purely on text: ".." and symbolic links are left as they are.
 */
#include "os/elf/SearchPath.hpp"

#include <optional>

namespace korv::os::elf {

namespace {

bool isNameChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// If `s` starts with token `name` after its '$' ("NAME" not followed by a name
// character, or "{NAME}"), answers how many characters after the '$' it takes.
std::size_t tokenLength(std::string_view s, std::string_view name) {
    // The character after the name decides: "LIB/x" matches LIB with length 3, while "LIBRARY"
    // does not match.
    if (s.starts_with(name) && (s.size() == name.size() || !isNameChar(s[name.size()]))) {
        return name.size();
    }
    if (s.size() >= name.size() + 2 && s[0] == '{' && s.substr(1, name.size()) == name &&
        s[name.size() + 1] == '}') {
        return name.size() + 2;
    }
    return 0;
}

// Expands one element; nullopt when it uses a token whose value is unknown.
std::optional<std::string> expandElement(std::string_view element, const DynamicTokens& tokens) {
    const std::pair<std::string_view, const std::string*> known[] = {
        {"ORIGIN", &tokens.origin}, {"LIB", &tokens.lib}, {"PLATFORM", &tokens.platform}};
    std::string out;
    for (std::size_t i = 0; i < element.size(); ++i) {
        if (element[i] != '$') {
            out += element[i];
            continue;
        }
        std::string_view rest = element.substr(i + 1);
        bool matched = false;
        for (const auto& [name, value] : known) {
            // The length leaves out the '$' that i stands on, and the loop's own ++i makes up for
            // it. In "$LIB/x", i goes from 0 to 3, then to 4, the '/'.
            if (std::size_t len = tokenLength(rest, name); len != 0) {
                // One unknown value gives up the whole element, since a path with a hole in it
                // would name a different directory.
                if (value->empty()) {
                    return std::nullopt;
                }
                out += *value;
                i += len;
                matched = true;
                break;
            }
        }
        if (!matched) {
            out += '$'; // not a token the loader knows: kept as written
        }
    }
    return out;
}

} // namespace

std::string originOf(std::string_view programPath) {
    constexpr std::string_view deleted = " (deleted)";
    if (programPath.ends_with(deleted)) {
        programPath.remove_suffix(deleted.size());
    }
    std::size_t slash = programPath.find_last_of('/');
    if (slash == std::string_view::npos) {
        return {};
    }
    // A program directly under the root, such as "/init", has its slash at 0; cutting there would
    // leave "", which means unknown.
    return slash == 0 ? std::string("/") : std::string(programPath.substr(0, slash));
}

std::vector<std::string> expandSearchPath(std::string_view value, const DynamicTokens& tokens) {
    std::vector<std::string> dirs;
    while (true) {
        std::size_t colon = value.find(':');
        std::optional<std::string> dir = expandElement(value.substr(0, colon), tokens);
        // The test looks at the expanded text, so "$ORIGIN/lib" passes once the origin is
        // absolute.
        if (dir && !dir->empty() && dir->front() == '/') {
            // Stopping at one character keeps the root: "//" becomes "/", not "".
            while (dir->size() > 1 && dir->back() == '/') {
                dir->pop_back();
            }
            dirs.push_back(std::move(*dir));
        }
        if (colon == std::string_view::npos) {
            break;
        }
        value.remove_prefix(colon + 1);
    }
    return dirs;
}

} // namespace korv::os::elf
