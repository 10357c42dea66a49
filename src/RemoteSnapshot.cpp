/*
 * Answers requests about this machine's processes with an encoded reply on standard output or by
 * ending them, and builds the source that reaches another host over ssh. The Serve functions
 * return exit statuses and send their own error messages to stderr, which keeps those out of the
 * encoded reply. Both ending requests parse their arguments completely before a signal is sent,
 * and need a build with KORV_END_THROUGH_PROC.
 */
#include "RemoteSnapshot.hpp"

#include "Messages.hpp"

#include "os/KillHelper.hpp"
#include "os/remote/RemoteProcessSource.hpp"
#include "os/remote/SnapshotWire.hpp"
#include "os/remote/SshCommand.hpp"
#include "res/Text.hpp"

#ifdef KORV_END_THROUGH_PROC
#include "os/linux/EndProcess.hpp"
#include "os/linux/TreeEnd.hpp"
#endif

#include <cstdio>

namespace kh = korv::os::killhelper;

namespace {

// Returns 0 or 1 for use as an exit status. The flush is part of the check: fwrite may only fill
// the stdio buffer, so a closed pipe or full disk can first show up there.
int writeAll(const std::string& bytes) {
    if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() ||
        std::fflush(stdout) != 0) {
        std::fputs("korvelin-snapshot: cannot write the output\n", stderr);
        return 1;
    }
    return 0;
}

} // namespace

int ServeStatusBuffer(PI_Object& table) {
    return writeAll(korv::os::wire::encodeSnapshot(table.Source(), table.StatusBuffer()));
}

int ServeFacts(korv::os::ProcessSource& source, std::string_view pidText,
               std::string_view startText) {
    // The limit keeps the later cast to 32 bits exact; without it 4294967297 would turn into
    // process 1.
    const auto pid = korv::text::parseDecimal(pidText, UINT32_MAX);
    const auto start = korv::text::parseDecimal(startText);
    // Process ID 0 is refused, but a start time of 0 is accepted because only a failed parse
    // leaves start empty.
    if (!pid || *pid == 0 || !start) {
        std::fputs("korvelin-snapshot: --facts needs a process ID and its start time, each a "
                   "plain decimal number\n",
                   stderr);
        return 2;
    }
    korv::os::ProcessFacts facts;
    const korv::os::FactsRead read = source.facts({static_cast<std::uint32_t>(*pid), *start}, facts,
                                                  korv::os::FactsDepth::withModules);
    // The read result is encoded along with the facts, so an ended or refused process is still a
    // successful answer with status 0. A nonzero status means bad arguments or failed output.
    return writeAll(korv::os::wire::encodeFactsAnswer(read, facts));
}

int ServeEnd(std::span<const std::string_view> args, const std::string& procRoot) {
#ifdef KORV_END_THROUGH_PROC
    const auto request = kh::parseArguments(args, korv::os::linux_proc::readPidMax(procRoot));
    if (!request) {
        std::fputs(
            "korvelin-snapshot: --end takes PID STARTTIME [PID STARTTIME ...] SIGNAL, "
            "as korvelin-kill does: PID 1 to pid_max, STARTTIME clock ticks after boot, "
            "SIGNAL 15 or 9 (or pause, continue, lower-priority), at most 1024 pairs, each PID "
            "once. Nothing was signalled.\n",
            stderr);
        return kh::exitUsage;
    }
    // carryOut gets the work for one target as a callback. The whole request goes along with the
    // key because it can hold an action such as pause instead of a signal to end. The lambda
    // captures by reference, so it must not outlive this call.
    return kh::carryOut(
        *request,
        [&](const korv::os::ProcessKey& t) {
            return korv::os::linux_proc::actOrEnd(procRoot, t, *request,
                                                  korv::os::linux_proc::realSignalCalls());
        },
        "korvelin-snapshot", korv::messages::killResult, stdout, stderr);
#else
    (void)args;
    (void)procRoot;
    std::fputs("korvelin-snapshot: --end is not available: this build reads no process file "
               "system (process backend none)\n",
               stderr);
    return kh::exitFailed;
#endif
}

int ServeEndTree(std::span<const std::string_view> args, const std::string& procRoot) {
#ifdef KORV_END_THROUGH_PROC
    const auto request = kh::parseArguments(args, korv::os::linux_proc::readPidMax(procRoot));
    // The parser is shared with --end and also accepts actions such as pause; a tree can only be
    // ended, so those are turned down here.
    if (!request || request->action) {
        std::fputs("korvelin-snapshot: --end-tree takes PID STARTTIME [PID STARTTIME ...] SIGNAL: "
                   "the members of the tree, each parent before its children, PID 1 to pid_max, "
                   "STARTTIME clock ticks after boot, SIGNAL 15 or 9, at most 1024 pairs, each "
                   "PID once. Nothing was signalled.\n",
                   stderr);
        return kh::exitUsage;
    }
    std::vector<korv::os::TreeMember> members;
    members.reserve(request->targets.size());
    for (const korv::os::ProcessKey& t : request->targets) {
        // The arguments carry nothing but keys, so the other fields get neutral values; this
        // program's own pid reaches endTree separately. The order of the arguments is kept, and
        // parents before children is up to the caller.
        members.push_back({.key = t, .parentPid = 0, .name = {}, .self = false});
    }
    // This machine's End tree: it never stops this program, and signals it
    // last should it be a member (a tree that holds this connection).
    const korv::os::TreeEndResult r = korv::os::linux_proc::endTree(
        procRoot, members,
        request->signal == kh::kForceSignal ? korv::os::EndSignal::atOnce
                                            : korv::os::EndSignal::request,
        korv::os::linux_proc::realSignalCalls(), korv::os::linux_proc::selfPidIn(procRoot));
    // The signals have been sent by now, so a failure here means the report was lost, not that the
    // tree was left alone.
    if (writeAll(korv::os::wire::encodeTreeEnd(r)) != 0) {
        return kh::exitFailed;
    }
    // A member that had already ended also counts against full success: with three members, two
    // signalled and one gone beforehand, the status is exitMixed.
    const bool all =
        r.notPermitted.empty() && r.cannotEnd.empty() && r.failed == 0 && r.alreadyEnded == 0;
    return all ? kh::exitEnded : kh::exitMixed;
#else
    (void)args;
    (void)procRoot;
    std::fputs("korvelin-snapshot: --end-tree is not available: this build reads no process file "
               "system (process backend none)\n",
               stderr);
    return kh::exitFailed;
#endif
}

std::unique_ptr<korv::os::ProcessSource> RemoteSourceFor(const std::string& host,
                                                         std::string& problem) {
    // The host is checked before an ssh command is built from it.
    if (const korv::os::HostProblem why = korv::os::remote::hostProblem(host);
        why != korv::os::HostProblem::none) {
        problem = korv::messages::hostRefused(host, why);
        return nullptr;
    }
    // An empty optional means the configured program was refused, which ends the attempt.
    const std::optional<std::string> program =
        korv::os::remote::SshCommand::remoteProgramFromEnvironment();
    if (!program) {
        problem = korv::messages::remoteProgramUnsafe();
        return nullptr;
    }
    // On success problem is left untouched, so callers should test the returned pointer, not the
    // text.
    return std::make_unique<korv::os::RemoteProcessSource>(
        korv::os::remote::SshCommand(host, korv::os::remote::kSshPath, *program));
}
