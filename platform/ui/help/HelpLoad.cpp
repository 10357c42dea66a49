#include "ui/help/HelpLoad.hpp"

#include <fstream>

namespace korv::help {

HelpParseResult loadHelpFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return {std::nullopt, HelpError{path, 0, "cannot be opened"}};
    }
    std::string bytes;
    char chunk[65536];
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
        bytes.append(chunk, static_cast<std::size_t>(in.gcount()));
        if (bytes.size() > kMaxHelpFileBytes) {
            return {std::nullopt, HelpError{path, 0, "the file is larger than 4 MiB"}};
        }
    }
    if (in.bad()) {
        return {std::nullopt, HelpError{path, 0, "cannot be read"}};
    }
    return parseHelp(bytes, path);
}

} // namespace korv::help
