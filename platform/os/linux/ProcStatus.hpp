// Lines of /proc/[pid]/status and /proc/stat (proc(5)) that the process
// source reads on demand, as pure functions over the bytes of one file.
#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>
#include <system_error>

namespace korv::os::linux_proc {

// A decimal number as the kernel writes one: digits only, no sign, blank or
// leading zero (0 itself allowed), within the range of T.
template <class T> std::optional<T> parseDecimal(std::string_view s) {
    if (s.empty() || (s.size() > 1 && s.front() == '0') || s.front() < '0' || s.front() > '9') {
        return std::nullopt;
    }
    T v{};
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc{} || end != s.data() + s.size()) {
        return std::nullopt;
    }
    return v;
}

// The last field of the "NSpid:" line of a status file: the id in the
// innermost pid namespace. Nothing when the line is absent (before Linux 4.1)
// or any of its fields is not an id.
std::optional<std::uint32_t> parseNsPid(std::string_view statusFile);

// The effective user id: the second field of the "Uid:" line.
std::optional<std::uint32_t> parseEffectiveUid(std::string_view statusFile);

// The "btime" line of /proc/stat: when the system booted, in seconds since
// the epoch.
std::optional<std::int64_t> parseBootTime(std::string_view statFile);

} // namespace korv::os::linux_proc
