// Walking /proc directories: ids in entry names, the entries of an open
// directory without readdir's allocation, and the targets of their links.
#pragma once

#include "os/Fd.hpp"
#include "res/Text.hpp"

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <optional>
#include <string>
#include <string_view>
#include <sys/syscall.h>
#include <type_traits>
#include <unistd.h>

namespace korv::os::linux_proc {

// A directory entry's name as a process or thread id: decimal digits only,
// no leading zero, 1 to INT_MAX (pid_t is a signed int).
inline bool parseId(const char* name, std::uint32_t& id) {
    const auto v = korv::text::parseDecimal(name, static_cast<std::uint64_t>(INT_MAX));
    if (!v || *v == 0) {
        return false;
    }
    id = static_cast<std::uint32_t>(*v);
    return true;
}

// Calls f(name) for every entry of an open directory, reading it with
// getdents64 into a buffer on the stack: readdir would allocate a buffer for
// every directory, and a snapshot opens one per process. False when reading
// the directory failed. An f that answers bool stops the listing by
// answering false (the answer is then true: nothing failed).
template <std::size_t N, class F> bool forEachEntry(int dirFd, F&& f) {
    alignas(8) char buf[N];
    for (;;) {
        const long n = ::syscall(SYS_getdents64, dirFd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (n == 0) {
            return true;
        }
        // Each record: u64 inode, s64 offset, u16 record length, u8 type,
        // NUL-terminated name (the layout of struct dirent64).
        for (long off = 0; off < n;) {
            unsigned short reclen = 0;
            std::memcpy(&reclen, buf + off + offsetof(struct dirent64, d_reclen), sizeof reclen);
            if (reclen == 0 || off + reclen > n) {
                return false;
            }
            const char* name = buf + off + offsetof(struct dirent64, d_name);
            if constexpr (std::is_same_v<std::invoke_result_t<F&, const char*>, bool>) {
                if (!f(name)) {
                    return true;
                }
            } else {
                f(name);
            }
            off += reclen;
        }
    }
}

// The target of the symbolic link `name` relative to dirFd (a path with
// AT_FDCWD; "" for the link dirFd was opened on with O_PATH | O_NOFOLLOW).
// Nothing when it cannot be read, errno saying why: ENAMETOOLONG for a
// target of PATH_MAX bytes or more.
inline std::optional<std::string> readLinkAt(int dirFd, const char* name) {
    char buf[PATH_MAX];
    const ssize_t n = ::readlinkat(dirFd, name, buf, sizeof buf);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buf) {
        if (n >= 0) {
            errno = ENAMETOOLONG;
        }
        return std::nullopt;
    }
    return std::string(buf, static_cast<std::size_t>(n));
}

// The inode that names a namespace, from a link of /proc/[pid]/ns/ ("ns/mnt"
// shows "mnt:[4026531841]"): 0 when the link cannot be read or shows no
// such name.
inline std::uint64_t namespaceInode(int pidFd, const char* link) {
    char buf[64];
    const ssize_t n = ::readlinkat(pidFd, link, buf, sizeof buf);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buf) {
        return 0;
    }
    const std::string_view text(buf, static_cast<std::size_t>(n));
    const std::size_t open = text.find(":[");
    if (open == std::string_view::npos || text.back() != ']' || open + 3 > text.size()) {
        return 0;
    }
    return text::parseNumber<std::uint64_t>(text.substr(open + 2, text.size() - open - 3))
        .value_or(0);
}

} // namespace korv::os::linux_proc
