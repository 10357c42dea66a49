// Which files this program may touch without the risk of waiting for ever: a
// file on a FUSE, NFS, SMB, 9p or Ceph mount, or on one that was lazily
// unmounted, is not even stat'ed, because a file system that stops answering
// holds the asking thread in the kernel, where no signal reaches it, and such
// a thread keeps the whole program from ending.
#pragma once

#include "os/ModulesUnknown.hpp"
#include "os/linux/MountInfo.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace korv::os::linux_proc {

class MountCheck {
public:
    // Reads the mount tables under `procRoot` ("/proc", or a fixture tree).
    explicit MountCheck(std::string procRoot);

    // Reads this program's own mount table again and forgets every other
    // answer: called once per snapshot, before the threads that ask start.
    void refresh();

    // Why the program file of a process is not to be read (none when it may
    // be): pidFd is its /proc directory, exe the target of its exe link,
    // startCode its stat field (26) (0 where not known). The file's device
    // comes from the process's maps, which the kernel writes without asking
    // the file's file system: the mapping that holds the program's text, or
    // without startCode the first that names exe; that device is looked up
    // in the mount table of the process's mount namespace and in ours. Safe
    // on several threads at once.
    //
    // This is a filter, not a guarantee: a file system stacked on one that
    // may not answer (an overlay, a loop device, device mapper) shows a type
    // that answers. The look behind it runs in a helper with a deadline
    // (ProbeClient.hpp).
    MountRefusal programFileRefusal(int pidFd, std::string_view exe, std::uint64_t startCode = 0) {
        return lookAtProgramFile(pidFd, exe, startCode).refusal;
    }
    // The same, with what the answer rests on.
    struct ProgramFileLook {
        MountRefusal refusal;               // as programFileRefusal
        std::optional<FileMapping> mapping; // the file as maps shows it
        // The answer came from our own mount table by the file's device: it
        // stays true for that device while tableVersion() stays the same.
        bool byOurTable = false;
    };
    ProgramFileLook lookAtProgramFile(int pidFd, std::string_view exe, std::uint64_t startCode = 0);

    // Counts the changes refresh() found in our own mount table.
    std::uint64_t tableVersion() const {
        const std::lock_guard<std::mutex> hold(lock_);
        return tableVersion_;
    }

    // Why the file or directory at `path`, in this program's own mount
    // namespace, is not to be read (none when it may be): some mount on the way
    // to it, following symbolic links, may not answer. Safe on several
    // threads at once.
    MountRefusal pathRefusal(std::string_view path);
    bool mayRead(std::string_view path) { return !pathRefusal(path); }

    // Why the root directory of a process (/proc/[pid]/root) is not to be
    // touched (none when it may be): it lies on a mount that may not answer, or
    // where it lies is not known. Safe on several threads at once.
    // `pid` and `startTime` (stat field 22) name the process.
    MountRefusal rootRefusal(int pidFd, std::uint32_t pid, std::uint64_t startTime);

    // The mounts inside the root of a process, their points relative to that
    // root, for mayReadIn on names of that root: from our table for a root our
    // side can name (`shownAs`, a chroot), else from the table of its own mount
    // namespace. Safe on several threads at once.
    using Table = std::shared_ptr<const std::vector<MountEntry>>;
    // Our own mount table as the last refresh read it (never null).
    Table ours() const {
        const std::lock_guard<std::mutex> hold(lock_);
        return ours_;
    }
    Table tableInRoot(int pidFd, std::string_view shownAs);
    // Whether `path`, a name inside a root whose mounts are `table`, may be
    // touched; `readLink` answers the links of that root.
    static bool mayReadIn(const std::vector<MountEntry>& table, std::string_view path,
                          const ReadLink& readLink);

private:
    // The table of the process's mount namespace; null when it is ours.
    Table tableOf(int pidFd);
    MountRefusal foreignRootRefusal(int pidFd, const std::string& root);

    struct RootKey {
        std::uint32_t pid;
        std::uint64_t startTime;
        bool operator==(const RootKey&) const = default;
    };
    struct RootKeyHash {
        std::size_t operator()(const RootKey& k) const {
            return std::hash<std::uint64_t>{}(k.startTime * 0x9e3779b97f4a7c15ULL ^ k.pid);
        }
    };
    // What rootRefusal answered for a process of our namespace, and when.
    struct RootSeen {
        std::string root; // the target of its root link then
        MountRefusal answer;
        std::uint64_t seen = 0;
    };

    std::string root_;
    mutable std::mutex lock_; // guards everything below but ours_, set only by refresh()
    std::string ourNamespace_;
    Table ours_;
    std::unordered_map<std::string, Table> namespaces_; // by the target of ns/mnt
    std::unordered_map<std::string, MountRefusal> paths_;
    std::string ourText_;          // our mountinfo as last read
    std::uint64_t generation_ = 0; // refreshes so far
    std::uint64_t tableVersion_ = 0;
    // The tree is a proc file system, whose files need no fstat before they
    // are read (openProcFileAt). Set by refresh, before the threads ask.
    std::atomic<bool> procFs_{false};
    std::unordered_map<RootKey, RootSeen, RootKeyHash> roots_;
};

} // namespace korv::os::linux_proc
