#include "os/linux/ProbeWork.hpp"

#include "os/SmallFile.hpp"
#include "os/linux/ProcDir.hpp"
#include "os/linux/ProcStat.hpp"
#include "os/linux/SourceParts.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

namespace korv::os::linux_proc {

DirKey ourRootNow() {
    struct ::stat st {};
    return ::stat("/", &st) == 0 ? DirKey::of(st) : DirKey{};
}

ProcessRoot rootOf(int pidFd, std::string_view exe, const DirKey& ours) {
    ProcessRoot r;
    r.path = exe;
    // Only the directory's device and inode, as the kernel has them cached:
    // a root on a network or FUSE mount is not asked (AT_STATX_DONT_SYNC),
    // and following the root link itself asks no file system.
    DirKey id;
    if (!cachedIdentity(pidFd, "root", id)) {
        const int error = errno;
        // A tree without root links (a --proc fixture) shares our root; a
        // link that exists and cannot be followed is a root we cannot read.
        struct ::stat st {};
        if (error == ENOENT && ::fstatat(pidFd, "root", &st, AT_SYMLINK_NOFOLLOW) != 0) {
            return r;
        }
        r.id = kUnreadableRoot;
        r.error = error;
        return r;
    }
    if (id == ours) {
        return r;
    }
    std::optional<std::string> target = linux_proc::readLinkAt(pidFd, "root");
    if (!target) {
        r.id = kUnreadableRoot;
        r.error = errno;
        return r;
    }
    const std::string_view shownAs = *target;
    if (shownAs != "/") {
        // exe names the program as our side sees it: inside a chroot at
        // /srv/jail, /srv/jail/bin/prog. A program outside its root started
        // before it changed its root (a daemon that chroots itself): its
        // loader ran before that, where it started, which we take for ours.
        if (!exe.starts_with(shownAs) || exe.size() <= shownAs.size() ||
            exe[shownAs.size()] != '/') {
            return r;
        }
        r.path = exe.substr(shownAs.size());
    }
    r.id = id;
    r.shownAs = std::move(*target);
    return r;
}

namespace {

// At most this many roots of other processes are opened per snapshot.
constexpr std::size_t kMaxRootsPerSnapshot = 32;

using Why = ModulesUnknown::Why;

} // namespace

ProbeWork::ProbeWork(std::string procRoot, elf::ResolverConfig config)
    : root_(std::move(procRoot)), mounts_(root_), resolver_([&] {
          config.mayRead = [this](const FileTree& tree, const std::string& path) {
              return treeMayRead(tree, path);
          };
          return std::move(config);
      }()),
      ourRoot_(ourRootNow()) {}

void ProbeWork::beginSnapshot() {
    mounts_.refresh();
    resolver_.beginSnapshot();
    trees_.clear();
    treeMounts_.clear();
    ourRoot_ = ourRootNow();
}

// Asked by the resolver before it touches a name of a tree.
bool ProbeWork::treeMayRead(const FileTree& tree, const std::string& path) {
    if (tree.ours()) {
        return mounts_.mayRead(path);
    }
    const auto it = treeMounts_.find(tree.id());
    if (it == treeMounts_.end() || it->second == nullptr) {
        return false;
    }
    return MountCheck::mayReadIn(*it->second, path, [&](const std::string& p) {
        const Fd fd(tree.open(p, O_PATH | O_NOFOLLOW));
        return fd.get() < 0 ? std::nullopt : readLinkAt(fd.get(), "");
    });
}

// The tree a process's libraries are looked up in: ours, or its own root,
// opened once per root and snapshot (trees_) through /proc/[pid]/root. Null
// with `why` set where its root cannot be read.
const FileTree* ProbeWork::treeOf(int pidFd, const ProcessRoot& root, ModulesUnknown& why) {
    if (root.id == DirKey{}) {
        return &ourTree_;
    }
    if (root.id == kUnreadableRoot) {
        why = ModulesUnknown::withError(Why::rootUnreadable, root.error);
        return nullptr;
    }
    if (const auto it = trees_.find(root.id); it != trees_.end()) {
        return &it->second;
    }
    // Each root holds a descriptor and costs its loader configuration; a user
    // who makes thousands of roots (user namespaces allow chroot) must not
    // use up our descriptors or our time.
    if (trees_.size() >= kMaxRootsPerSnapshot) {
        why = ModulesUnknown::because(Why::tooManyRoots);
        why.limit = kMaxRootsPerSnapshot;
        return nullptr;
    }
    Fd dir(::openat(pidFd, "root", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) {
        why = ModulesUnknown::withError(Why::rootUnreadable, errno);
        return nullptr;
    }
    FileTree tree(std::move(dir), root.shownAs);
    treeMounts_[root.id] = mounts_.tableInRoot(pidFd, root.shownAs);
    if (!(tree.id() == root.id)) {
        // It changed its root between the two looks: which one its loader
        // used is not known.
        why = ModulesUnknown::withError(Why::rootUnreadable, EAGAIN);
        return nullptr;
    }
    return &trees_.emplace(root.id, std::move(tree)).first->second;
}

Fd ProbeWork::openProcess(std::uint32_t pid, std::uint64_t startTime, probe::Answer& answer) {
    // Every file is read through this one descriptor: if the process ends
    // and its id is taken meanwhile, the reads fail instead of describing
    // the newcomer.
    const std::string dir = root_ + "/" + std::to_string(pid);
    Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    StatRecord rec;
    if (fd.get() < 0 || readStatAt(fd.get(), "stat", rec) != StatRead::ok ||
        rec.fields.pid != pid || rec.fields.startTime != startTime) {
        answer.ended = true;
        return Fd();
    }
    return fd;
}

struct ProbeWork::Looked {
    Fd fd;
    struct ::stat st {};
    std::string exe; // the exe link's target, which root.path views
    ProcessRoot root;
};

bool ProbeWork::look(std::uint32_t pid, std::uint64_t startTime, Looked& process,
                     probe::Answer& answer) {
    process.fd = openProcess(pid, startTime, answer);
    if (process.fd.get() < 0) {
        return false;
    }
    const int pidFd = process.fd.get();
    std::optional<std::string> link = readLinkAt(pidFd, "exe");
    if (!link || ::fstatat(pidFd, "exe", &process.st, 0) != 0) {
        answer.unknown = ModulesUnknown::withError(Why::programUnreadable, errno);
        return false;
    }
    process.exe = std::move(*link);
    // Its root directory is stat'ed next: the mount check first, as for
    // the program file.
    if (MountRefusal why = mounts_.rootRefusal(pidFd, pid, startTime)) {
        answer.unknown = ModulesUnknown::refused(Why::rootRefused, std::move(why));
        return false;
    }
    process.root = rootOf(pidFd, process.exe, ourRoot_);
    answer.key = ProgramKey{.file = FileKey::of(process.st), .root = process.root.id};
    answer.exe = process.exe;
    return true;
}

probe::Answer ProbeWork::identify(std::uint32_t pid, std::uint64_t startTime) {
    probe::Answer answer;
    Looked process;
    look(pid, startTime, process, answer);
    return answer;
}

probe::Answer ProbeWork::libraries(std::uint32_t pid, std::uint64_t startTime) {
    probe::Answer answer;
    Looked process;
    if (!look(pid, startTime, process, answer)) {
        return answer;
    }
    const int pidFd = process.fd.get();
    struct ::stat& st = process.st;
    const ProcessRoot& root = process.root;
    // A real exe link always names a regular file; a fixture may not, and a
    // device or FIFO is never opened.
    if (!S_ISREG(st.st_mode)) {
        answer.unknown = ModulesUnknown::withError(Why::programUnreadable, EINVAL);
        return answer;
    }
    Fd program;
    if (openRegularAt(pidFd, "exe", program, st) != Opened::ok) {
        answer.unknown = ModulesUnknown::withError(Why::programUnreadable, errno);
        return answer;
    }
    const FileTree* tree = treeOf(pidFd, root, answer.unknown);
    if (tree == nullptr) {
        return answer;
    }
    // The ELF reader takes at most elf::kMaxNeededEntries names from one
    // program, so that no answer outgrows its frame.
    answer.libraries = resolver_.librariesOf(program.get(), st, root.path, *tree);
    if (answer.libraries.empty() && resolver_.lastProblem() != elf::ElfError::none) {
        answer.unknown = ModulesUnknown::because(Why::programDamaged);
        answer.unknown.elf = resolver_.lastProblem();
    } else if (const elf::LoaderBound bound = resolver_.lastBound()) {
        answer.unknown = ModulesUnknown::because(Why::partial);
        answer.unknown.bound = bound;
    }
    return answer;
}

} // namespace korv::os::linux_proc
