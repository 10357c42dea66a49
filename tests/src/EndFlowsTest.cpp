// The end flows without a window: a script answers their boxes, a fake
// source records what they end, a stand-in runs for pkexec.
#include "EndFlows.hpp"

#include "Messages.hpp"

#include "os/StatusBuffer.hpp"
#include "os/fake/FakeProcessSource.hpp"
#include "os/linux/LinuxProcessSource.hpp"

#include "../common/PkexecStandIn.hpp"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using korv::os::AdminEnd;
using korv::os::EndSignal;
using korv::os::FakeProcessSource;
using korv::os::ProcessKey;
using korv::os::TreeEndResult;
using korv::os::TreeMember;
using korv::test::PkexecStandIn;
using Lines = std::vector<std::string>;

// Answers confirm and offer from `answers` in order (true: Enter, or the
// second button), and records every box as "kind: text".
class ScriptedPrompts : public EndPrompts {
public:
    explicit ScriptedPrompts(std::deque<bool> answers) : answers_(std::move(answers)) {}

    bool confirm(const std::string& question) override {
        shown.push_back("confirm: " + question);
        return next();
    }
    void tell(const std::string& text, bool done) override {
        shown.push_back(std::string(done ? "done: " : "failed: ") + text);
    }
    bool offer(const std::string& failure, const std::string& retry) override {
        shown.push_back("offer [" + retry + "]: " + failure);
        return next();
    }
    bool waitUntilReadable(const std::string& text, int fd) override {
        shown.push_back("wait: " + text);
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, 20000) == 1;
    }

    Lines shown;

private:
    bool next() {
        EXPECT_FALSE(answers_.empty()) << "a box the script did not expect";
        if (answers_.empty()) {
            return false;
        }
        const bool a = answers_.front();
        answers_.pop_front();
        return a;
    }
    std::deque<bool> answers_;
};

constexpr const char* kNoHelper = "/nonexistent/libexec/korvelin/korvelin-kill";
constexpr const char* kHelperStandIn = "/bin/true"; // only its path is passed on

// Process `pid` of program /usr/bin/pPID, started at `start`.
FakeProcessSource::Process processOf(std::uint32_t pid, std::uint32_t parent, std::uint64_t start,
                                     std::uint16_t flags = 0) {
    FakeProcessSource::Process p;
    p.pid = pid;
    p.parentPid = parent;
    p.module = "/usr/bin/p" + std::to_string(pid);
    p.startTime = start;
    p.flags = flags;
    return p;
}

class EndFlowsTest : public ::testing::Test {
protected:
    void add(std::uint32_t pid, std::uint32_t parent, std::uint64_t start) {
        src.addProcess(processOf(pid, parent, start));
    }
    void SetUp() override {
        add(1, 0, 1);
        add(17, 1, 50);
        add(500, 17, 4242);
        add(600, 1, 60);
        table.Refresh();
    }
    int indexOf(std::uint32_t pid) const { return table.IndexOf(pid); }

    FakeProcessSource src;
    PI_Object table{src};
    EndFlows ends{table, std::make_unique<AdminEnd>("/nonexistent/pkexec", kNoHelper)};
};

// The end request once; a second Kill of the same process (id and start
// time) that still runs ends it at once, a later process given its id is
// asked again as a first.
TEST_F(EndFlowsTest, ASecondKillEndsTheSameProcessAtOnceButNotALaterOneWithItsId) {
    ScriptedPrompts cancel({false});
    ends.kill(indexOf(600), cancel);
    EXPECT_TRUE(src.kills.empty());

    ScriptedPrompts twice({true, true});
    ends.kill(indexOf(600), twice);
    ends.kill(indexOf(600), twice);
    EXPECT_EQ(twice.shown,
              (Lines{"confirm: Your really want to kill the process with ID 600 ?",
                     "confirm: The process with ID 600 has not ended. End it at once ?"}));
    EXPECT_EQ(src.kills, (std::vector<ProcessKey>{{600, 60}, {600, 60}}));
    EXPECT_EQ(src.killSignals, (std::vector<EndSignal>{EndSignal::request, EndSignal::atOnce}));

    src.clear();
    add(600, 1, 61); // the id went to a new process
    table.Refresh();
    ScriptedPrompts again({true});
    ends.kill(indexOf(600), again);
    EXPECT_EQ(again.shown, (Lines{"confirm: Your really want to kill the process with ID 600 ?"}));
    EXPECT_EQ(src.kills.back(), (ProcessKey{600, 61}));
    EXPECT_EQ(src.killSignals.back(), EndSignal::request);
}

// The end request to a paused process stays pending until it runs again:
// Kill continues it after the request, so that it ends; the signal that
// ends at once needs no continue, nor does a process that was not paused.
TEST_F(EndFlowsTest, KillContinuesAPausedProcessAfterTheEndRequest) {
    using korv::os::ProcessAction;
    using Acts = std::vector<std::pair<ProcessKey, ProcessAction>>;
    src.addProcess(processOf(700, 1, 70, korv::os::sb::kFlagStopped));
    table.Refresh();
    const struct {
        const char* what;
        std::uint32_t pid;
        korv::os::KillResult result;
        std::deque<bool> answers; // two Kills, each confirmed
        Acts acts;
    } cases[] = {
        {"paused: continued after the request, not after the end at once",
         700,
         korv::os::killSuccess,
         {true, true},
         Acts{{ProcessKey{700, 70}, ProcessAction::resume}}},
        {"running: nothing more", 600, korv::os::killSuccess, {true, true}, Acts{}},
        {"paused, refused: not continued",
         700,
         korv::os::killNotPermitted,
         {true, false, true, false},
         Acts{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EndFlows flows{table, std::make_unique<AdminEnd>("/nonexistent/pkexec", kNoHelper)};
        src.kills.clear();
        src.acts.clear();
        src.setKillResult(c.result);
        ScriptedPrompts prompts(c.answers);
        flows.kill(indexOf(c.pid), prompts);
        flows.kill(indexOf(c.pid), prompts);
        EXPECT_EQ(src.kills.size(), 2u);
        EXPECT_EQ(src.acts, c.acts);
    }
}

// Over the live system: a paused process ends on one Kill, by the end
// request it can handle once it runs again.
TEST(EndFlowsLive, OneKillEndsAPausedProcess) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::execl("/bin/sleep", "sleep", "300", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ::kill(child, SIGSTOP);
    ASSERT_EQ(::waitpid(child, &status, WUNTRACED), child);
    ASSERT_TRUE(WIFSTOPPED(status));
    korv::os::LinuxProcessSource live;
    PI_Object table(live);
    table.Refresh();
    const int index = table.IndexOf(static_cast<std::uint32_t>(child));
    ASSERT_GE(index, 0);
    ASSERT_NE(table.ProcFlags(index) & korv::os::sb::kFlagStopped, 0);
    EndFlows flows{table, std::make_unique<AdminEnd>("/nonexistent/pkexec", kNoHelper)};
    ScriptedPrompts prompts({true});
    flows.kill(index, prompts);
    // It ends at once; a few seconds are the bound, not the expectation.
    bool ended = false;
    for (int k = 0; k < 500 && !ended; ++k) {
        ended = ::waitpid(child, &status, WNOHANG) == child;
        if (!ended) {
            ::usleep(10000);
        }
    }
    if (!ended) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    ASSERT_TRUE(ended) << "the paused process did not end";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
}

TEST_F(EndFlowsTest, NoEntryNoBox) {
    ScriptedPrompts none({});
    ends.kill(-1, none);
    ends.kill(table.GetNumber(), none);
    EXPECT_TRUE(ends.endTree(-1, none));
    EXPECT_TRUE(none.shown.empty());
    EXPECT_TRUE(src.kills.empty());
    EXPECT_TRUE(src.treeEnds.empty());
}

// Not permitted: the retry runs the helper through pkexec with the key the
// table recorded; what it ended counts as asked to end.
TEST_F(EndFlowsTest, ANotPermittedKillIsRetriedAsTheAdministrator) {
    PkexecStandIn pkexec("exit 0");
    ends.useAdministratorEnd(std::make_unique<AdminEnd>(pkexec.path(), kHelperStandIn));
    src.setKillResult(korv::os::killNotPermitted);
    ScriptedPrompts prompts({true, true});
    ends.kill(indexOf(500), prompts);
    EXPECT_EQ(prompts.shown,
              (Lines{"confirm: Your really want to kill the process with ID 500 ?",
                     std::string("offer [Retry as administrator]: The process with ID 500 was "
                                 "not killed.\n\n") +
                         korv::messages::killResult(korv::os::killNotPermitted),
                     "wait: Waiting for the administrator's authentication to end the process "
                     "with ID 500...",
                     "done: The process with ID 500 was asked to end, as administrator."}));
    EXPECT_EQ(pkexec.lines("args"),
              (Lines{"--disable-internal-agent", kHelperStandIn, "500", "4242", "15"}));

    ScriptedPrompts second({true, false});
    ends.kill(indexOf(500), second);
    EXPECT_EQ(second.shown.front(),
              "confirm: The process with ID 500 has not ended. End it at once ?");
}

// A leaf is left to the ordinary Kill; a tree is asked for with its
// descendants' names and ended with the keys of its members; a second End
// tree ends at once.
TEST_F(EndFlowsTest, EndTreeLeavesALeafToKillAndEndsATreeTwice) {
    ScriptedPrompts leaf({});
    EXPECT_FALSE(ends.endTree(indexOf(600), leaf));
    EXPECT_TRUE(leaf.shown.empty());
    EXPECT_TRUE(src.treeEnds.empty());

    ScriptedPrompts tree({true, true});
    EXPECT_TRUE(ends.endTree(indexOf(17), tree));
    EXPECT_TRUE(ends.endTree(indexOf(17), tree));
    EXPECT_EQ(
        tree.shown,
        (Lines{"confirm: End the process with ID 17 and its 1 descendants ?\n\np500",
               "confirm: The tree of the process with ID 17 has not ended. End it at once ?"}));
    ASSERT_EQ(src.treeEnds.size(), 2u);
    std::vector<ProcessKey> keys;
    for (const TreeMember& m : src.treeEnds[0].members) {
        keys.push_back(m.key);
    }
    EXPECT_EQ(keys, (std::vector<ProcessKey>{{17, 50}, {500, 4242}}));
    EXPECT_EQ(src.treeEnds[0].signal, EndSignal::request);
    EXPECT_EQ(src.treeEnds[1].signal, EndSignal::atOnce);
}

// The members refused to the user are retried in one run of the helper; a
// Kill of one the administrator asked to end then ends it at once.
TEST_F(EndFlowsTest, RefusedMembersOfATreeAreRetriedInOneRun) {
    PkexecStandIn pkexec("exit 0");
    ends.useAdministratorEnd(std::make_unique<AdminEnd>(pkexec.path(), kHelperStandIn));
    TreeEndResult r;
    r.ended = {TreeMember{.key = {17, 50}, .parentPid = 1, .name = {}, .self = false}};
    r.notPermitted = {TreeMember{.key = {500, 4242}, .parentPid = 17, .name = {}, .self = false}};
    src.setTreeEndResult(r);
    ScriptedPrompts prompts({true, true, true, false});
    EXPECT_TRUE(ends.endTree(indexOf(17), prompts));
    ends.kill(indexOf(500), prompts);
    EXPECT_EQ(prompts.shown,
              (Lines{"confirm: End the process with ID 17 and its 1 descendants ?\n\np500",
                     "offer [Retry as administrator]: 1 process ended; 1 was not permitted "
                     "(ID 500).",
                     "wait: Waiting for the administrator's authentication to end 1 process of "
                     "the tree...",
                     "done: As administrator: 1 process ended.",
                     "confirm: The process with ID 500 has not ended. End it at once ?"}));
    EXPECT_EQ(pkexec.lines("args"),
              (Lines{"--disable-internal-agent", kHelperStandIn, "500", "4242", "15"}));
}

// Pause, Continue and Lower priority of another user's process: the refusal
// offers the administrator, whose helper gets the action's word in place of
// the signal, and what it answers is told in the action's words.
TEST_F(EndFlowsTest, ARefusedActionIsRetriedAsTheAdministratorWithItsWord) {
    using korv::os::ProcessAction;
    const std::string waiting = "wait: Waiting for the administrator's authentication to ";
    const struct {
        const char* what;
        ProcessAction action;
        const char* pkexec; // what the stand-in answers
        std::deque<bool> answers;
        Lines shown;
        const char* word; // the helper's last argument; nullptr: not run
    } cases[] = {
        {"pause",
         ProcessAction::pause,
         "exit 0",
         {true, true},
         {"confirm: Pause the process with ID 500 ?\n\nIt does nothing more until you continue "
          "it (Process menu, Continue).",
          "offer [Retry as administrator]: The process with ID 500 was not paused.\n\nNot "
          "permitted: the process belongs to another user.",
          waiting + "pause the process with ID 500...",
          "done: The process with ID 500 was paused, as administrator."},
         "pause"},
        {"continue",
         ProcessAction::resume,
         "exit 0",
         {true},
         {"offer [Retry as administrator]: The process with ID 500 was not continued.\n\nNot "
          "permitted: the process belongs to another user.",
          waiting + "continue the process with ID 500...",
          "done: The process with ID 500 was continued, as administrator."},
         "continue"},
        {"lowest already, even as administrator",
         ProcessAction::lowerPriority,
         "exit 10",
         {true},
         {"offer [Retry as administrator]: The process with ID 500 was not given a lower "
          "priority.\n\nNot permitted: the process belongs to another user.",
          waiting + "lower the priority of the process with ID 500...",
          "failed: The process with ID 500 was not given a lower priority, even as "
          "administrator.\n\nIt has the lowest priority already (nice 19)."},
         "lower-priority"},
        {"authentication dismissed",
         ProcessAction::resume,
         "exit 126",
         {true},
         {"offer [Retry as administrator]: The process with ID 500 was not continued.\n\nNot "
          "permitted: the process belongs to another user.",
          waiting + "continue the process with ID 500...",
          "failed: The process with ID 500 was not continued.\n\nThe authentication was "
          "cancelled."},
         "continue"},
        {"OK declines the retry",
         ProcessAction::lowerPriority,
         "exit 0",
         {false},
         {"offer [Retry as administrator]: The process with ID 500 was not given a lower "
          "priority.\n\nNot permitted: the process belongs to another user."},
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PkexecStandIn pkexec(c.pkexec);
        ends.useAdministratorEnd(std::make_unique<AdminEnd>(pkexec.path(), kHelperStandIn));
        src.setActResult(korv::os::killNotPermitted);
        src.acts.clear();
        ScriptedPrompts prompts(c.answers);
        ends.act(indexOf(500), c.action, prompts);
        EXPECT_EQ(prompts.shown, c.shown);
        EXPECT_EQ(src.acts, (std::vector<std::pair<ProcessKey, ProcessAction>>{
                                {ProcessKey{500, 4242}, c.action}}));
        if (c.word != nullptr) {
            EXPECT_EQ(pkexec.lines("args"),
                      (Lines{"--disable-internal-agent", kHelperStandIn, "500", "4242", c.word}));
        } else {
            EXPECT_FALSE(pkexec.ran());
        }
    }
}

// Another machine's process that may not be ended or acted on: the box never
// offers the administrator, whose helper runs here and would hit this
// machine's process of that id; a connection that failed is told as such.
TEST_F(EndFlowsTest, OverSshNothingIsRetriedAsTheAdministratorAndAFailedConnectionIsTold) {
    using korv::os::ProcessAction;
    using korv::os::RemoteFailure;
    class FarSource : public FakeProcessSource {
    public:
        std::string host() const override { return "far"; }
        RemoteFailure endProblem() const override { return problem; }
        RemoteFailure problem;
    };
    RemoteFailure timedOut;
    timedOut.why = RemoteFailure::Why::timedOut;
    timedOut.step = RemoteFailure::Step::answer;
    timedOut.host = "far";
    const std::string late =
        "\n\nThe connection to far was ended: the answer did not come within the time allowed.";
    const std::string notPermitted = "\n\nNot permitted: the process belongs to another user.";
    const struct {
        const char* what;
        std::optional<ProcessAction> action; // nothing: Kill
        korv::os::KillResult result;
        RemoteFailure problem;
        std::string shown; // the failure's box
    } cases[] = {
        {"kill refused",
         std::nullopt,
         korv::os::killNotPermitted,
         {},
         "offer []: The process with ID 500 was not killed." + notPermitted},
        {"pause refused",
         ProcessAction::pause,
         korv::os::killNotPermitted,
         {},
         "offer []: The process with ID 500 was not paused." + notPermitted},
        {"lower priority refused",
         ProcessAction::lowerPriority,
         korv::os::killNotPermitted,
         {},
         "offer []: The process with ID 500 was not given a lower priority." + notPermitted},
        {"continue, no answer", ProcessAction::resume, korv::os::killFailed, timedOut,
         "offer []: The process with ID 500 was not continued.\n\nThe system refused the "
         "signal." +
             late},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PkexecStandIn pkexec("exit 0");
        FarSource far;
        far.addProcess(processOf(500, 1, 4242));
        far.problem = c.problem;
        far.setKillResult(c.result);
        far.setActResult(c.result);
        PI_Object farTable(far);
        farTable.Refresh();
        EndFlows farEnds(farTable, std::make_unique<AdminEnd>(pkexec.path(), kHelperStandIn));
        // Enter on the question (Kill, Pause), then the second button, were
        // there one.
        std::deque<bool> answers{true};
        if (!c.action || *c.action == ProcessAction::pause) {
            answers.push_back(true);
        }
        ScriptedPrompts prompts(answers);
        if (c.action) {
            farEnds.act(farTable.IndexOf(500), *c.action, prompts);
        } else {
            farEnds.kill(farTable.IndexOf(500), prompts);
        }
        ASSERT_FALSE(prompts.shown.empty());
        EXPECT_EQ(prompts.shown.back(), c.shown);
        EXPECT_FALSE(pkexec.ran());
    }
}

// Pause asks first and never pauses this program; nothing selected, nothing done.
TEST_F(EndFlowsTest, PauseAsksAndLeavesThisProgramAlone) {
    using korv::os::ProcessAction;
    ScriptedPrompts cancel({false});
    ends.act(indexOf(600), ProcessAction::pause, cancel);
    EXPECT_TRUE(src.acts.empty());
    src.setSelfPid(600);
    ScriptedPrompts self({});
    ends.act(indexOf(600), ProcessAction::pause, self);
    EXPECT_EQ(self.shown,
              (Lines{"failed: This is KORVELIN itself: paused, it could not continue itself."}));
    EXPECT_TRUE(src.acts.empty());
    // Continuing or lowering it harms nothing.
    ScriptedPrompts none({});
    ends.act(indexOf(600), ProcessAction::lowerPriority, none);
    ends.act(-1, ProcessAction::pause, none);
    EXPECT_TRUE(none.shown.empty());
    EXPECT_EQ(src.acts.size(), 1u);
}

} // namespace
