// LinuxProcessSource: the facts of one process that a snapshot does not
// carry, read when asked.
#include "os/linux/LinuxProcessSource.hpp"

#include "os/SmallFile.hpp"
#include "os/linux/Cgroup.hpp"
#include "os/linux/CommandLine.hpp"
#include "os/linux/ProcDir.hpp"
#include "os/linux/ProcStat.hpp"
#include "os/linux/ProcStatus.hpp"
#include "os/linux/SourceParts.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korv::os {

using linux_proc::kNameBufferSize;
using linux_proc::ProcessRoot;
using linux_proc::readStatAt;
using linux_proc::rootOf;
using linux_proc::StatRead;
using linux_proc::StatRecord;

namespace {

// Room for a cgroup or status file read for facts().
constexpr std::size_t kOriginFileSize = 64 * 1024;

// Clock ticks per second, the unit of stat field (22).
const std::uint64_t kClockTicks = [] {
    const long t = ::sysconf(_SC_CLK_TCK);
    return t > 0 ? static_cast<std::uint64_t>(t) : 0;
}();

} // namespace

FactsRead LinuxProcessSource::facts(const ProcessKey& process, ProcessFacts& facts,
                                    FactsDepth depth) {
    const std::uint32_t pid = process.pid;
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
    switch (readStatAt(fd.get(), "stat", rec, procFs_)) {
    case StatRead::ok:
        break;
    case StatRead::vanished:
        return FactsRead::ended;
    case StatRead::denied:
    case StatRead::malformed:
    case StatRead::failed:
        return FactsRead::refused;
    }
    if (ProcessKey{rec.fields.pid, rec.fields.startTime} != process) {
        return FactsRead::ended;
    }
    facts.state = rec.fields.state;

    // A cgroup file has one line per hierarchy, each with a path of up to
    // PATH_MAX; a file cut at the end of this buffer loses only its last lines.
    // The buffer is made once: --details and Find ask for every process.
    // One per thread: callers may ask for many processes at once.
    thread_local std::string text;
    text.resize(kOriginFileSize);
    // cgroup and status are each formatted whole by the kernel before the
    // first read copies them out: a short read that ends a line is all.
    ssize_t n = readProcFileAt(fd.get(), "cgroup", text.data(), text.size(), procFs_, true);
    if (n > 0) {
        const std::string_view file(text.data(), static_cast<std::size_t>(n));
        const std::optional<std::string_view> path = linux_proc::unitCgroupPath(file);
        // A delegation point is looked for in the unified hierarchy only,
        // where the path leads; a system with systemd's own v1 hierarchy
        // keeps its units there.
        std::optional<linux_proc::Delegation> delegated;
        if (path && file.find("name=systemd") == std::string_view::npos) {
            const std::string hierarchy = cgroupRoot();
            const Fd cgroupFd(hierarchy.empty()
                                  ? -1
                                  : ::open(hierarchy.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
            if (cgroupFd.get() >= 0) {
                delegated = linux_proc::delegationOn(cgroupFd.get(), *path);
            }
        }
        const linux_proc::CgroupOwner owner =
            path ? linux_proc::parseCgroupPath(*path, delegated) : linux_proc::CgroupOwner{};
        facts.origin.service = owner.service;
        facts.origin.container = owner.container;
    }
    // Its id in its own pid namespace is the one it is listed under where
    // that namespace is the one of this /proc: for Find and --details, the
    // link tells so in one call, where status would be formatted whole.
    if (depth == FactsDepth::originAlone && procFs_) {
        const std::uint64_t ours = procPidNamespace();
        if (ours != 0 && linux_proc::namespaceInode(fd.get(), "ns/pid") == ours) {
            return FactsRead::ok;
        }
    }
    n = readProcFileAt(fd.get(), "status", text.data(), text.size(), procFs_, true);
    if (n > 0) {
        const std::string_view status(text.data(), static_cast<std::size_t>(n));
        const std::optional<std::uint32_t> inner = linux_proc::parseNsPid(status);
        if (inner && *inner != pid) {
            facts.origin.namespaceId = inner;
        }
        if (depth != FactsDepth::originAlone) {
            facts.uid = linux_proc::parseEffectiveUid(status);
        }
    }
    if (depth == FactsDepth::originAlone) {
        // Who started it is all that was asked: no user name, command line or
        // program file (Find and --details ask this of every process).
        return FactsRead::ok;
    }
    if (facts.uid) {
        // One look in the user database per user and snapshot: a directory
        // service may take milliseconds per question.
        const std::lock_guard<std::mutex> hold(factsLock_);
        auto [user, fresh] = users_.try_emplace(*facts.uid);
        if (fresh) {
            user->second = korv::os::userName(*facts.uid).value_or("");
        }
        facts.user = user->second;
    }
    if (const auto boot = bootTime(); boot && kClockTicks > 0) {
        facts.startedAt = *boot + static_cast<std::int64_t>(process.startTime / kClockTicks);
    }
    n = readProcFileAt(fd.get(), "cmdline", text.data(), text.size(), procFs_);
    if (n > 0) {
        facts.commandLine =
            linux_proc::joinCommandLine(std::string_view(text.data(), static_cast<std::size_t>(n)));
        facts.commandLineCut = static_cast<std::size_t>(n) == text.size();
    }

    char buf[kNameBufferSize];
    const linux_proc::DisplayName origin =
        linux_proc::displayNameAt(fd.get(), rec.fields, buf, sizeof buf);
    facts.name = origin.text();
    switch (origin.kind) {
    case linux_proc::DisplayName::kernelThread:
        facts.modulesUnknown = ModulesUnknown::because(ModulesUnknown::Why::kernelThread);
        break;
    case linux_proc::DisplayName::zombie:
        facts.modulesUnknown = ModulesUnknown::because(ModulesUnknown::Why::ended);
        break;
    case linux_proc::DisplayName::accessDenied:
    case linux_proc::DisplayName::unreadable:
    case linux_proc::DisplayName::argv0:
    case linux_proc::DisplayName::command:
        facts.modulesUnknown = ModulesUnknown::because(ModulesUnknown::Why::programNotKnown);
        break;
    case linux_proc::DisplayName::exe:
        facts.programPath = facts.name;
        break;
    }
    if (depth != FactsDepth::withModules || !facts.programPath) {
        return FactsRead::ok;
    }
    std::vector<std::string> libraries;
    facts.modulesUnknown = lookUpLibraries(fd.get(),
                                           {.path = origin.raw,
                                            .pid = pid,
                                            .startTime = process.startTime,
                                            .startCode = rec.fields.startCode,
                                            .programRefusal = std::nullopt,
                                            .mapping = std::nullopt},
                                           nullptr, libraries);
    // Listed but for those a bound left out: the list, and what was left out.
    if (facts.modulesUnknown.listed()) {
        facts.modules = std::move(libraries);
    }
    return FactsRead::ok;
}

std::string LinuxProcessSource::cgroupRoot() const {
    const auto table = mounts_.ours();
    for (auto it = table->rbegin(); it != table->rend(); ++it) {
        if (it->fsType == "cgroup2") {
            return it->mountPoint;
        }
    }
    return {};
}

std::uint64_t LinuxProcessSource::procPidNamespace() {
    const std::lock_guard<std::mutex> hold(factsLock_);
    if (!procPidNsKnown_) {
        procPidNsKnown_ = true;
        procPidNs_ = 0;
        // NSpid (proc(5)) lists an id for each namespace from the one of the
        // /proc down to the process's own: one id alone in our own status
        // says our namespace is the one of this /proc.
        const Fd self(::open((root_ + "/self").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        char status[8192];
        const ssize_t n = self.get() < 0 ? -1
                                         : readProcFileAt(self.get(), "status", status,
                                                          sizeof status, procFs_, true);
        if (n > 0 && static_cast<std::size_t>(n) < sizeof status &&
            linux_proc::nsPidLevels(std::string_view(status, static_cast<std::size_t>(n))) == 1) {
            procPidNs_ = linux_proc::namespaceInode(self.get(), "ns/pid");
        }
    }
    return procPidNs_;
}

std::optional<std::int64_t> LinuxProcessSource::bootTime() {
    // Read once per snapshot: the interrupt counts before the btime line run
    // to hundreds of kilobytes on a large machine, and the time moves only
    // when the clock is set.
    const std::lock_guard<std::mutex> hold(factsLock_);
    if (!bootKnown_) {
        constexpr std::size_t kStatLimit = 16 * 1024 * 1024;
        // Its size shows as 0, so it is read as a text that grows.
        boot_ = linux_proc::parseBootTime(
            readProcText(AT_FDCWD, (root_ + "/stat").c_str(), kStatLimit));
        bootKnown_ = true;
    }
    return boot_;
}

} // namespace korv::os
