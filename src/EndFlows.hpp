// Ending processes as the user asks it: Kill of one process, End tree of a
// process and its descendants, their retries as the administrator, and a
// second Kill or End tree that ends at once what the first asked to end;
// beside them Pause, Continue and Lower priority, which take the same path.
// The flows speak to the user only through EndPrompts, which the panel
// answers with message boxes, so they run without the window library.
#pragma once

#include "ProcessInfo.hpp"

#include "os/AdminEnd.hpp"
#include "os/ProcessKey.hpp"
#include "os/ProcessSource.hpp"

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

// The boxes an end flow shows, each asked for once and answered before the
// flow goes on.
class EndPrompts {
public:
    virtual ~EndPrompts() = default;
    // A warning with Enter and Cancel; true when the user chose Enter.
    virtual bool confirm(const std::string& question) = 0;
    // A report with OK: `done` when everything went as asked, else a failure.
    virtual void tell(const std::string& text, bool done) = 0;
    // A failure with OK and, unless `retry` is empty, a second button with
    // that label; true when the user chose the second button.
    virtual bool offer(const std::string& failure, const std::string& retry) = 0;
    // Shows `text` with Cancel until `fd` is readable: true when it became
    // readable, false when the user stopped waiting.
    virtual bool waitUntilReadable(const std::string& text, int fd) = 0;
};

class EndFlows {
public:
    // Acts on the processes of `table`, which must outlive the flows, and
    // retries through `admin` what the user may not end.
    EndFlows(PI_Object& table, std::unique_ptr<korv::os::AdminEnd> admin);

    void useAdministratorEnd(std::unique_ptr<korv::os::AdminEnd> admin) {
        admin_ = std::move(admin);
    }

    // Kill of entry `index` of the table (nothing when it names no entry):
    // asks, sends the end request, or SIGKILL when this process was sent it
    // before and still runs, and tells a failure, offering the retry as the
    // administrator when the process belongs to another user.
    void kill(int index, EndPrompts& prompts);

    // End tree of entry `index`: asks, naming the descendants, ends them all
    // and tells what did not go as asked; a second End tree of the same
    // process ends at once what of the tree still runs. Answers false, having
    // done nothing, when the process has no descendants and was not ended as
    // a tree before: the caller runs the ordinary Kill.
    bool endTree(int index, EndPrompts& prompts);

    // Pause, Continue or Lower priority of entry `index` (nothing when it
    // names no entry): Pause asks first and refuses this program itself
    // (paused, it could not take the command to continue). A failure is
    // told, with the retry as the administrator when the process belongs to
    // another user.
    void act(int index, korv::os::ProcessAction action, EndPrompts& prompts);

    // Forgets what was asked to end: the table now shows another machine's
    // processes, whose ids and start times say nothing of these.
    void forget() {
        endedTree_.reset();
        endRequested_.clear();
    }

private:
    // The last tree this panel sent the end request, to tell a second End
    // tree of the same process (same id, same start time) from a first one.
    struct EndedTree {
        korv::os::ProcessKey root;
        std::vector<korv::os::TreeMember> signalled;
    };

    void askEndTree(const std::vector<korv::os::TreeMember>& tree, EndPrompts& prompts);
    void forceEndTree(std::vector<korv::os::TreeMember> tree, EndPrompts& prompts);
    // Offers "Retry as administrator" beside the report of members that were
    // not permitted, and runs it when chosen.
    void reportTreeEnd(const korv::os::TreeEndResult& r, korv::os::EndSignal signal,
                       EndPrompts& prompts);
    // After a tree was ended: lists the processes that started since the
    // snapshot and now run outside it (TreeEndResult::outside), and ends them
    // with `signal` the same way when the user confirms.
    void offerOutside(const std::vector<korv::os::TreeMember>& outside, korv::os::EndSignal signal,
                      EndPrompts& prompts);
    void noteEndRequested(const std::vector<korv::os::TreeMember>& members);
    // Whether the source reads this machine: the administrator's helper runs
    // here only, and over ssh it would act on this machine's process of the id.
    bool isLocal() const;
    // Appends why another machine could not be asked, if it could not.
    void appendRemoteProblem(std::string& text) const;
    // Runs the helper as the administrator with `signal` (as the helper's
    // arguments take it), waiting in a box the user may close that says
    // `waiting`. A further action through the helper
    // runs it the same way.
    korv::os::AdminResult runAsAdministrator(std::span<const korv::os::ProcessKey> targets,
                                             int signal, const std::string& waiting,
                                             EndPrompts& prompts);
    // Waits for the run `started` did not finish at once, in a box saying
    // `text` that the user may close.
    korv::os::AdminResult awaitAdministrator(std::optional<korv::os::AdminResult> started,
                                             const std::string& text, EndPrompts& prompts);

    PI_Object& table_;
    std::unique_ptr<korv::os::AdminEnd> admin_;
    std::optional<EndedTree> endedTree_;
    // The processes these flows have sent the end request (Kill, End tree
    // and their retries as the administrator): a second Kill of one that
    // still runs ends it at once.
    std::unordered_set<korv::os::ProcessKey, korv::os::ProcessKeyHash> endRequested_;
};
