#include "ui/help/HelpLoad.hpp"

#include "os/elf/FileRead.hpp"

#include <cstdint>
#include <vector>

namespace korv::help {

HelpParseResult loadHelpFile(const std::string& path) {
    // Only a regular file is read, and it is opened so that a FIFO in its
    // place cannot block.
    std::vector<std::uint8_t> bytes;
    switch (korv::os::elf::readSmallFile(path, kMaxHelpFileBytes, bytes)) {
    case korv::os::elf::ReadStatus::ok:
        break;
    case korv::os::elf::ReadStatus::missing:
    case korv::os::elf::ReadStatus::notPermitted:
        return {std::nullopt, HelpError{path, 0, "cannot be opened"}};
    case korv::os::elf::ReadStatus::notRegular:
        return {std::nullopt, HelpError{path, 0, "is not a regular file"}};
    case korv::os::elf::ReadStatus::tooLarge:
        return {std::nullopt, HelpError{path, 0, "the file is larger than 4 MiB"}};
    case korv::os::elf::ReadStatus::failed:
        return {std::nullopt, HelpError{path, 0, "cannot be read"}};
    }
    return parseHelp(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                     path);
}

} // namespace korv::help
