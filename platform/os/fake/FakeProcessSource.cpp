/*
 * Keeps processes, modules and canned answers in memory and serves them through the ProcessSource
 * calls, noting many of the calls in public members for a test to check. Module, library and note
 * names are interned into one shared handle table as they are added, and the snapshot refers to
 * names by these handles. Filling a buffer tries a set failure first, then raw bytes, then a
 * layout of the described processes. Kill and act calls only record and answer; they leave the
 * process list unchanged.
 */
#include "FakeProcessSource.hpp"

#include <algorithm>
#include <cstring>

namespace korv::os {

void FakeProcessSource::addProcess(Process p) {
    // Names get their handles here because fillStatusBuffer looks them up with at(), which throws
    // for a name that was never interned.
    if (!p.module.empty()) {
        handleFor(p.module);
    }
    if (!p.note.empty()) {
        handleFor(p.note);
    }
    // With a duplicate pid, emplace keeps the first priority, while processes_ holds both entries.
    priorities_.emplace(p.pid, p.priority);
    processes_.push_back(std::move(p));
}

void FakeProcessSource::addProcess(std::uint32_t pid, std::uint32_t parentPid, std::string module) {
    Process p;
    p.pid = pid;
    p.parentPid = parentPid;
    p.module = std::move(module);
    p.priority = 120;
    p.threads = {{1, pid, 120}};
    addProcess(std::move(p));
}

void FakeProcessSource::addModule(std::string name, std::vector<std::string> libraries) {
    // Handles are taken before the moves below, which leave the strings unusable as keys.
    handleFor(name);
    for (const auto& lib : libraries) {
        handleFor(lib);
    }
    modules_.emplace_back(std::move(name), std::move(libraries));
}

// Handle numbering restarts at 1, so handles given out earlier no longer stand for the same names.
// The canned results, notice, boot time, own pid, snapshot time and call records stay as they
// were.
void FakeProcessSource::clear() {
    processes_.clear();
    priorities_.clear();
    modules_.clear();
    names_.clear();
    handles_.clear();
    raw_.clear();
    failure_.clear();
    facts_.clear();
}

std::uint32_t FakeProcessSource::handleFor(const std::string& name) {
    auto it = handles_.find(name);
    if (it != handles_.end()) {
        return it->second;
    }
    names_.push_back(name);
    // The size after the push makes handles start at 1: the first name gets 1 and sits at
    // names_[0].
    const auto h = static_cast<std::uint32_t>(names_.size());
    handles_.emplace(name, h);
    return h;
}

FillResult FakeProcessSource::fillStatusBuffer(std::span<std::byte> buffer) {
    offeredSizes.push_back(buffer.size());
    if (!failure_.empty()) {
        return FillResult::failed;
    }
    if (!raw_.empty()) {
        // Raw bytes are served whole or not at all: 100 bytes offered a 64-byte buffer copy
        // nothing, while an exact fit succeeds.
        if (raw_.size() > buffer.size()) {
            sb::Writer(buffer).abandon();
            return FillResult::bufferTooSmall;
        }
        std::memcpy(buffer.data(), raw_.data(), raw_.size());
        return FillResult::ok;
    }
    sb::Writer w(buffer);
    for (const Process& p : processes_) {
        sb::ProcessFields f;
        f.pid = p.pid;
        f.parentPid = p.parentPid;
        f.module = p.module.empty() ? sb::kNoModule : handles_.at(p.module);
        // An unknown priority appears as 0 in the snapshot; only priority() tells it apart, by
        // returning false.
        f.priority = p.priority.value_or(0);
        f.startTime = p.startTime;
        f.flags = p.flags;
        if (selfPid_ != 0 && p.pid == selfPid_) {
            f.flags |= sb::kFlagSelf;
        }
        f.note = p.note.empty() ? sb::kNoModule : handles_.at(p.note);
        f.cpuTime = p.cpuTime;
        f.residentBytes = p.residentBytes;
        f.privateBytes = p.privateBytes;
        w.addProcess(f, p.threads);
    }
    w.setTakenAt(takenAt_);
    w.endProcesses();
    std::vector<std::uint32_t> list;
    for (const auto& [name, libs] : modules_) {
        list.clear();
        for (const auto& lib : libs) {
            list.push_back(handles_.at(lib));
        }
        w.addModule(handles_.at(name), name, list);
    }
    // Whether everything fitted is asked once, after the last record, so one check covers
    // processes and modules alike.
    if (!w.ok()) {
        w.abandon();
        return FillResult::bufferTooSmall;
    }
    return FillResult::ok;
}

void FakeProcessSource::setCpuTime(std::uint32_t pid, std::uint64_t ticks) {
    for (Process& p : processes_) {
        if (p.pid == pid) {
            p.cpuTime = ticks;
        }
    }
}

// Counts unknown handles too. The view points into names_, so interning a new name or calling
// clear() can leave it dangling.
std::string_view FakeProcessSource::fullModuleName(std::uint32_t handle) {
    ++moduleNameCalls;
    const bool known = handle != sb::kNoModule && handle <= names_.size();
    return known ? std::string_view(names_[handle - 1]) : std::string_view();
}

// Leaves prty untouched when the pid is unknown or its priority was given as nullopt.
bool FakeProcessSource::priority(std::uint32_t pid, std::uint16_t& prty) {
    const auto it = priorities_.find(pid);
    if (it == priorities_.end() || !it->second) {
        return false;
    }
    prty = *it->second;
    return true;
}

// Facts are stored by pid alone, so a second call for the same pid replaces the first, whatever
// its start time.
void FakeProcessSource::setFacts(std::uint32_t pid, std::uint64_t startTime, ProcessFacts facts) {
    facts_[pid] = {startTime, std::move(facts)};
}

FactsRead FakeProcessSource::facts(const ProcessKey& process, ProcessFacts& facts,
                                   FactsDepth depth) {
    ++factsCalls;
    // Reset first, so a refused or ended answer leaves nothing from the caller's earlier read.
    facts = ProcessFacts{};
    const auto it = facts_.find(process.pid);
    if (it == facts_.end()) {
        return FactsRead::refused;
    }
    // A different start time means the pid now belongs to another process: facts set for start
    // time 100 and asked for with 200 answer ended.
    if (it->second.first != process.startTime) {
        return FactsRead::ended;
    }
    facts = it->second.second;
    if (depth != FactsDepth::withModules) {
        facts.modules.reset();
    }
    return FactsRead::ok;
}

// Notes share the handle table with module names; 0 or a number past the table gives an empty
// reason.
ModulesUnknown FakeProcessSource::moduleNote(std::uint32_t note) const {
    return said<ModulesUnknown>(note != 0 && note <= names_.size() ? names_[note - 1] : "");
}

KillResult FakeProcessSource::act(const ProcessKey& process, ProcessAction action) {
    acts.emplace_back(process, action);
    return actResult_;
}

// The process need not be in the list. Both vectors grow together, so the same index in each
// describes one call.
KillResult FakeProcessSource::kill(const ProcessKey& process, EndSignal signal) {
    kills.push_back(process);
    killSignals.push_back(signal);
    return killResult_;
}

} // namespace korv::os

namespace korv::os {

std::vector<TreeMember> FakeProcessSource::treeOf(std::uint32_t pid) const {
    std::vector<TreeMember> tree;
    // treeIndexes sees the list only through the two callbacks and answers positions in
    // processes_, whose order of return the result keeps.
    for (const std::size_t i : treeIndexes(
             processes_.size(), pid, [this](std::size_t k) { return processes_[k].pid; },
             [this](std::size_t k) { return processes_[k].parentPid; })) {
        const Process& p = processes_[i];
        tree.push_back(TreeMember{.key = {p.pid, p.startTime},
                                  .parentPid = p.parentPid,
                                  .name = p.module,
                                  .self = p.pid == selfPid_});
    }
    return tree;
}

// The call is recorded before the answer is chosen. A set result is returned unchanged for any
// members, on every call until it is cleared or replaced.
TreeEndResult FakeProcessSource::endTree(std::span<const TreeMember> members, EndSignal signal) {
    treeEnds.push_back({{members.begin(), members.end()}, signal});
    if (treeEndResult_) {
        return *treeEndResult_;
    }
    TreeEndResult r;
    r.ended.assign(members.begin(), members.end());
    return r;
}

} // namespace korv::os
