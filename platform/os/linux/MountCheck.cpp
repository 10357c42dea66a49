#include "os/linux/MountCheck.hpp"

#include "os/SmallFile.hpp"
#include "os/linux/ModuleNames.hpp"
#include "os/linux/ProcDir.hpp"
#include "os/linux/ProcStat.hpp"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>

namespace korv::os::linux_proc {

namespace {

std::string linkTarget(int dirFd, const char* name) {
    return readLinkAt(dirFd, name).value_or(std::string());
}

// A mount table holds a line per mount; a host with thousands of container
// mounts writes a few megabytes.
constexpr std::size_t kMountInfoLimit = 16 * 1024 * 1024;

// The program file's mapping normally comes first, being mapped lowest; a
// process that put a mountain of file mappings below it is refused.
constexpr std::size_t kMapsLimit = 64 * 1024;
// A maps line before its path: two addresses of up to 16 digits, the
// permissions, offset, device and inode, padded to column 73.
constexpr std::size_t kMapsLineHead = 96;

// A file on a mount of a type that may not answer, or none.
MountRefusal onMount(const MountEntry& m) {
    if (answersAlways(m.fsType)) {
        return {};
    }
    return {.kind = MountRefusal::Kind::onMount, .fsType = m.fsType};
}

MountRefusal because(MountRefusal::Kind kind) {
    return {.kind = kind, .fsType = {}};
}

// The device of the kernel's internal mount that holds memfd_create files,
// found once by making one.
Device memfdDevice() {
    static const Device device = [] {
        const Fd fd(static_cast<int>(::syscall(SYS_memfd_create, "korvelin-probe", MFD_CLOEXEC)));
        struct ::stat st {};
        if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0) {
            return Device{UINT32_MAX, UINT32_MAX}; // matches no device
        }
        return Device{major(st.st_dev), minor(st.st_dev)};
    }();
    return device;
}

// struct procmap_query of <linux/fs.h> (Linux 6.11), which older headers
// lack: 104 bytes, every field as the kernel lays it out.
struct ProcmapQuery {
    std::uint64_t size;
    std::uint64_t queryFlags;
    std::uint64_t queryAddr;
    std::uint64_t vmaStart;
    std::uint64_t vmaEnd;
    std::uint64_t vmaFlags;
    std::uint64_t vmaPageSize;
    std::uint64_t vmaOffset;
    std::uint64_t inode;
    std::uint32_t devMajor;
    std::uint32_t devMinor;
    std::uint32_t vmaNameSize;
    std::uint32_t buildIdSize;
    std::uint64_t vmaNameAddr;
    std::uint64_t buildIdAddr;
};
static_assert(sizeof(ProcmapQuery) == 104);
// _IOWR('f', 17, struct procmap_query)
constexpr unsigned long kProcmapQuery = _IOWR('f', 17, ProcmapQuery);

// The mapping of the open maps `fd` that holds `address`, as mappingOf finds
// it in maps' text, asked of the kernel with PROCMAP_QUERY: it formats no
// line, only the one path. Nothing inside where no mapping holds it or that
// one is not of `path`; nothing at all where the kernel does not know the
// question.
std::optional<std::optional<FileMapping>> queryMapping(int fd, std::string_view path,
                                                       std::uint64_t address) {
    ProcmapQuery q{};
    q.size = sizeof q;
    q.queryAddr = address;
    // One byte more than the path and its NUL: a longer name is refused
    // (ENAMETOOLONG) and so is not the path.
    char name[PATH_MAX + 2];
    if (path.size() + 2 > sizeof name) {
        return std::nullopt;
    }
    q.vmaNameSize = static_cast<std::uint32_t>(path.size() + 2);
    q.vmaNameAddr = reinterpret_cast<std::uintptr_t>(name);
    if (::ioctl(fd, kProcmapQuery, &q) != 0) {
        if (errno == ENOTTY || errno == EINVAL || errno == EOPNOTSUPP) {
            return std::nullopt; // a kernel before the question: maps' text
        }
        return std::optional<FileMapping>{}; // none holds it, the name is longer, it ended
    }
    if (q.inode == 0 || q.vmaNameSize != path.size() + 1 ||
        std::string_view(name, path.size()) != path) {
        return std::optional<FileMapping>{};
    }
    return std::optional<FileMapping>{
        FileMapping{.device = {q.devMajor, q.devMinor}, .inode = q.inode}};
}

// The same from maps' text, read a little at a time.
std::optional<FileMapping> readMapping(int fd, std::string_view exe, std::uint64_t startCode) {
    std::optional<FileMapping> found;
    std::string maps;
    char page[1024];
    std::size_t scanned = 0; // complete lines before this were looked at
    // The kernel formats lines, each with its path, until it holds as many
    // bytes as the read asks for (a read of 1,024 bytes costs it a dozen).
    // The program's text is normally its second mapping (the first holds its
    // ELF headers, read-only): the first read asks room for two whole lines,
    // which costs the kernel a third at most.
    std::size_t ask = std::min(sizeof page, 2 * (exe.size() + kMapsLineHead));
    while (!found && maps.size() < kMapsLimit) {
        const ssize_t n = readUpTo(fd, page, ask);
        ask = sizeof page;
        if (n <= 0) {
            break;
        }
        maps.append(page, static_cast<std::size_t>(n));
        const std::size_t end = maps.rfind('\n');
        if (end != std::string::npos && end + 1 > scanned) {
            found = mappingOf(std::string_view(maps).substr(scanned, end + 1 - scanned), exe,
                              startCode);
            scanned = end + 1;
        }
    }
    if (!found && scanned < maps.size()) {
        found = mappingOf(std::string_view(maps).substr(scanned), exe, startCode);
    }
    return found;
}
} // namespace

MountCheck::MountCheck(std::string procRoot) : root_(std::move(procRoot)) {
    refresh();
}

void MountCheck::refresh() {
    const std::lock_guard<std::mutex> hold(lock_);
    std::string text = readProcText(AT_FDCWD, (root_ + "/self/mountinfo").c_str(), kMountInfoLimit);
    ++generation_;
    if (ours_ == nullptr || text != ourText_) {
        roots_.clear(); // a mount or unmount: every root is looked at again
        ++tableVersion_;
        ours_ = std::make_shared<const std::vector<MountEntry>>(parseMountInfo(text));
        ourText_ = std::move(text);
    }
    // Processes not seen in the last two snapshots have ended.
    std::erase_if(roots_, [&](const auto& r) { return r.second.seen + 2 < generation_; });
    ourNamespace_ = linkTarget(AT_FDCWD, (root_ + "/self/ns/mnt").c_str());
    const Fd dir(::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    procFs_ = dir.get() >= 0 && isProcFs(dir.get());
    namespaces_.clear();
    paths_.clear();
}

MountCheck::Table MountCheck::tableOf(int pidFd) {
    const std::string ns = linkTarget(pidFd, "ns/mnt");
    const std::lock_guard<std::mutex> hold(lock_);
    if (ns.empty() || ns == ourNamespace_) {
        return nullptr;
    }
    auto [at, fresh] = namespaces_.try_emplace(ns);
    if (fresh) {
        // mountinfo is written by the kernel from the namespace's list of
        // mounts, without asking any of them.
        at->second = std::make_shared<const std::vector<MountEntry>>(
            parseMountInfo(readProcText(pidFd, "mountinfo", kMountInfoLimit)));
    }
    return at->second;
}

MountCheck::ProgramFileLook MountCheck::lookAtProgramFile(int pidFd, std::string_view exe,
                                                          std::uint64_t startCode) {
    const Table ours = this->ours();
    ProgramFileLook look;
    std::optional<FileMapping>& found = look.mapping;
    {
        Fd fd;
        struct ::stat st {};
        if ((procFs_ ? openProcFileAt(pidFd, "maps", fd) : openRegularAt(pidFd, "maps", fd, st)) !=
            Opened::ok) {
            // No maps at all (a tree without them, or the process is gone): the
            // exe link answers the same way, at once.
            if (errno != ENOENT && errno != ESRCH) {
                look.refusal = because(MountRefusal::Kind::mapsUnreadable);
            }
            return look;
        }
        // The kernel's own answer where it gives one; maps' text otherwise.
        std::optional<std::optional<FileMapping>> asked;
        if (procFs_ && startCode != 0) {
            asked = queryMapping(fd.get(), exe, startCode);
        }
        found = asked ? *asked : readMapping(fd.get(), exe, startCode);
    }
    if (!found) {
        look.refusal = because(MountRefusal::Kind::notInMaps);
        return look;
    }
    const Device device = found->device;
    // A device has one type in every table that shows it: ours first, and
    // the table of the process's own namespace only for a device ours does
    // not show (a container's own mounts).
    const MountEntry* m = ours->empty() ? nullptr : mountOfDevice(*ours, device);
    look.byOurTable = m != nullptr;
    Table own;
    if (m == nullptr) {
        own = tableOf(pidFd);
        if (own != nullptr) {
            m = mountOfDevice(*own, device);
        }
        if (m == nullptr && ours->empty() && (own == nullptr || own->empty())) {
            return look; // no mount table to go by
        }
    }
    if (m != nullptr) {
        look.refusal = onMount(*m);
        return look;
    }
    // Files made by memfd_create live on a mount of the kernel's own that no
    // table shows; a program may be run from one (fexecve).
    if (device == memfdDevice()) {
        return look;
    }
    look.refusal = because(MountRefusal::Kind::unmounted);
    return look;
}

MountRefusal MountCheck::pathRefusal(std::string_view path) {
    const std::lock_guard<std::mutex> hold(lock_);
    if (ours_->empty()) {
        return {};
    }
    auto [at, fresh] = paths_.try_emplace(std::string(path));
    if (!fresh) {
        return at->second;
    }
    // A relative path is taken from our working directory, as opening it
    // would; getcwd asks no file system.
    std::string full(path);
    if (!path.starts_with('/')) {
        char cwd[PATH_MAX];
        if (::getcwd(cwd, sizeof cwd) == nullptr) {
            at->second = because(MountRefusal::Kind::noDirectory);
            return at->second;
        }
        full = std::string(cwd) + "/" + full;
    }
    const MountEntry* m = unansweringMountOnPath(
        *ours_, full, [](const std::string& p) { return readLinkAt(AT_FDCWD, p.c_str()); });
    if (m != nullptr) {
        at->second = {.kind = MountRefusal::Kind::onMount, .fsType = m->fsType};
    }
    return at->second;
}

MountRefusal MountCheck::rootRefusal(int pidFd, std::uint32_t pid, std::uint64_t startTime) {
    const std::string root = linkTarget(pidFd, "root");
    // No link to follow (a tree without them) or one refused at once; or a
    // target that is not a path, which the kernel's link never gives (a
    // fixture's own symbolic link): the look at it answers at once.
    if (root.empty() || !root.starts_with('/')) {
        return {};
    }
    const std::string ns = linkTarget(pidFd, "ns/mnt");
    const RootKey key{pid, startTime};
    bool sameNamespace = false;
    {
        const std::lock_guard<std::mutex> hold(lock_);
        sameNamespace = ns.empty() || ns == ourNamespace_;
        if (const auto it = roots_.find(key);
            sameNamespace && it != roots_.end() && it->second.root == root) {
            it->second.seen = generation_;
            return it->second.answer;
        }
    }
    MountRefusal answer;
    if (sameNamespace && root == "/") {
        // Our root, or the root of a mount that was lazily unmounted, which
        // the link shows as "/" as well. The kernel lists in mountinfo only
        // the mounts its root reaches: none for a detached one. In our
        // namespace only a privileged process can change its root, and a
        // lazy unmount changes our table, which forgets these answers; so
        // each process is looked at once while the table stays the same.
        char first[256];
        if (readProcFileAt(pidFd, "mountinfo", first, sizeof first, procFs_) == 0) {
            answer = because(MountRefusal::Kind::unmounted);
        }
    } else if (sameNamespace) {
        // A chroot our side can name.
        answer = pathRefusal(root);
    } else {
        answer = foreignRootRefusal(pidFd, root);
    }
    if (sameNamespace) {
        const std::lock_guard<std::mutex> hold(lock_);
        roots_[key] = RootSeen{root, answer, generation_};
    }
    return answer;
}

// The root of a process in another mount namespace, which may change its
// root as it likes: looked at every time, in its own mountinfo, whose mount
// points are relative to its root.
MountRefusal MountCheck::foreignRootRefusal(int pidFd, const std::string& root) {
    const std::vector<MountEntry> own =
        parseMountInfo(readProcText(pidFd, "mountinfo", kMountInfoLimit));
    // The mount its own table shows at "/". A root below that (a chroot
    // inside a container) is not found there.
    const MountEntry* m = mountAt(own, "/");
    if (root != "/" || m == nullptr) {
        return because(MountRefusal::Kind::unknown);
    }
    return onMount(*m);
}

MountCheck::Table MountCheck::tableInRoot(int pidFd, std::string_view shownAs) {
    if (Table own = tableOf(pidFd); own != nullptr) {
        return own;
    }
    const Table ours = this->ours();
    if (shownAs == "/" || shownAs.empty()) {
        return ours;
    }
    auto inside = std::make_shared<std::vector<MountEntry>>();
    for (const MountEntry& e : *ours) {
        const std::string_view point = e.mountPoint;
        if (point.size() > shownAs.size() && point.starts_with(shownAs) &&
            point[shownAs.size()] == '/') {
            MountEntry moved = e;
            moved.mountPoint = std::string(point.substr(shownAs.size()));
            inside->push_back(std::move(moved));
        }
    }
    return inside;
}

bool MountCheck::mayReadIn(const std::vector<MountEntry>& table, std::string_view path,
                           const ReadLink& readLink) {
    return unansweringMountOnPath(table, path, readLink) == nullptr;
}

} // namespace korv::os::linux_proc
