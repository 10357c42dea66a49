// LinuxProcessSource: the scan of /proc on its worker threads, the threads of
// one process, and the calls that answer from the last snapshot (priority,
// kill, the tree of a process).
#include "os/linux/LinuxProcessSource.hpp"

#include "os/IndexRunner.hpp"
#include "os/linux/EndProcess.hpp"
#include "os/linux/MountInfo.hpp"
#include "os/linux/ProcDir.hpp"
#include "os/linux/ProcStat.hpp"
#include "os/linux/ProcessPin.hpp"
#include "os/linux/SourceParts.hpp"
#include "os/linux/TreeEnd.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <numeric>
#include <unordered_map>
#include <unordered_set>

namespace korv::os {

using linux_proc::forEachEntry;
using linux_proc::kernelPriority;
using linux_proc::parseId;
using linux_proc::readStatAt;
using linux_proc::StatRead;
using linux_proc::StatRecord;

LinuxProcessSource::LinuxProcessSource(std::string procRoot, elf::ResolverConfig config,
                                       linux_proc::SignalCalls& signals)
    : root_(std::move(procRoot)), mounts_(root_), config_(std::move(config)), signals_(signals) {
    probes_.push_back(std::make_unique<linux_proc::ProbeClient>(root_, config_));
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

bool LinuxProcessSource::scan() {
    ++scanCount_;
    clearScan();
    bootKnown_ = false;
    procPidNsKnown_ = false;
    users_.clear();
    // The CPU shares are over the time between the starts of two scans.
    struct ::timespec now {};
    scanStartedAt_ = ::clock_gettime(CLOCK_MONOTONIC, &now) == 0
                         ? static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000u +
                               static_cast<std::uint64_t>(now.tv_nsec)
                         : 0;
    selfPid_ = linux_proc::selfPidIn(root_);

    const Fd rootFd(::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    listed_.clear();
    const bool listed =
        rootFd.get() >= 0 && forEachEntry<32768>(rootFd.get(), [&](const char* name) {
            std::uint32_t pid = 0;
            if (parseId(name, pid)) {
                listed_.push_back(pid);
            }
        });
    procFs_ = listed && linux_proc::isProcFs(rootFd.get());
    if (!listed) {
        lastError_ = {.why = FillFailure::Why::listUnreadable,
                      .error = errno,
                      .root = root_,
                      .said = {},
                      .remote = {}};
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
        w.claimed.clear();
        w.notes.clear();
    }
    slots_.resize(listed_.size());
    claims_.clear();
    recordOf_.clear();
    mounts_.refresh();
    // Before the workers start: each helper lists each search directory at
    // most once in this snapshot.
    while (probes_.size() < threads) {
        probes_.push_back(std::make_unique<linux_proc::ProbeClient>(root_, config_));
    }
    for (const auto& probe : probes_) {
        probe->beginSnapshot();
    }
    {
        const std::lock_guard<std::mutex> hold(seenLock_);
        identities_.clear();
        silencesThisSnapshot_ = 0;
    }
    looks_.store(0, std::memory_order_relaxed);
    // What the last snapshot kept rests on our mount table and our loader's
    // configuration; a change to either and every program is looked at anew.
    // Asked of the helper, which reads the files; one that does not answer
    // counts as a change. A snapshot of the tree alone looks at no program
    // (and keeps none for the next).
    if (scope_ == SnapshotScope::full) {
        const linux_proc::ProbeClient::Result stamp =
            probes_[0]->ask(linux_proc::probe::Op::loaderStamp, 0, 0);
        const std::uint64_t loader = stamp.outcome == linux_proc::ProbeClient::Outcome::answered
                                         ? stamp.answer.stamp
                                         : keptLoader_ + 1;
        if (mounts_.tableVersion() != keptTable_ || loader != keptLoader_) {
            kept_.clear();
            keptTable_ = mounts_.tableVersion();
            keptLoader_ = loader;
        }
    }
    forEachIndex(listed_.size(), threads, [&](unsigned worker, std::size_t i) {
        Slot& slot = slots_[i];
        readProcess(workers_[worker], slot, rootFd.get(), listed_[i]);
        slot.worker = static_cast<std::uint8_t>(worker);
    });
    keepMemoryReadings();
    for (const Slot& slot : slots_) {
        addSlot(slot);
    }
    keepPrograms();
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

FillResult LinuxProcessSource::fillStatusBuffer(std::span<std::byte> buffer) {
    const bool retry = retryPending_ && buffer.size() > failedSize_;
    retryPending_ = false;
    if (!retry) {
        if (!scan()) {
            sb::Writer(buffer).abandon();
            return FillResult::failed;
        }
        lastError_ = {};
    }
    const FillResult r = layOut(buffer);
    if (r == FillResult::bufferTooSmall) {
        retryPending_ = true;
        failedSize_ = buffer.size();
    }
    return r;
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
SnapshotNotice LinuxProcessSource::hiddenProcessesNotice() const {
    char real[PATH_MAX];
    if (::realpath(root_.c_str(), real) == nullptr) {
        return {};
    }
    // The table this snapshot's check read.
    std::string hidepid = linux_proc::hidepidAt(*mounts_.ours(), real);
    if (hidepid.empty()) {
        return {};
    }
    SnapshotNotice n;
    n.why = SnapshotNotice::Why::hidden;
    n.mountPoint = real;
    n.invisible =
        hidepid == "2" || hidepid == "invisible" || hidepid == "4" || hidepid == "ptraceable";
    n.hidepid = std::move(hidepid);
    return n;
}

KillResult LinuxProcessSource::kill(const ProcessKey& process, EndSignal signal) {
    return linux_proc::endProcess(root_, process, signal == EndSignal::atOnce ? SIGKILL : SIGTERM,
                                  signals_);
}

KillResult LinuxProcessSource::act(const ProcessKey& process, ProcessAction action) {
    return linux_proc::actOnProcess(root_, process, action, signals_);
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
        tree.push_back(TreeMember{.key = {p.pid, p.startTime},
                                  .parentPid = p.ppid,
                                  .name = std::string(names_.name(p.module)),
                                  .self = p.pid == self});
    }
    return tree;
}

TreeEndResult LinuxProcessSource::endTree(std::span<const TreeMember> members, EndSignal signal) {
    return linux_proc::endTree(root_, members, signal, signals_, linux_proc::selfPidIn(root_),
                               outsideLook(members));
}

// What the last snapshot tells of the tree whose root is members.front(): the
// latest start time in it, and the root's ancestors. Nothing when the root
// is not in it (as for processes listed as outside a tree).
linux_proc::OutsideLook LinuxProcessSource::outsideLook(std::span<const TreeMember> members) const {
    linux_proc::OutsideLook look;
    if (members.empty()) {
        return look;
    }
    std::unordered_map<std::uint32_t, const Process*> byPid;
    byPid.reserve(processes_.size());
    std::uint64_t latest = 0;
    for (const Process& p : processes_) {
        byPid.emplace(p.pid, &p);
        if (p.startTime != ProcessKey::kNeverStarted) {
            latest = std::max(latest, p.startTime);
        }
    }
    const auto root = byPid.find(members.front().key.pid);
    if (root == byPid.end() || root->second->startTime != members.front().key.startTime) {
        return look;
    }
    // Up the parent links; a damaged snapshot's loop ends at the first id met
    // again.
    std::unordered_set<std::uint32_t> seen{root->first};
    for (auto up = byPid.find(root->second->ppid);
         up != byPid.end() && seen.insert(up->first).second; up = byPid.find(up->second->ppid)) {
        look.adopters.push_back({up->second->pid, up->second->startTime});
    }
    look.since = latest;
    return look;
}

} // namespace korv::os
