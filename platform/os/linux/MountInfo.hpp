// /proc/[pid]/mountinfo as proc(5) describes it, parsed by pure functions
// over its text; no system calls.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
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

// True for the file system types whose files are always there to be read:
// local disks, memory and the kernel's own. Anything else (FUSE, NFS, SMB,
// 9p, Ceph, a type not known here) may stop answering, and a thread that
// asks it anything, even a stat, may then wait in the kernel for ever.
bool answersAlways(std::string_view fsType);

// The device of a file as the kernel writes it in maps and mountinfo.
struct Device {
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    bool operator==(const Device&) const = default;
};

// A file mapping of a maps text: the file's device and inode as the kernel
// has them, without asking the file's file system.
struct FileMapping {
    Device device;
    std::uint64_t inode = 0;
    bool operator==(const FileMapping&) const = default;
};

// The mapping of `path` in a maps text (proc(5) /proc/[pid]/maps: "address
// perms offset major:minor inode path", the address range and the device in
// hexadecimal). `path` is as readlink gives it; maps writes a newline in a
// path as "\012". With `address` 0 the first mapping that names `path`;
// otherwise only the mapping that holds `address`, and only if it names
// `path`: the address of the program's text (stat field 26) tells the
// program file's own mapping from another file mapped under the same name
// (one opened before a mount was laid over its directory). Nothing when no
// such mapping is there.
std::optional<FileMapping> mappingOf(std::string_view maps, std::string_view path,
                                     std::uint64_t address = 0);
inline std::optional<Device> deviceOfMapping(std::string_view maps, std::string_view path) {
    const std::optional<FileMapping> m = mappingOf(maps, path);
    return m ? std::optional<Device>(m->device) : std::nullopt;
}

// The mount seen at exactly `point`: the last one mounted there, or null.
const MountEntry* mountAt(const std::vector<MountEntry>& mounts, std::string_view point);

// The mount a device is mounted by (the last entry of that device), or null
// when no entry of the table shows it.
const MountEntry* mountOfDevice(const std::vector<MountEntry>& mounts, Device device);

// Answers the target of a symbolic link at an absolute path, or nothing when
// that path is not a symbolic link (or cannot be read).
using ReadLink = std::function<std::optional<std::string>(const std::string& path)>;

// Walks `path` as path resolution would (proc(5) mount points, symbolic
// links through `readLink`, "." and ".."), and answers the first mount on the
// way whose type may not answer, or null when the path crosses only mounts
// that always answer. `readLink` is only asked about paths whose every
// directory lies on such mounts, and about a mount point only once its own
// type was found to answer. A relative path is taken from "/".
const MountEntry* unansweringMountOnPath(const std::vector<MountEntry>& mounts,
                                         std::string_view path, const ReadLink& readLink);

} // namespace korv::os::linux_proc
