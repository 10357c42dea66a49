/*
 * Reads digits left to right and gives up with nullopt at the first one it refuses.
 */
#include "os/Decimal.hpp"

namespace korv::os {

std::optional<std::uint64_t> parseDecimal(std::string_view text, std::uint64_t max) {
    if (text.empty() || (text.size() > 1 && text.front() == '0')) {
        return std::nullopt;
    }
    std::uint64_t v = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying: "256" with max 255 stops at 25 > (255 - 6) / 10 = 24.
        if (v > (max - digit) / 10) {
            return std::nullopt;
        }
        v = v * 10 + digit;
    }
    return v;
}

} // namespace korv::os
