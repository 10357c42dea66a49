/*
 * Answers process queries from constant tables, so a result depends only on the arguments and on
 * whether a fill has run. fillStatusBuffer serialises the tables through sb::Writer and sets
 * taken_, which the name, priority, kill and tree lookups test first. endTree consults neither the
 * flag nor the tables.
 */
#include "os/none/NoneProcessSource.hpp"

#include "os/StatusBuffer.hpp"

#include <array>

namespace korv::os {

namespace {

struct CannedProcess {
    std::uint32_t pid;
    std::uint32_t parentPid;
    std::uint16_t module; // into kModules, 1-based
    std::uint16_t priority;
    std::uint64_t startTime;
};

// Module handle k names kModules[k - 1].
constexpr std::array<std::string_view, 3> kModules = {
    "/sbin/init",
    "/usr/bin/korvelin",
    "/usr/lib/libc.so.6",
};

// Which modules each program module refers to.
constexpr std::array<std::uint32_t, 1> kProgramLibraries = {3};

// Each module value must stay within 1 to kModules.size(), because treeOf subtracts 1 and indexes
// without a check. The parent ids form a chain: 3 under 2, 2 under 1.
constexpr std::array<CannedProcess, 3> kProcesses = {{
    {1, 0, 1, 120, 1},
    {2, 1, 2, 120, 2},
    {3, 2, 2, 120, 3},
}};

const CannedProcess* find(std::uint32_t pid) {
    for (const CannedProcess& p : kProcesses) {
        if (p.pid == pid) {
            return &p;
        }
    }
    return nullptr;
}

} // namespace

FillResult NoneProcessSource::fillStatusBuffer(std::span<std::byte> buffer) {
    // Set before anything is written, so a fill that ends in bufferTooSmall also opens the
    // lookups.
    taken_ = true;
    sb::Writer w(buffer);
    for (const CannedProcess& p : kProcesses) {
        const sb::ThreadFields thread{1, p.pid, p.priority};
        w.addProcess({.pid = p.pid,
                      .parentPid = p.parentPid,
                      .module = p.module,
                      .priority = p.priority,
                      .startTime = p.startTime},
                     std::span(&thread, 1));
    }
    w.endProcesses();
    // These handles must match the positions in kModules, since fullModuleName maps handle 3 back
    // to kModules[2].
    w.addModule(1, kModules[0], kProgramLibraries);
    w.addModule(2, kModules[1], kProgramLibraries);
    w.addModule(3, kModules[2], {});
    if (!w.ok()) {
        w.abandon();
        return FillResult::bufferTooSmall;
    }
    return FillResult::ok;
}

std::string_view NoneProcessSource::fullModuleName(std::uint32_t handle) {
    // The lower bound is tested before the subtraction, so handle 0 yields an empty name instead
    // of wrapping to a huge index.
    return taken_ && handle >= 1 && handle <= kModules.size() ? kModules[handle - 1]
                                                              : std::string_view();
}

// On false, prty keeps the caller's value.
bool NoneProcessSource::priority(std::uint32_t pid, std::uint16_t& prty) {
    const CannedProcess* p = taken_ ? find(pid) : nullptr;
    if (p == nullptr) {
        return false;
    }
    prty = p->priority;
    return true;
}

KillResult NoneProcessSource::kill(const ProcessKey& process, EndSignal) {
    return taken_ && find(process.pid) != nullptr ? killFailed : killInvalidId;
}

KillResult NoneProcessSource::act(const ProcessKey& process, ProcessAction) {
    // The signal is arbitrary, as kill ignores it.
    return kill(process, EndSignal::request);
}

std::vector<TreeMember> NoneProcessSource::treeOf(std::uint32_t pid) const {
    std::vector<TreeMember> tree;
    if (!taken_) {
        return tree;
    }
    for (const std::size_t i : treeIndexes(
             kProcesses.size(), pid, [](std::size_t k) { return kProcesses[k].pid; },
             [](std::size_t k) { return kProcesses[k].parentPid; })) {
        const CannedProcess& p = kProcesses[i];
        tree.push_back({{p.pid, p.startTime}, p.parentPid, std::string(kModules[p.module - 1])});
    }
    return tree;
}

TreeEndResult NoneProcessSource::endTree(std::span<const TreeMember> members, EndSignal) {
    TreeEndResult result;
    // An empty span therefore reports no failures.
    result.failed = members.size();
    return result;
}

} // namespace korv::os
