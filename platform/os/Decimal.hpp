// The one strict reader of decimal numbers: for /proc entry names and for the
// arguments of the korvelin-kill helper, where a lax reader could turn a typo
// or a hostile string into the id of a process nobody chose.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace korv::os {

// The value of `text` when it is a plain decimal number no greater than `max`:
// one or more of the digits 0-9 and nothing else (no sign, blank, base prefix
// or suffix), and no leading zero unless the number is 0 itself.
std::optional<std::uint64_t> parseDecimal(std::string_view text, std::uint64_t max = UINT64_MAX);

} // namespace korv::os
