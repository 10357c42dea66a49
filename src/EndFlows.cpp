#include "EndFlows.hpp"

#include "Messages.hpp"
#include "ProcessActions.hpp"
#include "ProcessDetails.hpp"

#include "os/KillHelper.hpp"
#include "os/StatusBuffer.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace {

using korv::os::AdminResult;
using korv::os::AdminStatus;
using korv::os::EndSignal;
using korv::os::ProcessKey;
using korv::os::TreeEndResult;
using korv::os::TreeMember;
using korv::words::fill;
using korv::words::tr;
using korv::words::trc;
using korv::words::trn;
namespace kh = korv::os::killhelper;

constexpr const char* kRetryAsAdministrator = korv::words::noop("Retry as administrator");

// How many descendants the End tree box names; the rest are counted.
constexpr std::size_t kNamesShown = 10;
// How many refused ids the result names; the rest are counted.
constexpr std::size_t kIdsShown = 10;

constexpr const char* kSelfInTree =
    korv::words::noop("This program is part of the tree and ends too.");

// Where the retry as the administrator cannot be offered, what would let the
// user end the process (or, `several`, the processes) as the administrator,
// as a paragraph after the box's text; "" where it can.
std::string adminUnavailableText(const korv::os::AdminEnd& admin, bool several) {
    using Readiness = korv::os::AdminEnd::Readiness;
    switch (admin.readiness()) {
    case Readiness::ready:
        return {};
    case Readiness::noPkexec:
        // TRANSLATORS: %1 is the path of pkexec; "pkexec" is the name of a program and of its
        // package.
        return "\n\n" + fill(several ? tr("To end them as administrator, install pkexec (%1, in "
                                          "the package pkexec).")
                                     : tr("To end it as administrator, install pkexec (%1, in "
                                          "the package pkexec)."),
                             {admin.pkexecPath()});
    case Readiness::noHelper:
        // TRANSLATORS: %1 is the path of a program; "make install" is a command.
        return "\n\n" +
               fill(several ? tr("To end them as administrator, run KORVELIN as installed (from "
                                 "its package or after make install): its helper program %1 is "
                                 "not installed here.")
                            : tr("To end it as administrator, run KORVELIN as installed (from its "
                                 "package or after make install): its helper program %1 is not "
                                 "installed here."),
                    {admin.helperPath()});
    }
    return {};
}

int helperSignal(EndSignal signal) {
    return signal == EndSignal::atOnce ? kh::kForceSignal : kh::kEndSignal;
}

bool holdsSelf(const std::vector<TreeMember>& tree) {
    for (const TreeMember& m : tree) {
        if (m.self) {
            return true;
        }
    }
    return false;
}

// The ids of `members`, the first kIdsShown of them, the rest counted.
std::string idList(const std::vector<TreeMember>& members) {
    std::string ids;
    for (std::size_t k = 0; k < members.size() && k < kIdsShown; ++k) {
        ids += (k == 0 ? "" : ", ") + std::to_string(members[k].key.pid);
    }
    if (members.size() > kIdsShown) {
        // TRANSLATORS: %1 is a list of process IDs ("12, 13, 14"), %2 a number.
        ids = fill(tr("%1 and %2 more"), {ids, std::to_string(members.size() - kIdsShown)});
    }
    return ids;
}

// The one sentence that tells what ending a tree did: its clauses, each
// whole in itself, joined.
std::string treeEndSentence(const TreeEndResult& r) {
    const auto count = [](std::size_t n) { return std::to_string(n); };
    const std::size_t ended = r.ended.size();
    // TRANSLATORS: the clauses of one sentence that tells what ending a tree of processes did;
    // %1 is a number of processes.
    std::string text =
        r.lateChildren == 0
            ? fill(trn("%1 process ended", "%1 processes ended", ended), {count(ended)})
            // TRANSLATORS: %1 is a number of processes, %2 how many of them started late.
            : fill(trn("%1 process ended (%2 of them started after the list was taken)",
                       "%1 processes ended (%2 of them started after the list was taken)", ended),
                   {count(ended), count(r.lateChildren)});
    // TRANSLATORS: what joins the clauses of one sentence ("3 processes ended; 1 had already
    // ended").
    const char* const join = trc("between clauses", "; ");
    if (r.alreadyEnded != 0) {
        text += join + fill(trn("%1 had already ended", "%1 had already ended", r.alreadyEnded),
                            {count(r.alreadyEnded)});
    }
    if (const std::size_t n = r.notPermitted.size(); n != 0) {
        // TRANSLATORS: %1 is a number of processes, %2 their IDs.
        text +=
            join + fill(trn("%1 was not permitted (ID %2)", "%1 were not permitted (IDs %2)", n),
                        {count(n), idList(r.notPermitted)});
    }
    if (r.failed != 0) {
        text += join + fill(trn("%1 could not be ended", "%1 could not be ended", r.failed),
                            {count(r.failed)});
    }
    if (const std::size_t n = r.cannotEnd.size(); n != 0) {
        // TRANSLATORS: %1 is a number of processes, %2 their IDs.
        text += join + fill(trn("%1 cannot be ended, being the first process of its process id "
                                "namespace (ID %2): the kernel drops the signal",
                                "%1 cannot be ended, each the first process of its process id "
                                "namespace (IDs %2): the kernel drops the signal",
                                n),
                            {count(n), idList(r.cannotEnd)});
    }
    // TRANSLATORS: ends the sentence made of the clauses above.
    return fill(trc("end of a sentence", "%1."), {text});
}

// The sentence, or "" when everything went as asked.
std::string treeEndReport(const TreeEndResult& r) {
    if (r.alreadyEnded == 0 && r.notPermitted.empty() && r.failed == 0 && r.cannotEnd.empty()) {
        return {};
    }
    return treeEndSentence(r);
}

// What the administrator's run did to the members it was given, counted as
// the first run counts them.
TreeEndResult adminTreeResult(const AdminResult& a, const std::vector<TreeMember>& given) {
    TreeEndResult r;
    for (const auto& [pid, result] : a.each) {
        TreeMember m{.key = {pid, 0}, .parentPid = 0, .name = {}, .self = false};
        for (const TreeMember& g : given) {
            if (g.key.pid == pid) {
                m = g;
            }
        }
        switch (result) {
        case korv::os::killSuccess:
            r.ended.push_back(m);
            break;
        case korv::os::killAlreadyEnded:
        case korv::os::killIdReused:
            ++r.alreadyEnded;
            break;
        case korv::os::killNotPermitted:
            r.notPermitted.push_back(m);
            break;
        case korv::os::killNamespaceInit:
        case korv::os::killOwnNamespaceInit:
            r.cannotEnd.push_back(m);
            break;
        default:
            ++r.failed;
            break;
        }
    }
    return r;
}

// Why the administrator's run did not get to end anything: only that when
// the user cancelled it, else `failure` and then why.
std::string adminNotDoneText(const AdminResult& a, const std::string& failure) {
    if (a.status == AdminStatus::cancelled) {
        return korv::messages::adminStatus(a);
    }
    return failure + "\n\n" + korv::messages::adminStatus(a);
}

// What the administrator's run of a Kill did, for the box after it.
std::string adminKillReport(std::uint32_t pid, EndSignal signal, const AdminResult& a) {
    const std::string id = std::to_string(pid);
    if (a.status != AdminStatus::done) {
        return adminNotDoneText(a, fill(tr("The process with ID %1 was not killed."), {id}));
    }
    const korv::os::KillResult r = a.each.empty() ? korv::os::killFailed : a.each.front().second;
    if (r == korv::os::killSuccess) {
        return fill(signal == EndSignal::atOnce
                        ? tr("The process with ID %1 was ended at once, as administrator.")
                        : tr("The process with ID %1 was asked to end, as administrator."),
                    {id});
    }
    return fill(tr("The process with ID %1 was not killed, even as administrator."), {id}) +
           "\n\n" + korv::messages::killResult(r);
}

} // namespace

EndFlows::EndFlows(PI_Object& table, std::unique_ptr<korv::os::AdminEnd> admin)
    : table_(table), admin_(std::move(admin)) {}

void EndFlows::kill(int index, EndPrompts& prompts) {
    if (index < 0 || index >= table_.GetNumber()) {
        return;
    }
    // The process the user saw on the line, by id and start time.
    const ProcessKey process = table_.ProcKey(index);
    const std::uint32_t pid = process.pid;
    // The end request was sent before and the process is still listed: it
    // ignores the request, so offer to end it at once.
    const bool force = endRequested_.contains(process);
    const EndSignal signal = force ? EndSignal::atOnce : EndSignal::request;
    // TRANSLATORS: %1 is a process ID.
    const std::string question =
        fill(force ? tr("The process with ID %1 has not ended. End it at once ?")
                   : tr("Your really want to kill the process with ID %1 ?"),
             {std::to_string(pid)});
    if (!prompts.confirm(question)) {
        return;
    }
    const korv::os::KillResult result = table_.Source().kill(process, signal);
    if (result == korv::os::killSuccess) {
        if (!force) {
            endRequested_.insert(process);
            // A paused process keeps the request pending until it runs again
            // (signal(7)): it is continued, as End tree continues its members,
            // so that it can handle it. Should that fail, it stays paused and
            // listed, and a second Kill ends it at once.
            if ((table_.ProcFlags(index) & korv::os::sb::kFlagStopped) != 0) {
                table_.Source().act(process, korv::os::ProcessAction::resume);
            }
        }
        return;
    }
    // Another user's process: root may end it, if the user can authenticate
    // as the administrator and the helper is there to do it; not over ssh,
    // where the helper is not ours.
    const bool notPermitted = result == korv::os::killNotPermitted;
    const bool local = isLocal();
    const bool offerAdmin = notPermitted && local && admin_->available();
    std::string failure =
        fill(tr("The process with ID %1 was not killed."), {std::to_string(pid)}) + "\n\n" +
        korv::messages::killResult(result) +
        (notPermitted && local ? adminUnavailableText(*admin_, false) : "");
    appendRemoteProblem(failure);
    if (!prompts.offer(failure, offerAdmin ? tr(kRetryAsAdministrator) : "") || !offerAdmin) {
        return;
    }
    const AdminResult a = runAsAdministrator(
        std::span(&process, 1), helperSignal(signal),
        fill(tr("Waiting for the administrator's authentication to end the process with ID %1..."),
             {std::to_string(pid)}),
        prompts);
    const bool ended = a.status == AdminStatus::done && !a.each.empty() &&
                       a.each.front().second == korv::os::killSuccess;
    if (ended && !force) {
        endRequested_.insert(process);
    }
    prompts.tell(adminKillReport(pid, signal, a), ended);
}

bool EndFlows::endTree(int index, EndPrompts& prompts) {
    if (index < 0 || index >= table_.GetNumber()) {
        return true;
    }
    std::vector<TreeMember> tree = table_.Source().treeOf(table_.ProcId(index));
    if (!tree.empty() && endedTree_ && endedTree_->root == tree.front().key) {
        forceEndTree(std::move(tree), prompts);
    } else if (tree.size() == 1) {
        return false; // no descendants: the ordinary Kill, box and all
    } else if (!tree.empty()) {
        askEndTree(tree, prompts);
    }
    return true;
}

void EndFlows::askEndTree(const std::vector<TreeMember>& tree, EndPrompts& prompts) {
    const TreeMember& root = tree.front();
    const std::size_t descendants = tree.size() - 1;
    // TRANSLATORS: %1 is a process ID, %2 the number of its descendants; the names of some of
    // them follow on lines of their own.
    std::string question =
        fill(trn("End the process with ID %1 and its %2 descendants ?",
                 "End the process with ID %1 and its %2 descendants ?", descendants),
             {std::to_string(root.key.pid), std::to_string(descendants)}) +
        "\n";
    for (std::size_t k = 1; k < tree.size() && k <= kNamesShown; ++k) {
        question += "\n" + ProgramFileName(tree[k].name);
    }
    if (descendants > kNamesShown) {
        // TRANSLATORS: after a list of names, one a line; %1 is how many more there are.
        question +=
            "\n" + fill(trn("... and %1 more", "... and %1 more", descendants - kNamesShown),
                        {std::to_string(descendants - kNamesShown)});
    }
    if (holdsSelf(tree)) {
        question += std::string("\n\n") + tr(kSelfInTree);
    }
    if (!prompts.confirm(question)) {
        return;
    }
    const TreeEndResult r = table_.Source().endTree(tree, EndSignal::request);
    endedTree_ = EndedTree{root.key, r.ended};
    noteEndRequested(r.ended);
    reportTreeEnd(r, EndSignal::request, prompts);
    offerOutside(r.outside, EndSignal::request, prompts);
}

// A second End tree of a process whose tree was sent the end request and
// still runs: the members left are its tree now and those signalled before
// that still run elsewhere (a member whose parent ended was adopted away).
void EndFlows::forceEndTree(std::vector<TreeMember> tree, EndPrompts& prompts) {
    korv::os::ProcessSource& source = table_.Source();
    for (const TreeMember& m : endedTree_->signalled) {
        bool listed = false;
        for (const TreeMember& t : tree) {
            listed = listed || t.key == m.key;
        }
        if (listed) {
            continue;
        }
        std::vector<TreeMember> now = source.treeOf(m.key.pid);
        if (!now.empty() && now.front().key == m.key) {
            tree.push_back(std::move(now.front()));
        }
    }
    std::string question =
        fill(tr("The tree of the process with ID %1 has not ended. End it at once ?"),
             {std::to_string(endedTree_->root.pid)});
    if (holdsSelf(tree)) {
        question += std::string("\n\n") + tr(kSelfInTree);
    }
    if (!prompts.confirm(question)) {
        return;
    }
    const TreeEndResult r = source.endTree(tree, EndSignal::atOnce);
    endedTree_->signalled = r.ended;
    reportTreeEnd(r, EndSignal::atOnce, prompts);
    offerOutside(r.outside, EndSignal::atOnce, prompts);
}

void EndFlows::reportTreeEnd(const TreeEndResult& r, EndSignal signal, EndPrompts& prompts) {
    std::string report = treeEndReport(r);
    if (report.empty()) {
        return;
    }
    // Not over ssh: the administrator's helper runs on this machine only.
    const bool local = isLocal();
    const bool offerAdmin = !r.notPermitted.empty() && local && admin_->available();
    if (!r.notPermitted.empty() && local) {
        report += adminUnavailableText(*admin_, r.notPermitted.size() != 1);
    }
    appendRemoteProblem(report);
    if (!prompts.offer(report, offerAdmin ? tr(kRetryAsAdministrator) : "") || !offerAdmin) {
        return;
    }
    // One run of the helper for all of them; it takes at most kMaxTargets,
    // and the rest are told as not permitted still.
    std::vector<ProcessKey> targets;
    for (const TreeMember& m : r.notPermitted) {
        if (targets.size() < kh::kMaxTargets) {
            targets.push_back(m.key);
        }
    }
    const AdminResult a = runAsAdministrator(
        targets, helperSignal(signal),
        // TRANSLATORS: %1 is a number of processes.
        fill(
            trn("Waiting for the administrator's authentication to end %1 process of the tree...",
                "Waiting for the administrator's authentication to end %1 processes of the tree...",
                targets.size()),
            {std::to_string(targets.size())}),
        prompts);
    if (a.status != AdminStatus::done) {
        prompts.tell(
            adminNotDoneText(a, tr("The processes that were not permitted were not ended.")),
            false);
        return;
    }
    TreeEndResult admin = adminTreeResult(a, r.notPermitted);
    for (std::size_t k = targets.size(); k < r.notPermitted.size(); ++k) {
        admin.notPermitted.push_back(r.notPermitted[k]);
    }
    // A second End tree ends at once what still runs of them, too, and so
    // does a Kill of one of them.
    if (signal == EndSignal::request) {
        noteEndRequested(admin.ended);
    }
    if (endedTree_) {
        endedTree_->signalled.insert(endedTree_->signalled.end(), admin.ended.begin(),
                                     admin.ended.end());
    }
    // TRANSLATORS: %1 is the sentence that tells what ending the rest of a tree did.
    prompts.tell(fill(tr("As administrator: %1"), {treeEndSentence(admin)}),
                 treeEndReport(admin).empty());
}

bool EndFlows::isLocal() const {
    return table_.Source().host().empty();
}

void EndFlows::appendRemoteProblem(std::string& text) const {
    if (const std::string why = korv::messages::remoteFailure(table_.Source().endProblem());
        !why.empty()) {
        text += "\n\n" + why;
    }
}

void EndFlows::offerOutside(const std::vector<TreeMember>& outside, EndSignal signal,
                            EndPrompts& prompts) {
    if (outside.empty()) {
        return;
    }
    std::string lines;
    for (std::size_t k = 0; k < outside.size() && k < kNamesShown; ++k) {
        lines += (k == 0 ? "" : "\n") +
                 korv::messages::outsideLine(outside[k].key.pid, ProgramFileName(outside[k].name));
    }
    if (outside.size() > kNamesShown) {
        lines += "\n" + korv::messages::outsideMore(outside.size() - kNamesShown);
    }
    if (!prompts.confirm(korv::messages::outsideQuestion(outside.size(), lines))) {
        return;
    }
    // The same sequence as a tree's: each is pinned and must still have the
    // start time it was listed with; what they start meanwhile is caught.
    const TreeEndResult r = table_.Source().endTree(outside, signal);
    if (signal == EndSignal::request) {
        noteEndRequested(r.ended);
    }
    if (endedTree_) {
        endedTree_->signalled.insert(endedTree_->signalled.end(), r.ended.begin(), r.ended.end());
    }
    if (const std::string report = treeEndReport(r); !report.empty()) {
        prompts.tell(report, false);
    }
}

void EndFlows::noteEndRequested(const std::vector<TreeMember>& members) {
    for (const TreeMember& m : members) {
        endRequested_.insert(m.key);
    }
}

AdminResult EndFlows::runAsAdministrator(std::span<const ProcessKey> targets, int signal,
                                         const std::string& waiting, EndPrompts& prompts) {
    return awaitAdministrator(admin_->start(targets, signal), waiting, prompts);
}

AdminResult EndFlows::awaitAdministrator(std::optional<AdminResult> started,
                                         const std::string& text, EndPrompts& prompts) {
    if (started) {
        return *started;
    }
    // pkexec asks through the desktop's authentication agent, in a window of
    // its own; meanwhile the waiting box keeps the window drawn and lets the
    // user stop waiting for an answer that does not come.
    if (prompts.waitUntilReadable(text, admin_->readyFd())) {
        return admin_->finish();
    }
    return admin_->cancel();
}

void EndFlows::act(int index, korv::os::ProcessAction action, EndPrompts& prompts) {
    if (index < 0 || index >= table_.GetNumber()) {
        return;
    }
    // The process the user saw on the line, by id and start time.
    const ProcessKey process = table_.ProcKey(index);
    const std::uint32_t pid = process.pid;
    if (action == korv::os::ProcessAction::pause) {
        const std::vector<TreeMember> tree = table_.Source().treeOf(pid);
        if (!tree.empty() && tree.front().self) {
            prompts.tell(tr(kPauseSelf), false);
            return;
        }
        if (!prompts.confirm(PauseQuestion(pid))) {
            return;
        }
    }
    const korv::os::KillResult result = table_.Source().act(process, action);
    if (result == korv::os::killSuccess) {
        return;
    }
    // Another user's process: root may, if the user can authenticate as the
    // administrator; not over ssh, where the helper would act on this
    // machine's process of that id.
    const bool offerAdmin =
        result == korv::os::killNotPermitted && isLocal() && admin_->available();
    std::string failure = ActionFailureText(action, pid, result);
    appendRemoteProblem(failure);
    if (!prompts.offer(failure, offerAdmin ? tr(kRetryAsAdministrator) : "") || !offerAdmin) {
        return;
    }
    const ActionWords& words = WordsOf(action);
    const std::string id = std::to_string(pid);
    const AdminResult a = awaitAdministrator(admin_->start(std::span(&process, 1), action),
                                             fill(words.waiting, {id}), prompts);
    if (a.status != AdminStatus::done) {
        prompts.tell(adminNotDoneText(a, fill(words.notDone, {id})), false);
        return;
    }
    const korv::os::KillResult r = a.each.empty() ? korv::os::killFailed : a.each.front().second;
    if (r == korv::os::killSuccess) {
        prompts.tell(fill(words.doneAsAdmin, {id}), true);
        return;
    }
    prompts.tell(fill(words.notDoneAdmin, {id}) + "\n\n" + ActionResultText(action, r), false);
}
