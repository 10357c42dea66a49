// The processes of another machine, through OpenSSH: each snapshot is one run
// of `korvelin-snapshot --status-buffer` there (os/remote/SnapshotWire.hpp),
// and ending a process one run of `korvelin-snapshot --end PID START SIGNAL`,
// which pins the process there and compares its start time before it
// signals, as the administrator's helper does (os/KillHelper.hpp).
//
// Every run has a deadline; one that passes ends ssh and fails the call. The
// facts of every process travel with its snapshot, so a tip or a search asks
// the other machine nothing.
#pragma once

#include "os/Fd.hpp"
#include "os/KillHelper.hpp"
#include "os/ProcessSource.hpp"
#include "os/remote/SnapshotWire.hpp"
#include "os/remote/SshCommand.hpp"

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace korv::os {

// How long a snapshot and an end may take, connection included.
struct RemoteDeadlines {
    std::chrono::milliseconds snapshot{20000};
    std::chrono::milliseconds end{15000};
};

class RemoteProcessSource final : public ProcessSource {
public:
    using Deadlines = RemoteDeadlines;
    explicit RemoteProcessSource(remote::SshCommand command, Deadlines deadlines = {});
    // A snapshot still being taken is abandoned (ssh ended and reaped).
    ~RemoteProcessSource() override;
    RemoteProcessSource(RemoteProcessSource&&) = delete;
    RemoteProcessSource& operator=(RemoteProcessSource&&) = delete;

    // Takes the snapshot in `stream` as if the host had answered it: the next
    // fillStatusBuffer lays it out without a connection. Answers failed (and
    // lastError says why) when the stream is not a snapshot this program
    // reads. The fill itself reads the host's answer through this.
    FillResult takeStream(std::span<const std::byte> stream);

    FillResult fillStatusBuffer(std::span<std::byte> buffer) override;
    // The snapshot's ssh runs on a thread of its own, so that the caller may
    // wait for the descriptor while its window answers the user.
    int beginSnapshot() override;
    void abandonSnapshot() override;
    std::string_view fullModuleName(std::uint32_t handle) override;
    ModulesUnknown moduleNote(std::uint32_t note) const override;
    bool priority(std::uint32_t pid, std::uint16_t& prty) override;
    using ProcessSource::kill;
    KillResult kill(const ProcessKey& process, EndSignal signal) override;
    // Through the same --end there, with the action's word for the signal.
    KillResult act(const ProcessKey& process, ProcessAction action) override;
    std::vector<TreeMember> treeOf(std::uint32_t pid) const override;
    // Through one run of --end-tree there, which ends the tree as this
    // machine's End tree does (os/linux/TreeEnd.hpp) and tells what it did.
    // It takes the first kMaxTargets members (parents first); it finds the
    // others there as children of stopped ones and ends them too.
    TreeEndResult endTree(std::span<const TreeMember> members, EndSignal signal) override;
    // Why the connection or what came over it failed (FillFailure::Why::remote).
    FillFailure lastError() const override {
        if (!lastError_) {
            return {};
        }
        FillFailure f;
        f.why = FillFailure::Why::remote;
        f.remote = lastError_;
        return f;
    }
    FactsRead facts(const ProcessKey& process, ProcessFacts& facts,
                    FactsDepth depth = FactsDepth::origin) override;
    std::optional<std::int64_t> bootTime() override;
    SnapshotNotice notice() const override;
    std::string host() const override { return command_.host(); }
    RemoteFailure endProblem() const override { return endProblem_; }

    // What a run's outcome means, or none when it ran and exited with 0;
    // `step` is what it was to bring.
    RemoteFailure runProblem(const remote::RunResult& run, RemoteFailure::Step step) const;

private:
    struct Record {
        std::uint32_t pid;
        std::uint32_t parentPid;
        std::uint64_t startTime;
        std::uint32_t module;
        std::uint32_t note;
        std::uint16_t priority;
        std::uint16_t flags;
    };
    void index();
    const Record* find(std::uint32_t pid) const;
    // Runs --end there for the targets with `what`: the signal or action word.
    std::vector<std::pair<std::uint32_t, KillResult>> end(std::span<const ProcessKey> targets,
                                                          const std::string& what);

    // A snapshot's run on its own thread: `done` becomes readable when it
    // has ended, `cancel` ends it when written.
    struct Taking {
        Fd done;
        Fd cancel;
        remote::RunResult run;
        std::thread worker;
    };
    // The run of --status-buffer, waited for here or on a Taking's thread.
    remote::RunResult runSnapshot(int cancelFd) const;

    remote::SshCommand command_;
    std::unique_ptr<Taking> taking_;
    Deadlines deadlines_;
    std::optional<wire::Snapshot> last_;
    bool pending_ = false; // last_ did not fit: the next fill lays it out again
    std::vector<Record> records_;
    std::unordered_map<std::uint32_t, std::size_t> firstOf_; // pid -> index in records_
    std::map<std::pair<std::uint32_t, std::uint64_t>, std::size_t> factsOf_; // -> index in facts
    RemoteFailure lastError_;
    RemoteFailure endProblem_;
};

} // namespace korv::os
