#include "ui/help/HelpLoad.hpp"

#include "os/SmallFile.hpp"

#include <cstdint>
#include <vector>

namespace korv::help {

HelpParseResult loadHelpFile(const std::string& path, const HelpFileKind& kind) {
    // Only a regular file is read, and it is opened so that a FIFO in its
    // place cannot block.
    std::vector<std::uint8_t> bytes;
    switch (korv::os::readSmallFile(path, kMaxHelpFileBytes, bytes)) {
    case korv::os::ReadStatus::ok:
        break;
    case korv::os::ReadStatus::missing:
    case korv::os::ReadStatus::notPermitted:
        return {std::nullopt, HelpError{path, 0, "cannot be opened"}};
    case korv::os::ReadStatus::notRegular:
        return {std::nullopt, HelpError{path, 0, "is not a regular file"}};
    case korv::os::ReadStatus::tooLarge:
        return {std::nullopt, HelpError{path, 0, "the file is larger than 4 MiB"}};
    case korv::os::ReadStatus::failed:
        return {std::nullopt, HelpError{path, 0, "cannot be read"}};
    }
    return parseHelp(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                     path, kind);
}

} // namespace korv::help
