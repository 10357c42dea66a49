// /proc/[pid]/mountinfo as proc(5) describes it, parsed by pure functions
// over its text; no system calls.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korv::os::linux_proc {

// One line of mountinfo: "36 35 98:0 /mnt1 /mnt2 rw,noatime master:1 - ext3
// /dev/root rw,errors=continue".
struct MountEntry {
    std::uint32_t major = 0; // (3) major:minor of st_dev for files on it
    std::uint32_t minor = 0;
    std::string mountPoint;   // (5), its octal escapes (\040 for a blank) undone
    std::string fsType;       // (9) after the " - " separator, e.g. "fuse.sshfs"
    std::string superOptions; // (11) per-super-block options, e.g. "rw,hidepid=2"
};

// Every well-formed line of a mountinfo text; damaged lines are passed over.
std::vector<MountEntry> parseMountInfo(std::string_view text);

// The value of the hidepid option of the proc mount at `mountPoint`
// ("1", "2", "invisible", "noaccess", "ptraceable"), or "" when that mount
// hides nothing (no option, "0" or "off") or is not in the table. The last
// mount at a point is the one that is seen.
std::string hidepidAt(const std::vector<MountEntry>& mounts, std::string_view mountPoint);

} // namespace korv::os::linux_proc
