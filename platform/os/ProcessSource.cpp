#include "ProcessSource.hpp"

#include <algorithm>

#include <cstring>

namespace korv::os {

std::size_t copyName(std::string_view name, char* dest, std::size_t len) {
    if (len == 0) {
        return 0;
    }
    std::size_t n = std::min(name.size(), len - 1);
    if (n < name.size()) {
        // Step back over continuation bytes (10xxxxxx) to the start of the sequence.
        while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) {
            --n;
        }
    }
    if (n != 0) {
        std::memcpy(dest, name.data(), n);
    }
    dest[n] = '\0';
    return n;
}

const char* killResultText(int result) {
    switch (result) {
    case killSuccess:
        return "The process was asked to end.";
    case killNotPermitted:
        return "Not permitted: the process belongs to another user.";
    case killAlreadyEnded:
        return "The process has already ended.";
    case killIdReused:
        return "The process has ended and its id now belongs to another process; "
               "nothing was ended.";
    case killInvalidId:
        return "That is not a valid process id; nothing was ended.";
    default:
        return "The process could not be ended.";
    }
}

} // namespace korv::os
