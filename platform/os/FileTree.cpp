#include "os/FileTree.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>

namespace korv::os {

bool cachedIdentity(int dirFd, const char* name, DirKey& key) {
    struct ::statx sx {};
    const int flags = AT_STATX_DONT_SYNC | (*name == '\0' ? AT_EMPTY_PATH : 0);
    if (::statx(dirFd, name, flags, STATX_INO, &sx) != 0) {
        return false;
    }
    key = DirKey{static_cast<dev_t>(makedev(sx.stx_dev_major, sx.stx_dev_minor)),
                 static_cast<ino_t>(sx.stx_ino)};
    return true;
}

FileTree::FileTree(Fd root, std::string shownAs) : root_(std::move(root)) {
    if (root_.get() >= 0) {
        cachedIdentity(root_.get(), "", id_);
    }
    // "/" adds nothing in front of a name; a trailing slash would double one.
    while (!shownAs.empty() && shownAs.back() == '/') {
        shownAs.pop_back();
    }
    shownAs_ = std::move(shownAs);
}

int FileTree::open(const std::string& path, int flags) const {
    if (ours()) {
        return ::open(path.c_str(), flags | O_CLOEXEC);
    }
    struct open_how how {};
    how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
    how.resolve = RESOLVE_IN_ROOT | RESOLVE_NO_MAGICLINKS;
    // EAGAIN: a rename elsewhere in the tree raced the walk (openat2(2));
    // a few tries, so that a process renaming without end cannot hold us.
    long fd = -1;
    for (int tries = 0; tries < 8; ++tries) {
        fd = ::syscall(SYS_openat2, root_.get(), path.c_str(), &how, sizeof how);
        if (fd >= 0 || (errno != EAGAIN && errno != EINTR)) {
            break;
        }
    }
    return static_cast<int>(fd);
}

bool FileTree::stat(const std::string& path, struct ::stat& st) const {
    if (ours()) {
        return ::stat(path.c_str(), &st) == 0;
    }
    const Fd fd(open(path, O_PATH));
    return fd.get() >= 0 && ::fstat(fd.get(), &st) == 0;
}

std::string FileTree::shown(std::string_view path) const {
    std::string out = shownAs_;
    out.append(path);
    return out;
}

} // namespace korv::os
