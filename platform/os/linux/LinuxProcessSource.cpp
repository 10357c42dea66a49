#include "os/linux/LinuxProcessSource.hpp"

#include "os/IndexRunner.hpp"
#include "os/SmallFile.hpp"
#include "os/linux/Cgroup.hpp"
#include "os/linux/CommandLine.hpp"
#include "os/linux/EndProcess.hpp"
#include "os/linux/MountInfo.hpp"
#include "os/linux/ProcDir.hpp"
#include "os/linux/ProcStat.hpp"
#include "os/linux/ProcStatus.hpp"
#include "os/linux/ProcessPin.hpp"
#include "os/linux/TreeEnd.hpp"
#include "res/Text.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <numeric>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace korv::os {

using linux_proc::forEachEntry;
using linux_proc::kernelPriority;
using linux_proc::kPfKthread;
using linux_proc::parseId;
using linux_proc::readStatAt;
using linux_proc::StatRead;
using linux_proc::StatRecord;

namespace {

// Room for a cgroup or status file read for facts().
constexpr std::size_t kOriginFileSize = 64 * 1024;

// Room for an exe link target or the start of a command line.
constexpr std::size_t kNameBufferSize = PATH_MAX + 64;

// Clock ticks per second, the unit of stat field (22).
const std::uint64_t kClockTicks = [] {
    const long t = ::sysconf(_SC_CLK_TCK);
    return t > 0 ? static_cast<std::uint64_t>(t) : 0;
}();

// A process that has exited and waits for its parent to collect it; a
// thread group whose leader exited early also shows 'Z' but still runs.
bool isZombie(const linux_proc::StatFields& st) {
    return st.state == 'Z' && st.numThreads <= 1;
}

// Start time recorded for a process whose stat could not be read: it sorts
// after every process whose start is known.
constexpr std::uint64_t kUnknownStart = UINT64_MAX;

// The fstat of the program file of the process whose directory is pidFd;
// false (errno saying why) when there is none or it is not a regular file.
// A real exe link always names a regular file; a fixture may not.
Fd openProgramFile(int pidFd, struct ::stat& st) {
    struct ::stat before {};
    Fd fd;
    if (::fstatat(pidFd, "exe", &before, 0) != 0) {
        return fd; // errno says why
    }
    if (!S_ISREG(before.st_mode)) {
        errno = EINVAL;
        return fd;
    }
    openRegularAt(pidFd, "exe", fd, st);
    return fd;
}

// The root of a process that cannot be read (another user's process,
// EACCES): its libraries are not looked up anywhere, least of all in ours.
constexpr DirKey kUnreadableRoot{static_cast<dev_t>(-1), static_cast<ino_t>(-1)};

// At most this many roots of other processes are opened per snapshot.
constexpr std::size_t kMaxRootsPerSnapshot = 32;

} // namespace

// Where the loader of the process whose directory is pidFd looked its
// libraries up: our root, or a root of its own (a chroot, a container), as
// /proc/[pid]/root shows it.
struct linux_proc::ProcessRoot {
    DirKey id{};           // {} for ours, kUnreadableRoot when it cannot be read
    int error = 0;         // why it cannot be read
    std::string shownAs;   // its own: the root link's target, how our side names it
    std::string_view path; // the program path inside it, for $ORIGIN
};

namespace {

using linux_proc::ProcessRoot;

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

std::string unreadableRootNote(int error) {
    return std::string("Its modules are not known: its root directory cannot be read (") +
           std::strerror(error) + "), so where its loader found its libraries is not known.";
}

} // namespace

LinuxProcessSource::LinuxProcessSource(std::string procRoot, elf::ResolverConfig config,
                                       linux_proc::SignalCalls& signals)
    : root_(std::move(procRoot)), mounts_(root_), resolver_(checked(std::move(config))),
      signals_(signals) {}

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

std::uint32_t LinuxProcessSource::intern(std::string_view name) {
    const std::uint32_t h = names_.intern(name);
    if (h != 0 && uses_.size() <= h) {
        uses_.resize(static_cast<std::size_t>(h) + 1);
    }
    return h;
}

namespace {

// Appends a display name to a worker's text: prefix, the raw bytes escaped,
// suffix. Answers where it starts.
std::uint32_t appendName(std::string& text, std::string_view raw, const char* prefix,
                         const char* suffix) {
    const auto at = static_cast<std::uint32_t>(text.size());
    text.append(prefix);
    linux_proc::appendEscaped(text, raw);
    text.append(suffix);
    return at;
}

// Sets a slot's note, in the worker's text.
void setNote(std::string& text, std::uint32_t& offset, std::uint32_t& length,
             std::string_view note) {
    offset = static_cast<std::uint32_t>(text.size());
    text.append(note);
    length = static_cast<std::uint32_t>(note.size());
}

} // namespace

// The tree a process's libraries are looked up in: ours, or its own root,
// opened once per root and snapshot (trees_) through /proc/[pid]/root. Null
// with `why` set where its root cannot be read. Called under resolverLock_.
const FileTree* LinuxProcessSource::treeOf(int pidFd, const ProcessRoot& root, std::string& why) {
    if (root.id == DirKey{}) {
        return &ourTree_;
    }
    if (root.id == kUnreadableRoot) {
        why = unreadableRootNote(root.error);
        return nullptr;
    }
    if (const auto it = trees_.find(root.id); it != trees_.end()) {
        return &it->second;
    }
    // Each root holds a descriptor and costs its loader configuration; a user
    // who makes thousands of roots (user namespaces allow chroot) must not
    // use up our descriptors or our time.
    if (trees_.size() >= kMaxRootsPerSnapshot) {
        why = "Its modules are not known: this snapshot met the roots of more than " +
              std::to_string(kMaxRootsPerSnapshot) +
              " chroots or containers, and libraries are not looked up in further ones.";
        return nullptr;
    }
    Fd dir(::openat(pidFd, "root", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) {
        why = unreadableRootNote(errno);
        return nullptr;
    }
    FileTree tree(std::move(dir), root.shownAs);
    treeMounts_[root.id] = mounts_.tableInRoot(pidFd, root.shownAs);
    if (!(tree.id() == root.id)) {
        // It changed its root between the two looks: which one its loader
        // used is not known.
        why = unreadableRootNote(EAGAIN);
        return nullptr;
    }
    return &trees_.emplace(root.id, std::move(tree)).first->second;
}

// The first process of this snapshot met with a program file (known by its
// identity and root, not by its path) looks at it, and its slot gets the
// file's libraries; every later process running that file, on any thread,
// finds the claim and reads nothing more.
void LinuxProcessSource::lookAtProgram(Worker& w, Slot& slot, int pidFd, std::string_view path) {
    // Before the first look at the file itself: a stat of a file on a mount
    // that does not answer waits for ever.
    if (const std::string why = mounts_.programFileRefusal(pidFd, path); !why.empty()) {
        setNote(w.text, slot.noteOffset, slot.noteLength,
                "Its modules are not known: " + why + ".");
        return;
    }
    const auto cannotRead = [&] {
        setNote(w.text, slot.noteOffset, slot.noteLength,
                std::string("Its modules are not known: its program file cannot be read (") +
                    std::strerror(errno) + ").");
    };
    struct ::stat st {};
    if (::fstatat(pidFd, "exe", &st, 0) != 0) {
        cannotRead();
        return;
    }
    // Its root directory is stat'ed next: the same care.
    if (const std::string why = mounts_.rootRefusal(pidFd, slot.pid, slot.startTime);
        !why.empty()) {
        setNote(w.text, slot.noteOffset, slot.noteLength,
                "Its modules are not known: " + why + ".");
        return;
    }
    const ProcessRoot root = rootOf(pidFd, path, ourRoot_);
    const auto self = static_cast<std::uint32_t>(&slot - slots_.data());
    slot.programOwner = claims_.claim(ProgramKey{.file = FileKey::of(st), .root = root.id}, self);
    if (slot.programOwner != self) {
        return;
    }
    // One look per program file and snapshot: where it fails (the process
    // ended meanwhile, a file that is not regular) the record keeps an empty
    // list rather than costing every process of that file another try.
    looks_.fetch_add(1, std::memory_order_relaxed);
    slot.firstLibrary = static_cast<std::uint32_t>(w.libraryNames.size());
    Fd fd;
    // A real exe link always names a regular file; a fixture may not, and a
    // device or FIFO is never opened.
    if (!S_ISREG(st.st_mode)) {
        errno = EINVAL;
        cannotRead();
        return;
    }
    if (openRegularAt(pidFd, "exe", fd, st) != Opened::ok) {
        cannotRead();
        return;
    }
    const std::lock_guard<std::mutex> hold(resolverLock_);
    std::string why;
    const FileTree* tree = treeOf(pidFd, root, why);
    if (tree == nullptr) {
        setNote(w.text, slot.noteOffset, slot.noteLength, why);
        return;
    }
    // The resolver's answer stays valid only until its next call, so the names
    // are copied out while the lock is held. The ELF reader takes at most
    // elf::kMaxNeededEntries names from one program, so no program can crowd
    // out the names of others.
    const std::vector<std::string>& libs = resolver_.librariesOf(fd.get(), st, root.path, *tree);
    for (const std::string& lib : libs) {
        w.libraryNames.push_back(appendName(w.text, lib, "", ""));
        w.libraryNames.push_back(static_cast<std::uint32_t>(w.text.size()));
    }
    slot.libraryCount = static_cast<std::uint32_t>(w.libraryNames.size() - slot.firstLibrary) / 2;
    if (libs.empty() && !resolver_.lastProblem().empty()) {
        std::string note = "Its modules are not known. ";
        linux_proc::appendEscaped(note, resolver_.lastProblem());
        setNote(w.text, slot.noteOffset, slot.noteLength, note);
    }
}

void LinuxProcessSource::readThreads(Worker& w, int pidFd, std::uint32_t pid,
                                     std::uint16_t processPriority, std::int64_t numThreads,
                                     bool singleThreadShortcut) {
    std::vector<sb::ThreadFields>& threads = w.threads;
    std::vector<std::uint32_t>& tids = w.tids;
    const std::size_t first = threads.size();
    // A process with one thread needs no look into task/: that thread is the
    // group leader, whose id and priority the process's own stat gave.
    if (!(singleThreadShortcut && numThreads == 1)) {
        const Fd taskFd(::openat(pidFd, "task", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (taskFd.get() >= 0) {
            tids.clear();
            forEachEntry<4096>(taskFd.get(), [&](const char* name) {
                std::uint32_t tid = 0;
                if (parseId(name, tid)) {
                    tids.push_back(tid);
                }
            });
            std::sort(tids.begin(), tids.end());
            // The main thread (tid = pid) is thread 1, the others follow in
            // thread id order.
            const auto leader = std::lower_bound(tids.begin(), tids.end(), pid);
            if (leader != tids.end() && *leader == pid) {
                std::rotate(tids.begin(), leader, leader + 1);
            }
            StatRecord rec;
            std::uint32_t number = 1;
            for (const std::uint32_t tid : tids) {
                char path[24];
                std::snprintf(path, sizeof path, "%u/stat", tid);
                const StatRead r = readStatAt(taskFd.get(), path, rec);
                if (r == StatRead::vanished) {
                    continue;
                }
                // A thread whose stat is refused or damaged is still a thread;
                // its priority is then unknown and recorded as 0.
                const std::uint16_t prio = r == StatRead::ok && rec.fields.pid == tid
                                               ? kernelPriority(rec.fields.priority)
                                               : 0;
                threads.push_back(sb::ThreadFields{number++, tid, prio});
            }
        }
    }
    if (threads.size() == first) {
        threads.push_back(sb::ThreadFields{1, pid, processPriority});
    }
}

linux_proc::DisplayName LinuxProcessSource::nameOf(int pidFd, const linux_proc::StatFields& st,
                                                   char* buf, std::size_t size) {
    linux_proc::NameFacts facts;
    facts.kernelThread = (st.flags & kPfKthread) != 0;
    facts.zombie = isZombie(st);
    facts.comm = st.comm;
    // The policy looks at the exe link only for user processes, and at the
    // command line only when the exe link gave nothing.
    if (!facts.kernelThread && !facts.zombie) {
        const ssize_t n = ::readlinkat(pidFd, "exe", buf, size);
        if (n > 0 && static_cast<std::size_t>(n) < size) {
            facts.exe = std::string_view(buf, static_cast<std::size_t>(n));
        } else if (const ssize_t c = readSmallAt(pidFd, "cmdline", buf, size); c >= 0) {
            facts.cmdline = std::string_view(buf, static_cast<std::size_t>(c));
            facts.cmdlineCut = static_cast<std::size_t>(c) == size;
        }
    }
    return linux_proc::displayName(facts);
}

// Runs on a worker thread: reads process `pid` into `slot` and the worker's
// buffers, and touches nothing else of this object but the claims and, under
// its lock, the resolver.
void LinuxProcessSource::readProcess(Worker& w, Slot& slot, int rootFd, std::uint32_t pid) {
    slot = Slot{};
    char name[16];
    std::snprintf(name, sizeof name, "%u", pid);
    const Fd fd(::openat(rootFd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    StatRecord rec;
    StatRead r = StatRead::denied;
    if (fd.get() >= 0) {
        r = readStatAt(fd.get(), "stat", rec);
    } else if (errno == ENOENT || errno == ESRCH) {
        r = StatRead::vanished;
    } else if (errno != EACCES && errno != EPERM) {
        r = StatRead::failed;
    }
    if (r == StatRead::vanished || r == StatRead::malformed || r == StatRead::failed ||
        (r == StatRead::ok && rec.fields.pid != pid)) {
        return;
    }
    const auto setName = [&](std::string_view raw, const char* prefix, const char* suffix) {
        slot.nameOffset = appendName(w.text, raw, prefix, suffix);
        slot.nameLength = static_cast<std::uint32_t>(w.text.size()) - slot.nameOffset;
    };
    slot.pid = pid;
    if (r == StatRead::denied) {
        // hidepid=1 and similar: the process exists, nothing of it is
        // readable, and nothing of it is made up.
        slot.kind = Slot::Kind::named;
        slot.startTime = kUnknownStart;
        const linux_proc::DisplayName denied = linux_proc::displayName({.accessDenied = true});
        setName(denied.raw, denied.prefix, denied.suffix);
        setNote(w.text, slot.noteOffset, slot.noteLength,
                "Its modules are not known: nothing of the process can be read.");
        slot.flags = sb::kFlagPriorityUnknown | sb::kFlagThreadsUnknown | sb::kFlagParentUnknown |
                     sb::nameFlags(sb::NameOrigin::unknown);
        slot.firstThread = static_cast<std::uint32_t>(w.threads.size());
        slot.threadCount = 0;
        return;
    }

    const linux_proc::StatFields& st = rec.fields;
    const std::uint16_t prio = kernelPriority(st.priority);
    char buf[kNameBufferSize];
    const linux_proc::DisplayName origin = nameOf(fd.get(), st, buf, sizeof buf);
    if (origin.kind == linux_proc::DisplayName::exe) {
        slot.kind = Slot::Kind::program;
        setName(origin.raw, "", "");
        slot.startTime = st.startTime; // names the process for the look at its root
        lookAtProgram(w, slot, fd.get(), origin.raw);
    } else {
        slot.kind = Slot::Kind::named;
        setName(origin.raw, origin.prefix, origin.suffix);
    }
    // Where the name came from, and why a process not shown by its program
    // file has no modules listed.
    const char* note = nullptr;
    sb::NameOrigin shownAs = sb::NameOrigin::programFile;
    switch (origin.kind) {
    case linux_proc::DisplayName::exe:
    case linux_proc::DisplayName::accessDenied:
        break;
    case linux_proc::DisplayName::kernelThread:
        shownAs = sb::NameOrigin::kernelThread;
        note = "A kernel thread runs no program file.";
        break;
    case linux_proc::DisplayName::zombie:
        shownAs = sb::NameOrigin::comm;
        note = "Its modules are not known: the process has ended.";
        break;
    case linux_proc::DisplayName::argv0:
    case linux_proc::DisplayName::command:
        shownAs = origin.kind == linux_proc::DisplayName::argv0 ? sb::NameOrigin::argv0
                                                                : sb::NameOrigin::comm;
        note = "Its modules are not known: its program file cannot be read.";
        break;
    }
    if (note != nullptr) {
        setNote(w.text, slot.noteOffset, slot.noteLength, note);
    }
    slot.flags = sb::nameFlags(shownAs);

    slot.firstThread = static_cast<std::uint32_t>(w.threads.size());
    readThreads(w, fd.get(), pid, prio, st.numThreads,
                origin.kind != linux_proc::DisplayName::zombie);
    slot.threadCount = static_cast<std::uint32_t>(w.threads.size()) - slot.firstThread;
    slot.ppid = st.ppid;
    slot.startTime = st.startTime;
    slot.priority = prio;
}

// The module record of a program file shown by `name`, claimed by slot
// `owner` (kNone: a file that could not be stat'ed): the handle of its name,
// unless another file shown by the same name has that record already. Answers
// whether the record is new.
bool LinuxProcessSource::programHandle(std::string_view name, std::uint32_t owner,
                                       std::uint32_t& handle) {
    std::uint32_t h = names_.find(name);
    const std::uint64_t key = (std::uint64_t{owner} << 32) | h;
    if (h != 0) {
        if (const auto it = recordOf_.find(key); it != recordOf_.end()) {
            handle = it->second;
            return false;
        }
    }
    h = h == 0 ? names_.intern(name) : uses_[h].program ? names_.another(name) : h;
    if (uses_.size() <= h) {
        uses_.resize(static_cast<std::size_t>(h) + 1);
    }
    uses_[h].program = true;
    recordOf_.emplace((std::uint64_t{owner} << 32) | names_.find(name), h);
    handle = h;
    return true;
}

// Runs on the calling thread, in listing order: names get their handles in
// order of first sight, as a scan on one thread gives them. A process shown
// by its program file links to the module record of that file (by identity
// and root, as it was claimed), which the slot that looked at the file fills
// with its libraries; two files at one path have two records of that name.
void LinuxProcessSource::addSlot(const Slot& slot) {
    if (slot.kind == Slot::Kind::absent) {
        return;
    }
    const Worker& w = workers_[slot.worker];
    const std::string_view name(w.text.data() + slot.nameOffset, slot.nameLength);
    const auto slotNote = [&] {
        return slot.noteLength == 0
                   ? 0
                   : intern(std::string_view(w.text).substr(slot.noteOffset, slot.noteLength));
    };
    std::uint32_t module = 0;
    std::uint32_t note = 0;
    if (slot.kind == Slot::Kind::named) {
        module = intern(name); // shown by a name that gets no module record
        note = slotNote();
    } else {
        const std::uint32_t owner = slot.programOwner;
        if (programHandle(name, owner, module) && owner < slots_.size()) {
            const Slot& looked = slots_[owner];
            const Worker& lw = workers_[looked.worker];
            const auto first = static_cast<std::uint32_t>(libraries_.size());
            for (std::uint32_t k = 0; k < looked.libraryCount; ++k) {
                const std::uint32_t at = lw.libraryNames[looked.firstLibrary + 2 * k];
                const std::uint32_t end = lw.libraryNames[looked.firstLibrary + 2 * k + 1];
                // intern may grow uses_, so no reference into it is held here.
                const std::uint32_t h = intern(std::string_view(lw.text).substr(at, end - at));
                if (h != 0) {
                    uses_[h].library = true;
                    libraries_.push_back(h);
                }
            }
            const std::uint32_t looksNote = looked.noteLength == 0
                                                ? 0
                                                : intern(std::string_view(lw.text).substr(
                                                      looked.noteOffset, looked.noteLength));
            HandleUse& u = uses_[module];
            u.firstLibrary = first;
            u.libraryCount = static_cast<std::uint32_t>(libraries_.size()) - first;
            u.note = looksNote;
        } else if (owner >= slots_.size() && uses_[module].note == 0) {
            // Its program file could not be stat'ed, so it cannot be told
            // apart from others of its name: a record without libraries,
            // shared only with processes in the same case.
            uses_[module].note = slotNote();
        }
        note = uses_[module].note;
    }
    const auto first = static_cast<std::uint32_t>(threads_.size());
    threads_.insert(threads_.end(), w.threads.begin() + slot.firstThread,
                    w.threads.begin() + slot.firstThread + slot.threadCount);
    processes_.push_back(Process{.pid = slot.pid,
                                 .ppid = slot.ppid,
                                 .startTime = slot.startTime,
                                 .module = module,
                                 .note = note,
                                 .priority = slot.priority,
                                 .flags = slot.flags,
                                 .firstThread = first,
                                 .threadCount = slot.threadCount});
}

void LinuxProcessSource::clearScan() {
    processes_.clear();
    byPid_.clear();
    threads_.clear();
    names_.clear();
    uses_.clear();
    uses_.resize(1); // handle 0 is never used
    libraries_.clear();
}

bool LinuxProcessSource::scan() {
    ++scanCount_;
    clearScan();

    const Fd rootFd(::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    listed_.clear();
    const bool listed =
        rootFd.get() >= 0 && forEachEntry<32768>(rootFd.get(), [&](const char* name) {
            std::uint32_t pid = 0;
            if (parseId(name, pid)) {
                listed_.push_back(pid);
            }
        });
    if (!listed) {
        lastError_ = "Cannot read the list of processes from \"" + root_ +
                     "\": " + std::strerror(errno) + ".";
        clearScan();
        return false;
    }

    // A thread costs a few tens of microseconds to start; below this many
    // processes each, one more does not pay for itself.
    constexpr std::size_t kProcessesPerThread = 64;
    unsigned threads =
        scanThreads_ != 0 ? std::min(scanThreads_, kMaxScanThreads) : scanThreadsAvailable();
    threads = static_cast<unsigned>(std::min<std::size_t>(
        threads, (listed_.size() + kProcessesPerThread - 1) / kProcessesPerThread));
    threads = std::max(threads, 1u);
    lastScanThreads_ = threads;
    if (workers_.size() < threads) {
        workers_.resize(threads);
    }
    for (Worker& w : workers_) {
        w.text.clear();
        w.threads.clear();
        w.libraryNames.clear();
    }
    slots_.resize(listed_.size());
    claims_.clear();
    recordOf_.clear();
    mounts_.refresh();
    {
        // Before the workers start: they list each search directory at most
        // once in this snapshot, under the same lock.
        const std::lock_guard<std::mutex> hold(resolverLock_);
        resolver_.beginSnapshot();
        trees_.clear();
        treeMounts_.clear();
    }
    ourRoot_ = ourRootNow();
    looks_.store(0, std::memory_order_relaxed);
    forEachIndex(listed_.size(), threads, [&](unsigned worker, std::size_t i) {
        Slot& slot = slots_[i];
        readProcess(workers_[worker], slot, rootFd.get(), listed_[i]);
        slot.worker = static_cast<std::uint8_t>(worker);
    });
    for (const Slot& slot : slots_) {
        addSlot(slot);
    }
    notice_ = hiddenProcessesNotice();

    // Start time orders parents before their children even where ids have
    // wrapped around; the id breaks ties between processes started in the
    // same clock tick.
    std::sort(processes_.begin(), processes_.end(), [](const Process& a, const Process& b) {
        return a.startTime != b.startTime ? a.startTime < b.startTime : a.pid < b.pid;
    });
    byPid_.resize(processes_.size());
    std::iota(byPid_.begin(), byPid_.end(), std::uint32_t{0});
    std::sort(byPid_.begin(), byPid_.end(), [this](std::uint32_t a, std::uint32_t b) {
        return processes_[a].pid < processes_[b].pid;
    });
    return true;
}

FillResult LinuxProcessSource::layOut(std::span<std::byte> buffer) {
    sb::Writer w(buffer);
    const std::span<const sb::ThreadFields> threads(threads_);
    for (const Process& p : processes_) {
        const sb::ProcessFields f{.pid = p.pid,
                                  .parentPid = p.ppid,
                                  .module = p.module,
                                  .priority = p.priority,
                                  .flags = p.flags,
                                  .startTime = p.startTime,
                                  .note = p.note};
        if (!w.addProcess(f, threads.subspan(p.firstThread, p.threadCount))) {
            break;
        }
    }
    w.endProcesses();
    const std::span<const std::uint32_t> libs(libraries_);
    for (std::size_t h = 1; h <= names_.size() && w.ok(); ++h) {
        const auto handle = static_cast<std::uint32_t>(h);
        const HandleUse& u = uses_[h];
        if (u.program) {
            w.addModule(handle, names_.name(handle), libs.subspan(u.firstLibrary, u.libraryCount));
        } else if (u.library) {
            w.addModule(handle, names_.name(handle), {});
        }
        // Names shown in brackets (kernel threads, zombies, processes without
        // a known program file) have a handle but no module record.
    }
    if (!w.ok()) {
        w.abandon();
        return FillResult::bufferTooSmall;
    }
    return FillResult::ok;
}

FillResult LinuxProcessSource::fillStatusBuffer(std::span<std::byte> buffer) {
    const bool retry = retryPending_ && buffer.size() > failedSize_;
    retryPending_ = false;
    if (!retry) {
        if (!scan()) {
            sb::Writer(buffer).abandon();
            return FillResult::failed;
        }
        lastError_.clear();
    }
    const FillResult r = layOut(buffer);
    if (r == FillResult::bufferTooSmall) {
        retryPending_ = true;
        failedSize_ = buffer.size();
    }
    return r;
}

bool LinuxProcessSource::moduleName(std::uint32_t handle, char* dest, std::size_t len) {
    copyName(names_.name(handle), dest, len);
    return handle != 0 && handle <= names_.size();
}

const LinuxProcessSource::Process* LinuxProcessSource::find(std::uint32_t pid) const {
    const auto it = std::lower_bound(
        byPid_.begin(), byPid_.end(), pid,
        [this](std::uint32_t index, std::uint32_t id) { return processes_[index].pid < id; });
    if (it == byPid_.end() || processes_[*it].pid != pid) {
        return nullptr;
    }
    return &processes_[*it];
}

bool LinuxProcessSource::priority(std::uint32_t pid, std::uint16_t& prty) {
    const Process* p = find(pid);
    if (p == nullptr || (p->flags & sb::kFlagPriorityUnknown) != 0) {
        return false;
    }
    prty = p->priority;
    return true;
}

// /proc mounted with hidepid shows this user only some processes, or only
// their ids: the snapshot says so instead of letting the list pass for all.
std::string LinuxProcessSource::hiddenProcessesNotice() const {
    char real[PATH_MAX];
    if (::realpath(root_.c_str(), real) == nullptr) {
        return {};
    }
    // The table this snapshot's check read.
    const std::string hidepid = linux_proc::hidepidAt(*mounts_.ours(), real);
    if (hidepid.empty()) {
        return {};
    }
    const bool invisible =
        hidepid == "2" || hidepid == "invisible" || hidepid == "4" || hidepid == "ptraceable";
    return std::string("The system hides other users' processes from you (") + real +
           " is mounted with hidepid=" + hidepid + "): " +
           (invisible ? "they are not listed." : "nothing of them but their ids can be read.");
}

KillResult LinuxProcessSource::kill(unsigned long pid, EndSignal signal) {
    // A value above 2^32 would wrap to some small id when narrowed.
    if (pid > UINT32_MAX) {
        return killInvalidId;
    }
    const auto id = static_cast<std::uint32_t>(pid);
    const Process* seen = find(id);
    return linux_proc::endProcess(root_, id,
                                  seen != nullptr ? std::optional(seen->startTime) : std::nullopt,
                                  signal == EndSignal::atOnce ? SIGKILL : SIGTERM, signals_);
}

std::vector<TreeMember> LinuxProcessSource::treeOf(std::uint32_t pid) const {
    const std::vector<std::size_t> indexes = treeIndexes(
        processes_.size(), pid, [this](std::size_t i) { return processes_[i].pid; },
        [this](std::size_t i) { return processes_[i].ppid; });
    std::vector<TreeMember> tree;
    tree.reserve(indexes.size());
    const std::uint32_t self = indexes.empty() ? 0 : linux_proc::selfPidIn(root_);
    for (const std::size_t i : indexes) {
        const Process& p = processes_[i];
        tree.push_back(TreeMember{.pid = p.pid,
                                  .parentPid = p.ppid,
                                  .startTime = p.startTime,
                                  .name = std::string(names_.name(p.module)),
                                  .self = p.pid == self});
    }
    return tree;
}

TreeEndResult LinuxProcessSource::endTree(std::span<const TreeMember> members, EndSignal signal) {
    return linux_proc::endTree(root_, members, signal, signals_, linux_proc::selfPidIn(root_));
}

FactsRead LinuxProcessSource::facts(std::uint32_t pid, std::uint64_t startTime, ProcessFacts& facts,
                                    FactsDepth depth) {
    facts = ProcessFacts{};
    // Every file is read through this one descriptor: if the process ends
    // and its id is taken meanwhile, the reads fail instead of describing
    // the newcomer.
    const std::string dir = root_ + "/" + std::to_string(pid);
    const Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) {
        return errno == ENOENT || errno == ESRCH ? FactsRead::ended : FactsRead::refused;
    }
    StatRecord rec;
    switch (readStatAt(fd.get(), "stat", rec)) {
    case StatRead::ok:
        break;
    case StatRead::vanished:
        return FactsRead::ended;
    case StatRead::denied:
    case StatRead::malformed:
    case StatRead::failed:
        return FactsRead::refused;
    }
    if (rec.fields.pid != pid || rec.fields.startTime != startTime) {
        return FactsRead::ended;
    }
    facts.state = rec.fields.state;

    // A cgroup file has one line per hierarchy, each with a path of up to
    // PATH_MAX; a file cut at the end of this buffer loses only its last lines.
    std::string text(kOriginFileSize, '\0');
    ssize_t n = readSmallAt(fd.get(), "cgroup", text.data(), text.size());
    if (n > 0) {
        const linux_proc::CgroupOwner owner =
            linux_proc::parseCgroupFile(std::string_view(text.data(), static_cast<std::size_t>(n)));
        facts.origin.service = owner.service;
        facts.origin.container = owner.container;
    }
    n = readSmallAt(fd.get(), "status", text.data(), text.size());
    if (n > 0) {
        const std::string_view status(text.data(), static_cast<std::size_t>(n));
        const std::optional<std::uint32_t> inner = linux_proc::parseNsPid(status);
        if (inner && *inner != pid) {
            facts.origin.namespaceId = inner;
        }
        facts.uid = linux_proc::parseEffectiveUid(status);
    }
    if (facts.uid) {
        facts.user = korv::os::userName(*facts.uid).value_or("");
    }
    if (const auto boot = bootTime(); boot && kClockTicks > 0) {
        facts.startedAt = *boot + static_cast<std::int64_t>(startTime / kClockTicks);
    }
    n = readSmallAt(fd.get(), "cmdline", text.data(), text.size());
    if (n > 0) {
        facts.commandLine =
            linux_proc::joinCommandLine(std::string_view(text.data(), static_cast<std::size_t>(n)));
        facts.commandLineCut = static_cast<std::size_t>(n) == text.size();
    }

    char buf[kNameBufferSize];
    const linux_proc::DisplayName origin = nameOf(fd.get(), rec.fields, buf, sizeof buf);
    facts.name = origin.text();
    switch (origin.kind) {
    case linux_proc::DisplayName::kernelThread:
        facts.modulesUnknown = "A kernel thread runs no program file.";
        break;
    case linux_proc::DisplayName::zombie:
        facts.modulesUnknown = "The process has exited.";
        break;
    case linux_proc::DisplayName::accessDenied:
    case linux_proc::DisplayName::argv0:
    case linux_proc::DisplayName::command:
        facts.modulesUnknown = "The program file is not known.";
        break;
    case linux_proc::DisplayName::exe:
        facts.programPath = facts.name;
        break;
    }
    if (depth != FactsDepth::withModules || !facts.programPath) {
        return FactsRead::ok;
    }
    std::string refusal = mounts_.programFileRefusal(fd.get(), origin.raw);
    if (refusal.empty()) {
        refusal = mounts_.rootRefusal(fd.get(), pid, startTime);
    }
    if (!refusal.empty()) {
        refusal.front() =
            static_cast<char>(text::upperAscii(static_cast<unsigned char>(refusal.front())));
        facts.modulesUnknown = refusal + ".";
        return FactsRead::ok;
    }
    struct ::stat st {};
    const Fd program = openProgramFile(fd.get(), st);
    if (program.get() < 0) {
        facts.modulesUnknown = "The program file cannot be read.";
        return FactsRead::ok;
    }
    const ProcessRoot root = rootOf(fd.get(), origin.raw, ourRootNow());
    const std::lock_guard<std::mutex> hold(resolverLock_);
    std::string why;
    const FileTree* tree = treeOf(fd.get(), root, why);
    if (tree == nullptr) {
        facts.modulesUnknown = why;
        return FactsRead::ok;
    }
    const std::vector<std::string>& libs =
        resolver_.librariesOf(program.get(), st, root.path, *tree);
    if (libs.empty() && !resolver_.lastProblem().empty()) {
        facts.modulesUnknown = resolver_.lastProblem();
    } else {
        facts.modules = libs;
    }
    return FactsRead::ok;
}

std::optional<std::int64_t> LinuxProcessSource::bootTime() {
    // The interrupt counts before the btime line run to hundreds of
    // kilobytes on a large machine.
    constexpr std::size_t kStatLimit = 16 * 1024 * 1024;
    // Its size shows as 0, so it is read as a text that grows.
    return linux_proc::parseBootTime(readProcText(AT_FDCWD, (root_ + "/stat").c_str(), kStatLimit));
}

} // namespace korv::os
