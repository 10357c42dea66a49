/*
 * Turns a NUL-separated record into one string by escaping each piece and joining them with
 * blanks.
 */
#include "os/linux/CommandLine.hpp"

#include "os/linux/ModuleNames.hpp"

namespace korv::os::linux_proc {

std::string joinCommandLine(std::string_view raw) {
    if (!raw.empty() && raw.back() == '\0') {
        raw.remove_suffix(1);
    }
    std::string out;
    if (raw.empty()) {
        return out;
    }
    for (std::size_t at = 0;;) {
        // With no NUL left, find gives npos, capped here to the size; "a\0\0b" keeps its empty
        // middle piece, giving two blanks.
        const std::size_t end = std::min(raw.find('\0', at), raw.size());
        appendEscaped(out, raw.substr(at, end - at));
        if (end == raw.size()) {
            return out;
        }
        out.push_back(' ');
        at = end + 1;
    }
}

} // namespace korv::os::linux_proc
