// LinuxProcessSource: a process's program file and its libraries, with the
// root its loader used and the mount checks made before either is touched.
#include "os/linux/LinuxProcessSource.hpp"

#include "os/SmallFile.hpp"
#include "os/linux/ProcDir.hpp"
#include "os/linux/SourceParts.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>

namespace korv::os {

namespace linux_proc {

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

} // namespace linux_proc

using linux_proc::appendName;
using linux_proc::kUnreadableRoot;
using linux_proc::ourRootNow;
using linux_proc::ProcessRoot;
using linux_proc::rootOf;

namespace {

// At most this many roots of other processes are opened per snapshot.
constexpr std::size_t kMaxRootsPerSnapshot = 32;

} // namespace

elf::ResolverConfig LinuxProcessSource::checked(elf::ResolverConfig config) {
    if (!config.mayRead) {
        config.mayRead = [this](const FileTree& tree, const std::string& path) {
            return treeMayRead(tree, path);
        };
    }
    return config;
}

// Asked by the resolver, under resolverLock_.
bool LinuxProcessSource::treeMayRead(const FileTree& tree, const std::string& path) {
    if (tree.ours()) {
        return mounts_.mayRead(path);
    }
    const auto it = treeMounts_.find(tree.id());
    if (it == treeMounts_.end() || it->second == nullptr) {
        return false;
    }
    return linux_proc::MountCheck::mayReadIn(*it->second, path, [&](const std::string& p) {
        const Fd fd(tree.open(p, O_PATH | O_NOFOLLOW));
        return fd.get() < 0 ? std::nullopt : linux_proc::readLinkAt(fd.get(), "");
    });
}

// The tree a process's libraries are looked up in: ours, or its own root,
// opened once per root and snapshot (trees_) through /proc/[pid]/root. Null
// with `why` set where its root cannot be read. Called under resolverLock_.
const FileTree* LinuxProcessSource::treeOf(int pidFd, const ProcessRoot& root,
                                           ModulesUnknown& why) {
    if (root.id == DirKey{}) {
        return &ourTree_;
    }
    if (root.id == kUnreadableRoot) {
        why = ModulesUnknown::withError(ModulesUnknown::Why::rootUnreadable, root.error);
        return nullptr;
    }
    if (const auto it = trees_.find(root.id); it != trees_.end()) {
        return &it->second;
    }
    // Each root holds a descriptor and costs its loader configuration; a user
    // who makes thousands of roots (user namespaces allow chroot) must not
    // use up our descriptors or our time.
    if (trees_.size() >= kMaxRootsPerSnapshot) {
        why = ModulesUnknown::because(ModulesUnknown::Why::tooManyRoots);
        why.limit = kMaxRootsPerSnapshot;
        return nullptr;
    }
    Fd dir(::openat(pidFd, "root", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) {
        why = ModulesUnknown::withError(ModulesUnknown::Why::rootUnreadable, errno);
        return nullptr;
    }
    FileTree tree(std::move(dir), root.shownAs);
    treeMounts_[root.id] = mounts_.tableInRoot(pidFd, root.shownAs);
    if (!(tree.id() == root.id)) {
        // It changed its root between the two looks: which one its loader
        // used is not known.
        why = ModulesUnknown::withError(ModulesUnknown::Why::rootUnreadable, EAGAIN);
        return nullptr;
    }
    return &trees_.emplace(root.id, std::move(tree)).first->second;
}

ModulesUnknown LinuxProcessSource::lookUpLibraries(int pidFd, const ProgramAt& at,
                                                   const ClaimProgram& claim,
                                                   std::vector<std::string>& libraries) {
    using Why = ModulesUnknown::Why;
    // Before the first look at the file itself: a stat of a file on a mount
    // that does not answer waits for ever.
    if (MountRefusal why =
            at.programRefusal ? *at.programRefusal : mounts_.programFileRefusal(pidFd, at.path)) {
        return ModulesUnknown::refused(Why::programRefused, std::move(why));
    }
    struct ::stat st {};
    if (::fstatat(pidFd, "exe", &st, 0) != 0) {
        return ModulesUnknown::withError(Why::programUnreadable, errno);
    }
    // Its root directory is stat'ed next: the same care.
    if (MountRefusal why = mounts_.rootRefusal(pidFd, at.pid, at.startTime)) {
        return ModulesUnknown::refused(Why::rootRefused, std::move(why));
    }
    const ProcessRoot root = rootOf(pidFd, at.path, at.ourRoot);
    if (!claim(ProgramKey{.file = FileKey::of(st), .root = root.id})) {
        return {};
    }
    Fd fd;
    // A real exe link always names a regular file; a fixture may not, and a
    // device or FIFO is never opened.
    if (!S_ISREG(st.st_mode)) {
        return ModulesUnknown::withError(Why::programUnreadable, EINVAL);
    }
    if (openRegularAt(pidFd, "exe", fd, st) != Opened::ok) {
        return ModulesUnknown::withError(Why::programUnreadable, errno);
    }
    // The file is read outside the lock, so that threads meeting different
    // programs read them at once; the cache is asked and filled under it.
    std::optional<elf::ParsedProgram> parsed;
    {
        const std::lock_guard<std::mutex> hold(resolverLock_);
        if (!resolver_.knows(st, root.id)) {
            parsed.emplace();
        }
    }
    if (parsed) {
        *parsed = elf::LibraryResolver::parse(fd.get(), st);
    }
    const std::lock_guard<std::mutex> hold(resolverLock_);
    ModulesUnknown why;
    const FileTree* tree = treeOf(pidFd, root, why);
    if (tree == nullptr) {
        return why;
    }
    // The resolver's answer stays valid only until its next call, so the names
    // are copied out while the lock is held. The ELF reader takes at most
    // elf::kMaxNeededEntries names from one program, so no program can crowd
    // out the names of others.
    libraries = resolver_.librariesOf(fd.get(), st, root.path, *tree, parsed ? &*parsed : nullptr);
    if (libraries.empty() && resolver_.lastProblem() != elf::ElfError::none) {
        return ModulesUnknown{Why::programDamaged, 0, 0, {}, resolver_.lastProblem(), {}};
    }
    return {};
}

// The first process of this snapshot met with a program file (known by its
// identity and root, not by its path) looks at it, and its slot gets the
// file's libraries; every later process running that file, on any thread,
// finds the claim and reads nothing more. A process that runs the program it
// ran at the last snapshot takes what was found then (kept_).
void LinuxProcessSource::lookAtProgram(Worker& w, Slot& slot, int pidFd, std::string_view path) {
    // maps is read on every snapshot: the device and inode of the mapped
    // program file tell, without touching that file, whether the process
    // still runs the program kept from the last snapshot.
    linux_proc::MountCheck::ProgramFileLook look = mounts_.lookAtProgramFile(pidFd, path);
    slot.exeHash = std::hash<std::string_view>{}(path);
    slot.mapping = look.mapping.value_or(linux_proc::FileMapping{});
    // What our mount table said of a device stays true while the table is the
    // same (kept_ is emptied once it changes), and the device of a mount in
    // our table is not given to another file system meanwhile. A file on such
    // a device that is mapped as a program cannot be written (ETXTBSY) until
    // the process leaves it by an exec, which lays its memory out anew
    // (execMarks).
    const bool keepable = look.byOurTable && look.mapping.has_value();
    if (keepable) {
        const KeptProcess* kept = keptOf(slot.pid, slot.startTime);
        if (kept != nullptr && kept->exeHash == slot.exeHash && kept->marks == slot.marks &&
            kept->mapping == *look.mapping) {
            useKept(w, slot, kept->program);
            return;
        }
    }
    const auto self = static_cast<std::uint32_t>(&slot - slots_.data());
    DirKey root{};
    const auto claim = [&](const ProgramKey& key) {
        root = key.root;
        slot.programOwner = claims_.claim(key, self);
        if (slot.programOwner != self) {
            return false;
        }
        w.claimed.emplace_back(self, key);
        // One look per program file and snapshot: where it fails (the process
        // ended meanwhile, a file that is not regular) the record keeps an
        // empty list rather than costing every process of that file another
        // try.
        looks_.fetch_add(1, std::memory_order_relaxed);
        return true;
    };
    std::vector<std::string>& libs = w.libraries;
    libs.clear();
    const bool refused = static_cast<bool>(look.refusal);
    slot.note = lookUpLibraries(pidFd,
                                {.path = path,
                                 .pid = slot.pid,
                                 .startTime = slot.startTime,
                                 .ourRoot = ourRoot_,
                                 .programRefusal = std::move(look.refusal)},
                                claim, libs);
    using Why = ModulesUnknown::Why;
    // Kept: a refusal by our table, and a look that read the file (or found
    // it damaged) in our own root; a chroot's or a container's loader
    // configuration is not watched between snapshots.
    slot.keep =
        keepable &&
        (refused || ((slot.note.why == Why::known || slot.note.why == Why::programDamaged) &&
                     slot.programOwner != linux_proc::ProgramClaims::kNone && root == DirKey{}));
    slot.firstLibrary = static_cast<std::uint32_t>(w.libraryNames.size());
    for (const std::string& lib : libs) {
        w.libraryNames.push_back(appendName(w.text, lib, "", ""));
        w.libraryNames.push_back(static_cast<std::uint32_t>(w.text.size()));
    }
    slot.libraryCount = static_cast<std::uint32_t>(w.libraryNames.size() - slot.firstLibrary) / 2;
}

// A process that runs the program it ran at the last snapshot: the slot gets
// what the look then found, and no file is touched.
void LinuxProcessSource::useKept(Worker& w, Slot& slot,
                                 const std::shared_ptr<const KeptProgram>& program) {
    slot.keep = true;
    slot.reused = program;
    slot.note = program->note;
    if (!program->claims) {
        return;
    }
    const auto self = static_cast<std::uint32_t>(&slot - slots_.data());
    slot.programOwner = claims_.claim(program->key, self);
    if (slot.programOwner != self) {
        slot.note = {};
        return;
    }
    slot.firstLibrary = static_cast<std::uint32_t>(w.libraryNames.size());
    for (const std::string& lib : program->libraries) {
        w.libraryNames.push_back(appendName(w.text, lib, "", ""));
        w.libraryNames.push_back(static_cast<std::uint32_t>(w.text.size()));
    }
    slot.libraryCount = static_cast<std::uint32_t>(program->libraries.size());
}

const LinuxProcessSource::KeptProcess* LinuxProcessSource::keptOf(std::uint32_t pid,
                                                                  std::uint64_t startTime) const {
    const auto it =
        std::lower_bound(kept_.begin(), kept_.end(), pid,
                         [](const KeptProcess& k, std::uint32_t id) { return k.pid < id; });
    return it != kept_.end() && it->pid == pid && it->startTime == startTime ? &*it : nullptr;
}

// After the workers, on the calling thread: what this snapshot found that the
// next may keep, one record per process, the looks at one file shared.
void LinuxProcessSource::keepPrograms() {
    std::vector<KeptProcess> next;
    std::unordered_map<std::uint32_t, std::shared_ptr<const KeptProgram>> ofOwner;
    std::unordered_map<std::uint32_t, const ProgramKey*> keyOf; // of the owners that looked
    for (const Worker& w : workers_) {
        for (const auto& [owner, key] : w.claimed) {
            keyOf.emplace(owner, &key);
        }
    }
    for (const Slot& slot : slots_) {
        if (!slot.keep || slot.kind != Slot::Kind::program) {
            continue;
        }
        std::shared_ptr<const KeptProgram> program = slot.reused;
        if (!program && slot.programOwner == linux_proc::ProgramClaims::kNone) {
            auto refused = std::make_shared<KeptProgram>();
            refused->note = slot.note;
            program = std::move(refused);
        } else if (!program && slot.programOwner < slots_.size()) {
            const Slot& owner = slots_[slot.programOwner];
            if (!owner.keep) {
                continue; // its owner's look failed or is not kept
            }
            auto [at, fresh] = ofOwner.try_emplace(slot.programOwner);
            if (fresh && owner.reused) {
                at->second = owner.reused;
            } else if (fresh && keyOf.contains(slot.programOwner)) {
                auto made = std::make_shared<KeptProgram>();
                made->claims = true;
                made->key = *keyOf.at(slot.programOwner);
                const Worker& ow = workers_[owner.worker];
                for (std::uint32_t k = 0; k < owner.libraryCount; ++k) {
                    const std::uint32_t from = ow.libraryNames[owner.firstLibrary + 2 * k];
                    const std::uint32_t to = ow.libraryNames[owner.firstLibrary + 2 * k + 1];
                    made->libraries.emplace_back(ow.text, from, to - from);
                }
                made->note = owner.note;
                at->second = std::move(made);
            }
            program = at->second;
            if (!program) {
                continue;
            }
        }
        if (program) {
            next.push_back(KeptProcess{slot.pid, slot.startTime, slot.exeHash, slot.marks,
                                       slot.mapping, std::move(program)});
        }
    }
    std::sort(next.begin(), next.end(),
              [](const KeptProcess& a, const KeptProcess& b) { return a.pid < b.pid; });
    kept_ = std::move(next);
}

} // namespace korv::os
