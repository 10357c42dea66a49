// Lines of /proc/[pid]/status and /proc/stat (proc(5)) that the process
// source reads on demand, as pure functions over the bytes of one file.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace korv::os::linux_proc {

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
