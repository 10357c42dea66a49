#include "os/remote/RemoteProcessSource.hpp"

#include "os/StatusBuffer.hpp"

#include <algorithm>
#include <cstring>
#include <sys/eventfd.h>
#include <unistd.h>
#include <unordered_set>

namespace korv::os {

namespace {

namespace kh = killhelper;
using remote::RunResult;

// The remote shell's statuses for a command it cannot run.
constexpr int kShellNotExecutable = 126;
constexpr int kShellNotFound = 127;
// ssh's own status for a failure of the connection.
constexpr int kSshFailed = 255;
// korvelin-snapshot's statuses: no snapshot could be taken; an option it
// does not know.
constexpr int kSnapshotFailed = 1;
constexpr int kSnapshotUsage = 2;

// The most an --end answers: one short line per target.
constexpr std::size_t kMaxEndOutput = 1 << 20;

// The helper's word for a signal.
std::string signalWord(EndSignal signal) {
    return std::to_string(signal == EndSignal::atOnce ? kh::kForceSignal : kh::kEndSignal);
}

// The most of that line a message quotes: ssh's and the program's own lines
// are far shorter; a longer one (the other machine's bytes) would make a box
// taller than any screen.
constexpr std::size_t kMaxQuoted = 1000;

// The last line of a program's standard error that says something, its start
// when it is longer than kMaxQuoted (cut between UTF-8 characters, "..." after
// it).
std::string lastLine(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
        text.remove_suffix(1);
    }
    const std::size_t nl = text.rfind('\n');
    if (nl != std::string_view::npos) {
        text.remove_prefix(nl + 1);
    }
    // A line longer than what was kept of the output begins inside it, maybe
    // inside a character.
    while (!text.empty() && (static_cast<unsigned char>(text.front()) & 0xC0) == 0x80) {
        text.remove_prefix(1);
    }
    if (text.size() <= kMaxQuoted) {
        return std::string(text);
    }
    std::size_t cut = kMaxQuoted;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
        --cut; // text[cut] continues a character: cut before that character
    }
    return std::string(text.substr(0, cut)) + "...";
}

} // namespace

RemoteProcessSource::RemoteProcessSource(remote::SshCommand command, Deadlines deadlines)
    : command_(std::move(command)), deadlines_(deadlines) {}

RemoteProcessSource::~RemoteProcessSource() {
    abandonSnapshot();
}

RunResult RemoteProcessSource::runSnapshot(int cancelFd) const {
    return command_.run({"--status-buffer"}, deadlines_.snapshot,
                        wire::kHeaderSize + wire::kMaxSnapshotBytes, cancelFd);
}

int RemoteProcessSource::beginSnapshot() {
    if (pending_) {
        return -1; // what came is still to be laid out: the fill waits for nothing
    }
    if (taking_) {
        return taking_->done.get();
    }
    auto t = std::make_unique<Taking>();
    t->done.reset(::eventfd(0, EFD_CLOEXEC));
    t->cancel.reset(::eventfd(0, EFD_CLOEXEC));
    if (t->done.get() < 0 || t->cancel.get() < 0) {
        return -1; // the fill runs it then, and waits
    }
    Taking& run = *t;
    run.worker = std::thread([this, &run] {
        run.run = runSnapshot(run.cancel.get());
        const std::uint64_t one = 1;
        // An eventfd's counter takes the write whole or not at all; the
        // reader only asks whether it is readable.
        [[maybe_unused]] const ssize_t n = ::write(run.done.get(), &one, sizeof one);
    });
    taking_ = std::move(t);
    return taking_->done.get();
}

void RemoteProcessSource::abandonSnapshot() {
    if (!taking_) {
        return;
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(taking_->cancel.get(), &one, sizeof one);
    taking_->worker.join();
    taking_.reset();
}

RemoteFailure RemoteProcessSource::runProblem(const RunResult& run,
                                              RemoteFailure::Step step) const {
    using Why = RemoteFailure::Why;
    RemoteFailure f;
    f.step = step;
    f.host = command_.host();
    switch (run.status) {
    case RunResult::Status::startFailed:
        if (run.refusedHost != HostProblem::none) {
            f.why = Why::hostRefused;
            f.hostProblem = run.refusedHost;
        } else if (run.programUnsafe) {
            f.why = Why::programUnsafe;
        } else {
            f.why = Why::sshUnstartable;
            f.call = run.call;
            f.error = run.error;
        }
        return f;
    case RunResult::Status::timedOut:
        f.why = Why::timedOut;
        return f;
    case RunResult::Status::tooLarge:
        f.why = Why::tooLarge;
        return f;
    case RunResult::Status::signalled:
        f.why = Why::signalled;
        return f;
    case RunResult::Status::cancelled:
        f.why = Why::cancelled;
        return f;
    case RunResult::Status::exited:
        break;
    }
    f.said = lastLine(run.err);
    f.status = run.exitCode;
    switch (run.exitCode) {
    case 0:
        return {};
    case kSshFailed:
        f.why = Why::cannotConnect;
        return f;
    case kShellNotFound:
    case kShellNotExecutable:
        f.why = Why::programMissing;
        return f;
    case kSnapshotUsage:
        if (f.said.find("unknown option") != std::string::npos) {
            f.why = Why::olderProgram;
            return f;
        }
        break;
    default:
        break;
    }
    f.why = Why::programFailed;
    return f;
}

FillResult RemoteProcessSource::takeStream(std::span<const std::byte> stream) {
    last_.reset();
    pending_ = false;
    records_.clear();
    firstOf_.clear();
    factsOf_.clear();
    lastError_ = {};
    wire::DecodeResult d = wire::decodeSnapshot(stream);
    RemoteFailure f;
    f.host = command_.host();
    switch (d.problem) {
    case wire::DecodeProblem::none:
        break;
    case wire::DecodeProblem::notASnapshot:
        f.why = RemoteFailure::Why::notASnapshot;
        break;
    case wire::DecodeProblem::version:
        f.why = RemoteFailure::Why::version;
        f.found = d.foundVersion;
        f.reads = wire::kFormatVersion;
        break;
    case wire::DecodeProblem::byteOrder:
        f.why = RemoteFailure::Why::byteOrder;
        break;
    case wire::DecodeProblem::tooLarge:
        f.why = RemoteFailure::Why::tooLarge;
        break;
    case wire::DecodeProblem::damaged:
        f.why = RemoteFailure::Why::damaged;
        f.damage = d.damage;
        f.pid = d.pid;
        break;
    }
    if (f) {
        lastError_ = std::move(f);
        return FillResult::failed;
    }
    last_ = std::move(d.snapshot);
    index();
    pending_ = true;
    return FillResult::ok;
}

FillResult RemoteProcessSource::fillStatusBuffer(std::span<std::byte> buffer) {
    if (!pending_) {
        last_.reset();
        records_.clear();
        firstOf_.clear();
        factsOf_.clear();
        RunResult run;
        if (taking_) {
            // Begun earlier: its answer, once it has come.
            taking_->worker.join();
            run = std::move(taking_->run);
            taking_.reset();
        } else {
            run = runSnapshot(-1);
        }
        if (RemoteFailure problem = runProblem(run, RemoteFailure::Step::snapshot); problem) {
            // A status the snapshot tool itself answers with: its reason.
            if (run.status == RunResult::Status::exited && run.exitCode == kSnapshotFailed) {
                problem.why = RemoteFailure::Why::noSnapshot;
            }
            lastError_ = std::move(problem);
            return FillResult::failed;
        }
        if (takeStream(std::as_bytes(std::span(run.out.data(), run.out.size()))) !=
            FillResult::ok) {
            return FillResult::failed;
        }
    }
    lastError_ = {};
    if (buffer.size() < last_->buffer.size()) {
        pending_ = true;
        return FillResult::bufferTooSmall;
    }
    pending_ = false;
    std::memcpy(buffer.data(), last_->buffer.data(), last_->buffer.size());
    return FillResult::ok;
}

// The buffer was checked by decodeSnapshot: the chain ends inside it.
void RemoteProcessSource::index() {
    const std::span<const std::byte> b(last_->buffer);
    sb::forEachProcessRecord(b, [&](std::uint64_t pos) {
        const Record r{
            sb::load32(b, pos + sb::kProcId),        sb::load32(b, pos + sb::kProcParentId),
            sb::load64(b, pos + sb::kProcStartTime), sb::load32(b, pos + sb::kProcModule),
            sb::load32(b, pos + sb::kProcNote),      sb::load16(b, pos + sb::kProcPriority),
            sb::load16(b, pos + sb::kProcFlags)};
        firstOf_.emplace(r.pid, records_.size());
        records_.push_back(r);
    });
    for (std::size_t k = 0; k < last_->facts.size(); ++k) {
        factsOf_.emplace(std::pair{last_->facts[k].pid, last_->facts[k].startTime}, k);
    }
}

const RemoteProcessSource::Record* RemoteProcessSource::find(std::uint32_t pid) const {
    const auto it = firstOf_.find(pid);
    return it == firstOf_.end() ? nullptr : &records_[it->second];
}

std::string_view RemoteProcessSource::fullModuleName(std::uint32_t handle) {
    if (!last_) {
        return {};
    }
    const auto it = last_->names.find(handle);
    return it == last_->names.end() ? std::string_view() : std::string_view(it->second);
}

ModulesUnknown RemoteProcessSource::moduleNote(std::uint32_t note) const {
    if (!last_) {
        return {};
    }
    const auto it = last_->notes.find(note);
    return it == last_->notes.end() ? ModulesUnknown{} : it->second;
}

bool RemoteProcessSource::priority(std::uint32_t pid, std::uint16_t& prty) {
    const Record* r = find(pid);
    if (r == nullptr || (r->flags & sb::kFlagPriorityUnknown) != 0) {
        return false;
    }
    prty = r->priority;
    return true;
}

std::vector<std::pair<std::uint32_t, KillResult>>
RemoteProcessSource::end(std::span<const ProcessKey> targets, const std::string& what) {
    endProblem_ = {};
    std::vector<std::string> args{"--end"};
    for (const ProcessKey& t : targets) {
        args.push_back(std::to_string(t.pid));
        args.push_back(std::to_string(t.startTime));
    }
    args.push_back(what);
    const RunResult run = command_.run(args, deadlines_.end, kMaxEndOutput);
    // The helper's statuses are answers (every one its table knows, and
    // several processes' mixed answer); any other is a failure to ask.
    const int code = run.exitCode;
    const bool helperStatus =
        code == kh::exitMixed || code == kh::exitFailed || kh::resultForExit(code) != killFailed;
    const bool answered =
        run.status == RunResult::Status::exited && helperStatus &&
        !(code == kh::exitUsage && run.err.find("unknown option") != std::string::npos);
    if (!answered) {
        // Every status that is not an answer is a problem (0 is one).
        endProblem_ = runProblem(run, RemoteFailure::Step::answer);
        std::vector<std::pair<std::uint32_t, KillResult>> failed;
        for (const ProcessKey& t : targets) {
            failed.emplace_back(t.pid, killFailed);
        }
        return failed;
    }
    return kh::resultsOf(run.exitCode, run.out, targets);
}

KillResult RemoteProcessSource::kill(const ProcessKey& process, EndSignal signal) {
    endProblem_ = {};
    if (process.pid == 0) {
        return killInvalidId;
    }
    // The key of the table the user saw: the other machine compares its
    // start time before it signals.
    const auto each = end(std::span(&process, 1), signalWord(signal));
    return each.empty() ? killFailed : each.front().second;
}

KillResult RemoteProcessSource::act(const ProcessKey& process, ProcessAction action) {
    endProblem_ = {};
    if (process.pid == 0) {
        return killInvalidId;
    }
    const auto each = end(std::span(&process, 1), std::string(kh::actionWord(action)));
    return each.empty() ? killFailed : each.front().second;
}

std::vector<TreeMember> RemoteProcessSource::treeOf(std::uint32_t pid) const {
    std::vector<TreeMember> tree;
    for (const std::size_t i : treeIndexes(
             records_.size(), pid, [this](std::size_t k) { return records_[k].pid; },
             [this](std::size_t k) { return records_[k].parentPid; })) {
        const Record& r = records_[i];
        std::string name;
        if (last_) {
            const auto it = last_->names.find(r.module);
            if (it != last_->names.end()) {
                name = it->second;
            }
        }
        tree.push_back(TreeMember{.key = {r.pid, r.startTime},
                                  .parentPid = r.parentPid,
                                  .name = std::move(name),
                                  .self = false});
    }
    return tree;
}

TreeEndResult RemoteProcessSource::endTree(std::span<const TreeMember> members, EndSignal signal) {
    endProblem_ = {};
    TreeEndResult r;
    // The tree end there, as this machine's is: every member pinned and
    // compared by start time, stopped top-down, children started since the
    // snapshot found under the stopped ones, then all signalled.
    std::vector<std::string> args{"--end-tree"};
    const std::size_t sent = std::min(members.size(), kh::kMaxTargets);
    r.failed = members.size() - sent;
    for (const TreeMember& m : members.first(sent)) {
        args.push_back(std::to_string(m.key.pid));
        args.push_back(std::to_string(m.key.startTime));
    }
    if (sent == 0) {
        return r;
    }
    args.push_back(signalWord(signal));
    const RunResult run = command_.run(args, deadlines_.end, kMaxEndOutput);
    const bool answered = run.status == RunResult::Status::exited &&
                          (run.exitCode == kh::exitEnded || run.exitCode == kh::exitMixed);
    std::optional<TreeEndResult> there;
    if (answered) {
        // Every member, so that those not sent come back by name too.
        there = wire::decodeTreeEnd(run.out, members);
    }
    if (!there) {
        endProblem_ = runProblem(run, RemoteFailure::Step::answer);
        if (!endProblem_) {
            endProblem_.why = RemoteFailure::Why::badAnswer;
            endProblem_.host = command_.host();
        }
        r.failed += sent;
        return r;
    }
    // The members not sent are children of stopped ones there, which it
    // finds, ends and counts as started late: each that came back is neither
    // a failure nor late; the others are failures.
    std::unordered_set<ProcessKey, ProcessKeyHash> unsent;
    for (const TreeMember& m : members.subspan(sent)) {
        unsent.insert(m.key);
    }
    const auto takeBack = [&unsent](const std::vector<TreeMember>& list) {
        return static_cast<std::size_t>(
            std::count_if(list.begin(), list.end(),
                          [&](const TreeMember& m) { return unsent.erase(m.key) != 0; }));
    };
    there->lateChildren -= std::min(there->lateChildren, takeBack(there->ended));
    takeBack(there->notPermitted);
    takeBack(there->cannotEnd);
    there->failed += unsent.size();
    return std::move(*there);
}

FactsRead RemoteProcessSource::facts(const ProcessKey& process, ProcessFacts& facts,
                                     FactsDepth depth) {
    const std::uint32_t pid = process.pid;
    const std::uint64_t startTime = process.startTime;
    facts = ProcessFacts{};
    if (!last_) {
        return FactsRead::refused;
    }
    const auto it = factsOf_.find({pid, startTime});
    if (it == factsOf_.end()) {
        return FactsRead::ended;
    }
    const wire::ProcessFactsEntry& entry = last_->facts[it->second];
    facts = entry.facts;
    if (depth != FactsDepth::withModules || entry.read != FactsRead::ok || !facts.programPath) {
        return entry.read;
    }
    // The libraries the snapshot gives its program file: the module record
    // with the process's own module handle.
    const std::span<const std::byte> b(last_->buffer);
    const Record* r = find(pid);
    for (std::uint32_t at = sb::load32(b, sb::kPtrFirstModule); r != nullptr && at != 0;
         at = sb::load32(b, at + sb::kModNext)) {
        if (sb::load32(b, at + sb::kModHandle) != r->module || r->startTime != startTime) {
            continue;
        }
        std::vector<std::string> libs;
        const std::uint32_t n = sb::load32(b, at + sb::kModHandleCount);
        for (std::uint32_t k = 0; k < n; ++k) {
            libs.emplace_back(
                fullModuleName(sb::load32(b, std::uint64_t{at} + sb::kModHandles + 4ull * k)));
        }
        facts.modules = std::move(libs);
        return entry.read;
    }
    if (r != nullptr && r->note != sb::kNoModule) {
        facts.modulesUnknown = moduleNote(r->note);
    }
    return entry.read;
}

std::optional<std::int64_t> RemoteProcessSource::bootTime() {
    return last_ ? last_->bootTime : std::nullopt;
}

SnapshotNotice RemoteProcessSource::notice() const {
    return last_ ? last_->notice : SnapshotNotice{};
}

} // namespace korv::os
