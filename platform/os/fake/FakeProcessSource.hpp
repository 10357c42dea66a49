// A ProcessSource for tests: it lays out processes and modules that a test
// describes, or serves raw bytes a test built, and records every kill.
#pragma once

#include "os/ProcessSource.hpp"
#include "os/StatusBuffer.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace korv::os {

// A reason (ModulesUnknown, FillFailure, SnapshotNotice) that is a test's
// own text; none for "".
template <class Reason> Reason said(std::string_view text) {
    Reason r;
    if (!text.empty()) {
        r.why = Reason::Why::said;
        r.said = std::string(text);
    }
    return r;
}

class FakeProcessSource : public ProcessSource {
public:
    struct Process {
        std::uint32_t pid = 0;
        std::uint32_t parentPid = 0;
        std::string module;                      // display path; "" = no module handle
        std::optional<std::uint16_t> priority{}; // nullopt: the priority query fails
        std::vector<sb::ThreadFields> threads{};
        std::uint64_t startTime = 0;
        std::uint16_t flags = 0; // sb::kFlag* and the name's origin
        std::string note{};      // why its modules are not known; "" = no note
        // The figures, with the kFlag*Unknown bits in flags saying which are not known.
        std::uint64_t cpuTime = 0; // clock ticks
        std::uint64_t residentBytes = 0;
        std::uint64_t privateBytes = 0;
    };

    // Processes in chain order.
    void addProcess(Process p);
    // Convenience: one thread, priority 120.
    void addProcess(std::uint32_t pid, std::uint32_t parentPid, std::string module);
    // A module record named `name` that refers to `libraries` (each gets a handle).
    void addModule(std::string name, std::vector<std::string> libraries);
    void clear();

    // Serve exactly these bytes instead of laying out the processes above
    // (module names still come from the handles assigned by addProcess/addModule).
    void setRawBuffer(std::vector<std::byte> bytes) { raw_ = std::move(bytes); }
    // The handle assigned to a module name (assigning one when new).
    std::uint32_t handleFor(const std::string& name);

    // Make fillStatusBuffer fail with this message.
    void failWith(std::string message) { failure_ = std::move(message); }
    void setKillResult(KillResult r) { killResult_ = r; }
    void setTreeEndResult(TreeEndResult r) { treeEndResult_ = std::move(r); }
    // What facts() answers for the process with this id and start time;
    // processes without facts of their own are answered as refused.
    void setFacts(std::uint32_t pid, std::uint64_t startTime, ProcessFacts facts);
    void setBootTime(std::optional<std::int64_t> t) { bootTime_ = t; }
    void clearTreeEndResult() { treeEndResult_.reset(); }
    // The process treeOf marks as this program's own (0: none); the snapshot
    // gives it sb::kFlagSelf.
    void setSelfPid(std::uint32_t pid) { selfPid_ = pid; }
    // The time the next snapshots say they were taken at (sb::kPtrTakenAt),
    // in nanoseconds; 0, the default, says nothing.
    void setTakenAt(std::uint64_t nanoseconds) { takenAt_ = nanoseconds; }
    // Changes the CPU time of every process with this id, for the next fill.
    void setCpuTime(std::uint32_t pid, std::uint64_t ticks);

    FillResult fillStatusBuffer(std::span<std::byte> buffer) override;
    std::string_view fullModuleName(std::uint32_t handle) override;
    // A note is the test's own text, interned as the names are.
    ModulesUnknown moduleNote(std::uint32_t note) const override;
    SnapshotNotice notice() const override { return said<SnapshotNotice>(notice_); }
    void setNotice(std::string text) { notice_ = std::move(text); }
    bool priority(std::uint32_t pid, std::uint16_t& prty) override;
    using ProcessSource::kill;
    KillResult kill(const ProcessKey& process, EndSignal signal) override;
    // Records the call; answers the result set by setActResult.
    KillResult act(const ProcessKey& process, ProcessAction action) override;
    void setActResult(KillResult r) { actResult_ = r; }
    std::vector<TreeMember> treeOf(std::uint32_t pid) const override;
    // Records the call; answers the result set by setTreeEndResult, or else
    // every member ended.
    TreeEndResult endTree(std::span<const TreeMember> members, EndSignal signal) override;
    FillFailure lastError() const override { return said<FillFailure>(failure_); }
    FactsRead facts(const ProcessKey& process, ProcessFacts& facts,
                    FactsDepth depth = FactsDepth::origin) override;
    std::optional<std::int64_t> bootTime() override { return bootTime_; }

    std::vector<ProcessKey> kills;                          // every process kill() was asked for
    std::vector<EndSignal> killSignals;                     // and with what, in the same order
    std::vector<std::pair<ProcessKey, ProcessAction>> acts; // every act() call
    std::vector<std::size_t> offeredSizes; // every buffer size fillStatusBuffer was offered
    int moduleNameCalls = 0;
    struct TreeEndCall {
        std::vector<TreeMember> members;
        EndSignal signal;
    };
    std::vector<TreeEndCall> treeEnds; // every endTree call
    int factsCalls = 0;

private:
    std::vector<Process> processes_;
    // The priority of the first process with each id, so that a query costs
    // O(1) and a snapshot of 100,000 processes is built in linear time.
    std::unordered_map<std::uint32_t, std::optional<std::uint16_t>> priorities_;
    std::vector<std::pair<std::string, std::vector<std::string>>> modules_;
    std::vector<std::string> names_; // handle - 1 -> name
    std::map<std::string, std::uint32_t> handles_;
    std::string notice_;
    std::vector<std::byte> raw_;
    std::string failure_;
    KillResult killResult_ = killSuccess;
    KillResult actResult_ = killSuccess;
    std::optional<TreeEndResult> treeEndResult_;
    std::map<std::uint32_t, std::pair<std::uint64_t, ProcessFacts>> facts_;
    std::optional<std::int64_t> bootTime_;
    std::uint32_t selfPid_ = 0;
    std::uint64_t takenAt_ = 0;
};

} // namespace korv::os
