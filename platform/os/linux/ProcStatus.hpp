// Lines of /proc/[pid]/status and /proc/stat (proc(5)) that the process
// source reads on demand, as pure functions over the bytes of one file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace korv::os::linux_proc {

// The last field of the "NSpid:" line of a status file: the id in the
// innermost pid namespace. Nothing when the line is absent (before Linux 4.1)
// or any of its fields is not an id.
std::optional<std::uint32_t> parseNsPid(std::string_view statusFile);
// How many ids the "NSpid:" line gives: one for each pid namespace from the
// one of the /proc read down to the process's own (0 without the line).
std::size_t nsPidLevels(std::string_view statusFile);

// What SIGTERM sent to a process does, from its status file.
enum class TermFate {
    delivered,     // it ends or handles it, as far as status tells
    droppedAsInit, // first process of its pid namespace (NSpid ends in 1) with
                   // no handler (SigCgt): the kernel drops the signal
    unknown,       // the SigCgt line is missing or damaged
};

// `pidInView` is the process's id in the /proc that was read; it stands for
// NSpid where a kernel before 4.1 gives no such line.
TermFate sigtermFate(std::string_view statusFile, std::uint32_t pidInView);

// The effective user id: the second field of the "Uid:" line.
std::optional<std::uint32_t> parseEffectiveUid(std::string_view statusFile);

// The "btime" line of /proc/stat: when the system booted, in seconds since
// the epoch.
std::optional<std::int64_t> parseBootTime(std::string_view statFile);

} // namespace korv::os::linux_proc
