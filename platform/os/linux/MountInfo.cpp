#include "os/linux/MountInfo.hpp"

#include "res/Text.hpp"

#include <algorithm>

namespace korv::os::linux_proc {

namespace {

// Splits off the next field separated by blanks; empty at the end.
std::string_view nextField(std::string_view& s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    std::size_t n = 0;
    while (n < s.size() && s[n] != ' ' && s[n] != '\t') {
        ++n;
    }
    const std::string_view f = s.substr(0, n);
    s.remove_prefix(n);
    return f;
}

bool parseU32(std::string_view s, std::uint32_t& v) {
    const std::optional<std::uint32_t> n = text::parseNumber<std::uint32_t>(s);
    if (n) {
        v = *n;
    }
    return n.has_value();
}

// The kernel writes blank, tab, newline and backslash in mount points as a
// backslash and three octal digits.
std::string unescapeOctal(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto oct = [](char c) { return c >= '0' && c <= '7'; };
        if (s[i] == '\\' && i + 3 < s.size()) {
            if (oct(s[i + 1]) && oct(s[i + 2]) && oct(s[i + 3])) {
                out.push_back(static_cast<char>(((s[i + 1] - '0') << 6) | ((s[i + 2] - '0') << 3) |
                                                (s[i + 3] - '0')));
                i += 3;
                continue;
            }
        }
        out.push_back(s[i]);
    }
    return out;
}

template <class F> void forEachLine(std::string_view text, F&& f) {
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        f(text.substr(0, nl));
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    }
}

// The value of the last "name=value" among comma-separated options; `found`
// says whether there was one.
std::string_view optionValue(std::string_view options, std::string_view name, bool& found) {
    found = false;
    std::string_view value;
    while (!options.empty()) {
        const std::size_t comma = options.find(',');
        const std::string_view opt = options.substr(0, comma);
        options.remove_prefix(comma == std::string_view::npos ? options.size() : comma + 1);
        if (opt.size() > name.size() && opt.starts_with(name) && opt[name.size()] == '=') {
            found = true;
            value = opt.substr(name.size() + 1); // the last one counts
        }
    }
    return value;
}

} // namespace

std::vector<MountEntry> parseMountInfo(std::string_view text) {
    std::vector<MountEntry> mounts;
    forEachLine(text, [&](std::string_view line) {
        MountEntry e;
        nextField(line); // (1) mount id
        nextField(line); // (2) parent id
        const std::string_view dev = nextField(line);
        const std::size_t colon = dev.find(':');
        if (colon == std::string_view::npos || !parseU32(dev.substr(0, colon), e.major) ||
            !parseU32(dev.substr(colon + 1), e.minor)) {
            return;
        }
        nextField(line); // (4) root
        const std::string_view point = nextField(line);
        if (point.empty()) {
            return;
        }
        e.mountPoint = unescapeOctal(point);
        // (6) options, then optional fields up to the separator "-".
        for (std::string_view f = nextField(line); f != "-"; f = nextField(line)) {
            if (f.empty()) {
                return;
            }
        }
        e.fsType = std::string(nextField(line));
        nextField(line); // (10) source
        e.superOptions = std::string(nextField(line));
        if (e.fsType.empty()) {
            return;
        }
        mounts.push_back(std::move(e));
    });
    return mounts;
}

bool answersAlways(std::string_view fsType) {
    // Local block devices, memory, images and the kernel's own views. fuseblk
    // is FUSE on a block device (ntfs-3g, exfat-fuse): still a daemon that
    // answers every request, so it is left out like every other FUSE type;
    // autofs too, whose mount points wait for the automounter.
    static constexpr std::string_view kAnswering[] = {
        "ext2",     "ext3",        "ext4",     "xfs",       "btrfs",      "f2fs",
        "jfs",      "reiserfs",    "vfat",     "msdos",     "exfat",      "ntfs3",
        "hfsplus",  "hfs",         "udf",      "iso9660",   "nilfs2",     "bcachefs",
        "zfs",      "squashfs",    "erofs",    "cramfs",    "romfs",      "minix",
        "tmpfs",    "ramfs",       "devtmpfs", "overlay",   "rootfs",     "proc",
        "sysfs",    "devpts",      "cgroup",   "cgroup2",   "securityfs", "debugfs",
        "tracefs",  "configfs",    "mqueue",   "hugetlbfs", "bpf",        "pstore",
        "efivarfs", "binfmt_misc", "nsfs",     "pipefs",    "sockfs",     "anon_inodefs",
    };
    for (const std::string_view t : kAnswering) {
        if (fsType == t) {
            return true;
        }
    }
    return false;
}

std::optional<FileMapping> mappingOf(std::string_view maps, std::string_view path,
                                     std::uint64_t address) {
    // maps escapes a newline in a path (seq_file_path with "\n").
    std::string written;
    for (const char c : path) {
        if (c == '\n') {
            written += "\\012";
        } else {
            written.push_back(c);
        }
    }
    std::optional<FileMapping> found;
    bool done = false;
    forEachLine(maps, [&](std::string_view line) {
        if (done) {
            return;
        }
        const std::string_view range = nextField(line);
        nextField(line); // perms
        nextField(line); // offset
        const std::string_view dev = nextField(line);
        const std::string_view inode = nextField(line);
        if (address != 0) {
            const std::size_t dash = range.find('-');
            const auto low = text::parseNumber<std::uint64_t>(range.substr(0, dash), 16);
            const auto high = dash == std::string_view::npos
                                  ? std::nullopt
                                  : text::parseNumber<std::uint64_t>(range.substr(dash + 1), 16);
            if (!low || !high || address < *low || address >= *high) {
                return;
            }
            done = true; // the mapping that holds the address: this one or none
        }
        // The path follows after blanks that pad it to a column; it may hold
        // blanks of its own.
        while (!line.empty() && line.front() == ' ') {
            line.remove_prefix(1);
        }
        const auto number = text::parseNumber<std::uint64_t>(inode);
        if (!number || *number == 0 || line != written) {
            return;
        }
        const std::size_t colon = dev.find(':');
        if (colon == std::string_view::npos) {
            return;
        }
        const auto major = text::parseNumber<std::uint32_t>(dev.substr(0, colon), 16);
        const auto minor = text::parseNumber<std::uint32_t>(dev.substr(colon + 1), 16);
        if (major && minor) {
            found = FileMapping{Device{*major, *minor}, *number};
            done = true;
        }
    });
    return found;
}

const MountEntry* mountOfDevice(const std::vector<MountEntry>& mounts, Device device) {
    const MountEntry* seen = nullptr;
    for (const MountEntry& m : mounts) {
        if (m.major == device.major && m.minor == device.minor) {
            seen = &m;
        }
    }
    return seen;
}

const MountEntry* mountAt(const std::vector<MountEntry>& mounts, std::string_view point) {
    const MountEntry* seen = nullptr;
    for (const MountEntry& m : mounts) {
        if (m.mountPoint == point) {
            seen = &m;
        }
    }
    return seen;
}

const MountEntry* unansweringMountOnPath(const std::vector<MountEntry>& mounts,
                                         std::string_view path, const ReadLink& readLink) {
    // Path resolution follows at most 40 links (path_resolution(7)); past
    // that the loader's open fails with ELOOP at once, without asking anyone.
    constexpr int kMaxLinks = 40;
    int links = 0;
    std::string resolved; // "" is the root; never ends in '/'
    std::string rest(path);
    if (const MountEntry* root = mountAt(mounts, "/"); root && !answersAlways(root->fsType)) {
        return root;
    }
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string part = rest.substr(0, slash);
        rest.erase(0, slash == std::string::npos ? rest.size() : slash + 1);
        if (part.empty() || part == ".") {
            continue;
        }
        if (part == "..") {
            resolved.erase(std::min(resolved.size(), resolved.rfind('/')));
            continue;
        }
        const std::string next = resolved + "/" + part;
        if (const MountEntry* m = mountAt(mounts, next); m && !answersAlways(m->fsType)) {
            return m;
        }
        std::optional<std::string> target = readLink(next);
        if (!target) {
            resolved = next;
            continue;
        }
        if (++links > kMaxLinks) {
            return nullptr;
        }
        if (target->starts_with('/')) {
            resolved.clear();
        }
        rest = *target + (rest.empty() ? "" : "/" + rest);
    }
    return nullptr;
}

std::string hidepidAt(const std::vector<MountEntry>& mounts, std::string_view mountPoint) {
    const MountEntry* seen = mountAt(mounts, mountPoint);
    if (seen == nullptr || seen->fsType != "proc") {
        return {};
    }
    bool found = false;
    const std::string_view v = optionValue(seen->superOptions, "hidepid", found);
    if (!found || v == "0" || v == "off") {
        return {};
    }
    return std::string(v);
}

} // namespace korv::os::linux_proc
