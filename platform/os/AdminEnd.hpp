// Ending processes as the administrator: the helper korvelin-kill run as root
// through pkexec(1), which asks polkit (and through it the user's
// authentication agent) whether the user may. The run is started here and
// finished once it has exited, so that the window can wait for it without
// freezing and the user can stop waiting.
#pragma once

#include "os/Fd.hpp"
#include "os/KillHelper.hpp"
#include "os/ProcessSource.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace korv::os {

// Where pkexec is installed; it is never looked up through PATH.
inline constexpr const char* kPkexecPath = "/usr/bin/pkexec";

enum class AdminStatus {
    done,          // the helper ran: `each` holds what it did to each process
    dismissed,     // pkexec's 126: the authentication was dismissed or cancelled
    refused,       // pkexec's 127: not authorised, or pkexec found no way to ask
    cancelled,     // the user stopped waiting; pkexec was asked to end
    helperMissing, // the helper is not installed where the polkit action names it
    failed,        // pkexec could not be started or waited for, or died of a signal
};

// Why a run failed (AdminStatus::failed).
enum class AdminFailure {
    none,
    busy,        // an earlier run has not ended
    call,        // a system call (`detail`: its name, or pkexec's path) failed with `error`
    nothingRuns, // finish() without a run
    signal,      // pkexec was ended by signal `error`
};

struct AdminResult {
    AdminStatus status = AdminStatus::failed;
    // For done: each process's result, in the order given.
    std::vector<std::pair<std::uint32_t, KillResult>> each;
    std::string detail; // helperMissing: the helper's path; failed by a call: which
    AdminFailure failure = AdminFailure::none;
    int error = 0; // failed by a call: errno; by a signal: its number
};

class AdminEnd {
public:
    // Both paths are fixed where the program is built (tests give stand-ins);
    // neither comes from PATH or any other part of the environment.
    AdminEnd(std::string pkexecPath, std::string helperPath);
    AdminEnd(const AdminEnd&) = delete;
    AdminEnd& operator=(const AdminEnd&) = delete;
    // A run still going is asked to end; children are reaped if they have ended.
    ~AdminEnd();

    // What ending as the administrator needs here, pkexec and the helper,
    // each an executable file, and which of them is missing.
    enum class Readiness { ready, noPkexec, noHelper };
    Readiness readiness() const;
    // Whether both are there, so that a retry as the administrator can run.
    bool available() const { return readiness() == Readiness::ready; }
    const std::string& pkexecPath() const { return pkexec_; }
    const std::string& helperPath() const { return helper_; }

    // The argument list pkexec is started with, its own path first.
    std::vector<std::string> arguments(std::span<const ProcessKey> targets, int signal) const;
    std::vector<std::string> arguments(std::span<const ProcessKey> targets,
                                       ProcessAction action) const;

    // Starts the helper for the targets with the signal (15 or 9), or to do
    // the action. Answers nullopt while it runs: wait until readyFd() is
    // readable, then call finish() (or cancel()). Answers a result at once
    // when it did not start.
    std::optional<AdminResult> start(std::span<const ProcessKey> targets, int signal);
    std::optional<AdminResult> start(std::span<const ProcessKey> targets, ProcessAction action);
    // Readable once the run has exited; -1 when none runs.
    int readyFd() const { return ready_.get(); }
    // Reaps the run and tells its result; it blocks until it has exited.
    AdminResult finish();
    // The user stopped waiting: pkexec is asked to end (while it waits for
    // the authentication it still runs as the user and may be signalled) and
    // reaped if it ends soon, else later.
    AdminResult cancel();

private:
    void reapLeftOvers();
    // `order`: the helper's last argument, the signal or the action's word.
    std::vector<std::string> argumentsWith(std::span<const ProcessKey> targets,
                                           std::string order) const;
    std::optional<AdminResult> startWith(std::span<const ProcessKey> targets, std::string order);

    std::string pkexec_;
    std::string helper_;
    pid_t child_ = -1;
    Fd ready_; // a pidfd of the run
    // The helper's standard output, read while it runs by a thread of its
    // own (OutputReader, AdminEnd.cpp), so that a helper that writes more
    // than a pipe holds is never left waiting for room.
    struct OutputReader;
    std::shared_ptr<OutputReader> output_;
    std::vector<ProcessKey> targets_;
    // Runs the user stopped waiting for that had not ended yet.
    std::vector<std::pair<pid_t, Fd>> leftOvers_;
};

} // namespace korv::os
