// The directory tree a file name is looked up in: ours (names as they stand)
// or the root of another process, /proc/[pid]/root, for a process in a chroot
// or a container.
//
// In another process's root every name is resolved inside it: an absolute
// name starts at that root, ".." stops there, and a symbolic link in it,
// however it is written, cannot lead out of it to a file of ours
// (openat2(2) RESOLVE_IN_ROOT; /proc's magic links are refused as well).
#pragma once

#include "os/Fd.hpp"
#include "os/FileKey.hpp"

#include <sys/stat.h>

#include <functional>
#include <string>
#include <string_view>

namespace korv::os {

// The device and inode of `name` relative to dirFd ("" for dirFd itself),
// symbolic links followed, as the kernel has them cached: a file on a network
// or FUSE mount is not asked (statx AT_STATX_DONT_SYNC). False with errno.
bool cachedIdentity(int dirFd, const char* name, DirKey& key);

class FileTree {
public:
    // Our own tree.
    FileTree() = default;
    // The tree under `root`, an O_PATH (or readable) descriptor of its root
    // directory; `shownAs` is how our side names that directory (the target
    // of the /proc/[pid]/root link, as /proc/[pid]/maps names files of that
    // process), "/" when it cannot be told apart from ours by name.
    FileTree(Fd root, std::string shownAs);
    FileTree(FileTree&&) = default;
    FileTree& operator=(FileTree&&) = default;

    // True for our own tree.
    bool ours() const { return root_.get() < 0; }
    // The root directory's identity ({} for ours).
    const DirKey& id() const { return id_; }

    // Opens the absolute name `path` of this tree with open(2) `flags`
    // (O_CLOEXEC is added): the descriptor, or -1 with errno.
    int open(const std::string& path, int flags) const;
    // stat(2) of `path`, symbolic links followed inside the tree.
    bool stat(const std::string& path, struct ::stat& st) const;
    // How our side names the file `path` of this tree: "/srv/jail" +
    // "/lib/libc.so.6", or the name as it stands where the root is shown as "/".
    std::string shown(std::string_view path) const;

private:
    Fd root_;
    std::string shownAs_;
    DirKey id_{};
};

// Asked before a name of a tree is touched at all: false for one on a file
// system that may not answer (FUSE, NFS, ... : os/linux/MountCheck.hpp),
// which is then passed over as if it were not there. Empty = all may be.
using MayRead = std::function<bool(const FileTree& tree, const std::string& path)>;

} // namespace korv::os
