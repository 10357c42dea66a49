// The remote source over a stand-in for ssh: what ssh is started with, the
// message for each way a connection fails, the deadline, the real
// korvelin-snapshot answering over a fixture /proc, and ending through --end.
#include "Messages.hpp"
#include "ProcessDetails.hpp"
#include "ProcessInfo.hpp"
#include "RemoteSnapshot.hpp"

#include "os/remote/RemoteProcessSource.hpp"
#include "os/remote/SnapshotWire.hpp"
#include "os/remote/SshCommand.hpp"

#include "../common/SshStandIn.hpp"
#include "../common/TempDir.hpp"
#include "../os_linux/ProcFixture.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <thread>

namespace {

using korv::os::FillResult;
using korv::os::RemoteProcessSource;
using korv::os::remote::SshCommand;
using korv::test::SshStandIn;
using namespace std::chrono_literals;

RemoteProcessSource sourceOver(const SshStandIn& ssh, std::string host = "far",
                               RemoteProcessSource::Deadlines d = {}) {
    return RemoteProcessSource(SshCommand(std::move(host), ssh.path()), d);
}

// The order of the arguments matters: ssh takes what follows `--` as the host and then the remote
// command, so nothing after it can be read as an option of ssh. BatchMode=yes keeps ssh from
// stopping at a password prompt that nobody would see.
TEST(SshCommand, TheHostIsOneArgumentAfterTheOptionsEnd) {
    const SshCommand c("ann@far.example", "/usr/bin/ssh", "/opt/k/bin/korvelin-snapshot");
    // The time allowed is in milliseconds, ConnectTimeout in whole seconds: 4500 ms is rounded up
    // to 5. Cut down to 4, ssh would give up before the time it was given had passed.
    EXPECT_EQ(c.arguments({"--end", "42", "1000", "15"}, 4500ms),
              (std::vector<std::string>{
                  "/usr/bin/ssh", "-T", "-o", "BatchMode=yes", "-o", "ConnectTimeout=5", "--",
                  "ann@far.example", "/opt/k/bin/korvelin-snapshot", "--end", "42", "1000", "15"}));
}

// Each host goes through hostProblem directly, and a refused one also through both ways a caller
// meets it: a fill on a source already built, and RemoteSourceFor. An address with a scope such as
// [fe80::1%eth0] must pass, so brackets, colons and the percent sign are no reason to refuse.
TEST(SshCommand, HostsThatSshWouldReadOtherwiseAreRefusedBeforeItRuns) {
    const struct {
        const char* host;
        bool refused;
    } cases[] = {
        {"-oProxyCommand=touch /tmp/owned", true},
        {"-V", true},
        {"", true},
        {"far host", true},
        {"far\nhost", true},
        {"far\thost", true},
        {"ann@far.example", false},
        {"far", false},
        {"[fe80::1%eth0]", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(korv::os::remote::hostProblem(c.host) != korv::os::HostProblem::none, c.refused);
        if (c.refused) {
            const SshStandIn ssh("exit 0");
            RemoteProcessSource src = sourceOver(ssh, c.host);
            std::vector<std::byte> buffer(65536);
            EXPECT_EQ(src.fillStatusBuffer(buffer), FillResult::failed);
            EXPECT_FALSE(ssh.ran());
            std::string problem;
            // RemoteSourceFor gives no source at all for such a host and puts the reason in
            // `problem`, which has to be text fit to show the user.
            EXPECT_EQ(RemoteSourceFor(c.host, problem), nullptr);
            EXPECT_NE(problem.find("is refused"), std::string::npos) << problem;
        }
    }
}

// ssh joins the remote command into one line for the shell on the other side, so a semicolon, a
// blank or $( ) in the path would be acted on there. A bare name is accepted and left to the PATH
// of the remote shell; a path with a slash must start at the root, so bin/korvelin-snapshot and
// ~/bin/korvelin-snapshot are both refused.
TEST(SshCommand, OnlyPlainAbsolutePathsGoToTheRemoteShell) {
    const struct {
        const char* path;
        bool safe;
    } cases[] = {
        {"korvelin-snapshot", true},
        {"/opt/korvelin/bin/korvelin-snapshot", true},
        {"/home/ann/.local/bin/korvelin-snapshot-1.2+b", true},
        {"korvelin-snapshot;reboot", false},
        {"/usr/bin/korvelin-snapshot;reboot", false},
        {"/usr/bin/$(reboot)", false},
        {"/usr/bin/a b", false},
        {"bin/korvelin-snapshot", false},
        {"~/bin/korvelin-snapshot", false},
        {"/", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(korv::os::remote::remoteProgramIsSafe(c.path), c.safe);
    }
}

// The kind of failure is read from the exit status together with what came on either stream. 255
// is ssh's own failure and 127 the shell's for a command it did not find; 2 with an unknown option
// means an older package, and 1 a snapshot that could not be taken. A status of 0 is not enough
// either: the output must still decode.
TEST(RemoteSource, EachFailureOfTheConnectionGivesItsOwnMessage) {
    const struct {
        const char* what;
        const char* body;
        // A piece that LastError has to contain, not the whole text, so a row may leave out how
        // the message goes on.
        const char* message;
    } cases[] = {
        {"no connection",
         "echo 'ssh: connect to host far port 22: Connection refused' >&2; exit 255",
         "Cannot connect to far: ssh: connect to host far port 22: Connection refused"},
        {"no key the host takes",
         "echo 'ann@far: Permission denied (publickey,password).' >&2; exit 255",
         "Cannot connect to far: ann@far: Permission denied (publickey,password)."},
        {"no package there", "echo 'sh: 1: korvelin-snapshot: not found' >&2; exit 127",
         "korvelin-snapshot was not found on far: the package is not installed there"},
        {"an older package there",
         "echo \"korvelin-snapshot: unknown option '--status-buffer'\" >&2; exit 2",
         "The korvelin-snapshot on far is an older version"},
        {"no snapshot there",
         "echo 'korvelin-snapshot: Cannot read the list of processes from \"/proc\"' >&2; exit 1",
         "No snapshot could be taken on far: korvelin-snapshot: Cannot read the list"},
        {"a login banner instead", "echo 'Welcome!'", "What far answered is not a snapshot"},
        {"a later format", "printf 'KORVSNAP\\011\\000\\000\\000\\004\\003\\002\\001'",
         "far hands over its processes in format version 9; this program reads version 2."},
        {"a cut stream", "printf 'KORVSNAP\\002\\000\\000\\000\\004\\003\\002\\001\\000'",
         "The snapshot from far cannot be read: the header is cut short."},
        {"ended by a signal", "kill -9 $$", "ssh was ended by a signal"},
        {"more said before it than a pipe holds",
         "head -c 300000 /dev/zero | tr '\\0' . >&2; echo >&2\n"
         "echo 'ssh: connect to host far port 22: Connection refused' >&2; exit 255",
         "Cannot connect to far: ssh: connect to host far port 22: Connection refused"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const SshStandIn ssh(c.body);
        RemoteProcessSource src = sourceOver(ssh);
        PI_Object table(src);
        table.Refresh();
        // A failed refresh leaves a table of no rows, and the reason is found in LastError.
        EXPECT_EQ(table.GetNumber(), 0);
        EXPECT_NE(table.LastError().find(c.message), std::string::npos) << table.LastError();
    }
}

TEST(RemoteSource, ALineLongerThanABoxShowsIsQuotedCutBetweenCharacters) {
    // 50,000 three-byte characters and a blank: more than the last 64 KiB of
    // standard error that is kept, which then begins inside a character, and a
    // cut at byte 1000 of the line would split one.
    const SshStandIn ssh("awk 'BEGIN { for (i = 0; i < 50000; i++) printf \"\\342\\202\\254\"; "
                         "print \" \" }' >&2; exit 255");
    RemoteProcessSource src = sourceOver(ssh);
    std::vector<std::byte> buffer(65536);
    EXPECT_EQ(src.fillStatusBuffer(buffer), FillResult::failed);
    std::string quoted = "Cannot connect to far: ";
    // The limit is 1000 bytes and each character takes three: 333 of them make 999 bytes, and a
    // 334th would end at byte 1002. The quote therefore stops at 999 and the dots follow.
    for (int k = 0; k < 333; ++k) {
        quoted += "\xE2\x82\xAC";
    }
    EXPECT_EQ(korv::messages::fillFailure(src.lastError()), quoted + "...");
}

TEST(RemoteSource, AnSshThatCannotBeStartedSaysWhichAndWhy) {
    RemoteProcessSource src(korv::os::remote::SshCommand("far", "/nonexistent/ssh"));
    std::vector<std::byte> buffer(65536);
    EXPECT_EQ(src.fillStatusBuffer(buffer), FillResult::failed);
    EXPECT_EQ(korv::messages::fillFailure(src.lastError()),
              "ssh could not be run: /nonexistent/ssh: No such file or directory.");
}

TEST(RemoteSource, AHostThatDoesNotAnswerIsGivenUpAtTheDeadline) {
    // exec: the sleep is ssh itself, as a connection that hangs would be.
    const SshStandIn ssh("exec sleep 30");
    // Both deadlines are 300 ms, far below the 30 seconds of the sleep, so only the deadline can
    // end this fill early.
    RemoteProcessSource src = sourceOver(ssh, "far", {.snapshot = 300ms, .end = 300ms});
    std::vector<std::byte> buffer(65536);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(src.fillStatusBuffer(buffer), FillResult::failed);
    // The bound is wide enough for a slow machine and still well under 30 seconds, so it fails if
    // the fill waits for the sleep to finish.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_EQ(korv::messages::fillFailure(src.lastError()),
              "The connection to far was ended: the snapshot did not come "
              "within the time allowed.");
    // ssh was ended and reaped, not left behind.
    ASSERT_GT(ssh.pid(), 0);
    // Signal 0 sends nothing and only asks whether the process exists. One that has ended but was
    // not waited for still exists as a zombie, so ESRCH shows that it was reaped as well. errno is
    // read straight after the call, before another call can change it.
    EXPECT_EQ(::kill(ssh.pid(), 0), -1);
    EXPECT_EQ(errno, ESRCH);
}

// The way for a caller with an event loop: beginSnapshot starts ssh and returns at once with a
// descriptor to poll, and abandonSnapshot ends the run if the answer is no longer wanted.
TEST(RemoteSource, ABegunSnapshotIsWaitedForOnItsDescriptorAndAbandonedWithItsSsh) {
    const SshStandIn ssh("exec sleep 30");
    // Ten seconds leave the deadline out of this test, so that it is abandonSnapshot that ends the
    // run.
    RemoteProcessSource src = sourceOver(ssh, "far", {.snapshot = 10s, .end = 10s});
    const int fd = src.beginSnapshot();
    ASSERT_GE(fd, 0);
    EXPECT_EQ(src.beginSnapshot(), fd) << "the same run, not a second";
    for (int k = 0; k < 500 && ssh.pid() <= 0; ++k) {
        std::this_thread::sleep_for(10ms);
    }
    // Without a real pid the kill below would mean something else: kill(0, 0) asks about the
    // test's own process group and would succeed.
    ASSERT_GT(ssh.pid(), 0);
    pollfd p{fd, POLLIN, 0};
    // A timeout of 0 only looks and does not wait. If the descriptor were readable already, a
    // caller would go on to a fill that blocks until ssh is done.
    EXPECT_EQ(::poll(&p, 1, 0), 0) << "not readable while ssh runs";
    src.abandonSnapshot();
    // ssh was ended and reaped before abandonSnapshot came back.
    EXPECT_EQ(::kill(ssh.pid(), 0), -1);
    EXPECT_EQ(errno, ESRCH);
}

// The sleep in the background inherits standard error, so the end of that pipe comes only after 20
// seconds. The source must take the exit of ssh itself as the end of the answer, and still read
// what was written before it.
TEST(RemoteSource, WhatSshLeavesRunningDoesNotHoldTheAnswer) {
    // A connection master that ssh leaves behind keeps its pipes open.
    const SshStandIn ssh("sleep 20 & echo 'ssh: Could not resolve hostname far' >&2; exit 255");
    RemoteProcessSource src = sourceOver(ssh, "far", {.snapshot = 10s, .end = 10s});
    std::vector<std::byte> buffer(65536);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(src.fillStatusBuffer(buffer), FillResult::failed);
    // Five seconds lie below both the deadline of 10 and the sleep of 20, so waiting for either
    // one fails here.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_EQ(korv::messages::fillFailure(src.lastError()),
              "Cannot connect to far: ssh: Could not resolve hostname far");
}

// The real korvelin-snapshot over a fixture /proc, as the other machine
// would run it; --end is recorded and answered with `endBody`.
std::string serving(const korv::test::ProcTree& proc, const std::string& endBody) {
    // `$1` is the first argument of the remote program. `endBody` has to exit by itself, or the
    // script would go on to the exec. exec puts the program in the place of the shell, so its exit
    // status is the one the source sees. The root stands in single quotes and so must not contain
    // one.
    return "if [ \"$1\" = --end ]; then " + endBody +
           "; fi\nexec '" KORV_SNAPSHOT_PROGRAM "' --proc '" + proc.root() + "' \"$@\"";
}

// Three processes that the tests below name by pid and start time: init is 1, sh is 42 started at
// 1000, and sleep is 43 started at 1200 as a child of 42. Changing these numbers breaks the keys
// and argument lists expected further down. Only sh has no exe link, just a command line.
void fillFixture(korv::test::ProcTree& proc) {
    korv::test::StatValues init;
    init.comm = "init";
    init.ppid = 0;
    init.startTime = 5;
    proc.process(1, init);
    proc.exe(1, "/nonexistent/sbin/init");
    korv::test::StatValues sh;
    sh.comm = "sh";
    sh.startTime = 1000;
    proc.process(42, sh);
    // The length is given so that the NUL after the argument is kept, as /proc ends each argument
    // with one; built from the literal alone the string would stop before it.
    proc.cmdline(42, std::string("-sh\0", 4));
    korv::test::StatValues sleeper;
    sleeper.comm = "sleep";
    sleeper.ppid = 42;
    sleeper.startTime = 1200;
    proc.process(43, sleeper);
    proc.exe(43, "/nonexistent/bin/sleep");
}

TEST(RemoteSource, TheFillAfterABegunSnapshotTakesItWithoutAnotherRun) {
    korv::test::ProcTree proc;
    fillFixture(proc);
    const SshStandIn ssh(serving(proc, "exit 6"));
    RemoteProcessSource src = sourceOver(ssh);
    const int fd = src.beginSnapshot();
    ASSERT_GE(fd, 0);
    pollfd p{fd, POLLIN, 0};
    // The descriptor turns readable when there is something to take; the 10 seconds only bound a
    // run that hangs.
    ASSERT_EQ(::poll(&p, 1, 10000), 1);
    PI_Object far(src);
    far.Refresh();
    EXPECT_EQ(far.GetNumber(), 3);
    const std::vector<std::string> args = ssh.args();
    // A second run would have added its own --status-buffer to the recorded arguments, so a count
    // of one shows that Refresh took the snapshot already begun.
    EXPECT_EQ(std::count(args.begin(), args.end(), "--status-buffer"), 1);
    // Taken: the next one begins anew.
    EXPECT_GE(src.beginSnapshot(), 0);
}

TEST(RemoteSource, TheRemoteProgramsSnapshotShowsWhatItShowsThere) {
    korv::test::ProcTree proc;
    fillFixture(proc);
    const SshStandIn ssh(serving(proc, "exit 6"));
    RemoteProcessSource src = sourceOver(ssh);
    PI_Object far(src);
    far.Refresh();
    ASSERT_TRUE(far.LastError().empty()) << far.LastError();

    // The same fixture is read here without ssh or the stream, which gives the table to compare
    // with. Any difference must come from the remote program or from the way over.
    const auto there = korv::os::processSourceAt(proc.root());
    PI_Object local(*there);
    local.Refresh();
    ASSERT_EQ(far.GetNumber(), 3);
    ASSERT_EQ(far.GetNumber(), local.GetNumber());
    for (int i = 0; i < local.GetNumber(); ++i) {
        SCOPED_TRACE(local.ProcName(i));
        EXPECT_STREQ(far.ProcName(i), local.ProcName(i));
        // Why the modules are not known may differ: the program there finds
        // its helpers beside it, this test binary does not.
        const auto known = [](std::vector<std::string> lines) {
            // Just this one line is dropped, on both sides, so every other detail line has to
            // agree.
            std::erase_if(lines, [](const std::string& l) {
                return l.starts_with("  Its modules are not known");
            });
            return lines;
        };
        EXPECT_EQ(known(ProcDetailLines(far, i)), known(ProcDetailLines(local, i)));
    }
    // The recorded arguments leave out the program name of ssh. -T, two pairs of -o, the -- and
    // the host take places 0 to 6, korvelin-snapshot is 7, and its own first argument is 8.
    EXPECT_EQ(ssh.args().at(8), "--status-buffer");
}

// The exit status of the remote --end is turned back into a KillResult: 0, 3, 4, 5, 10 and 11 each
// have their own. Statuses 2 and 255 say nothing about the process; they become killFailed, and
// endProblem tells what went wrong.
TEST(RemoteSource, EndingSendsTheIdAndStartTimeAndTellsTheRemotesAnswer) {
    korv::test::ProcTree proc;
    fillFixture(proc);
    const struct {
        const char* what;
        const char* answer;
        korv::os::KillResult result;
        const char* problem;
        // Instead of the end request: what is done to the process.
        std::optional<korv::os::ProcessAction> action{};
    } cases[] = {
        {"ended", "exit 0", korv::os::killSuccess, ""},
        {"another user's",
         "echo 'korvelin-snapshot: process 43: Not permitted: the process belongs to another "
         "user.' >&2; exit 5",
         korv::os::killNotPermitted, ""},
        {"ended meanwhile", "exit 3", korv::os::killAlreadyEnded, ""},
        {"id taken meanwhile", "exit 4", korv::os::killIdReused, ""},
        {"connection lost", "echo 'Connection closed by far' >&2; exit 255", korv::os::killFailed,
         "Cannot connect to far: Connection closed by far"},
        {"an older package", "echo \"korvelin-snapshot: unknown option '--end'\" >&2; exit 2",
         korv::os::killFailed, "is an older version"},
        {"the first process of the helper's own namespace", "exit 11",
         korv::os::killOwnNamespaceInit, ""},
        {"already at the lowest priority", "exit 10", korv::os::killAtLowestPriority, "",
         korv::os::ProcessAction::lowerPriority},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const SshStandIn ssh(serving(proc, c.answer));
        RemoteProcessSource src = sourceOver(ssh);
        PI_Object far(src);
        far.Refresh();
        ASSERT_EQ(far.GetNumber(), 3);
        // The key is process 43 with its start time 1200. The start time goes along so that the
        // other side can tell a process that has taken over the id, which it answers with status
        // 4.
        EXPECT_EQ(c.action ? src.act({43, 1200}, *c.action)
                           : src.kill({43, 1200}, korv::os::EndSignal::request),
                  c.result);
        const std::string problem = korv::messages::remoteFailure(src.endProblem());
        // An empty `problem` is found in every text, so for those rows this check says nothing;
        // the one below does, by asking that no problem is kept.
        EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
        if (c.result != korv::os::killFailed) {
            EXPECT_FALSE(src.endProblem()) << problem;
        }
        const std::vector<std::string> args = ssh.args();
        // The arguments of the refresh come first in the record, so the end request is looked for
        // at its end: the program, --end, the pid, the start time and the signal or action word
        // make five.
        const std::vector<std::string> sent(args.end() - 5, args.end());
        const std::string word =
            c.action ? std::string(korv::os::killhelper::actionWord(*c.action)) : "15";
        EXPECT_EQ(sent,
                  (std::vector<std::string>{"korvelin-snapshot", "--end", "43", "1200", word}));
    }
}

// End tree there is one run of --end-tree with every member, parents first;
// its answer tells each process, late children among them.
TEST(RemoteSource, ATreeIsEndedThroughTheRemotesTreeEnd) {
    korv::test::ProcTree proc;
    fillFixture(proc);
    const struct {
        const char* what;
        const char* answer; // of --end-tree
        std::vector<std::uint32_t> ended, notPermitted;
        // `failed` counts members for which no answer came. In the rows where the answer is
        // missing or cannot be read, that is both of them. In the first row process 77 was not in
        // the request, so it counts as late, and exit status 7 does not keep the answer from being
        // used.
        std::size_t failed, late;
        const char* problem;
    } cases[] = {
        {"ended, one refused and a late child",
         "printf 'ended 42 1000 1\\nended 77 1300 42\\nnot-permitted 43 1200 42\\n"
         "already-ended 0\\nfailed 0\\nlate 1\\n'; exit 7",
         {42, 77},
         {43},
         0,
         1,
         ""},
        {"all ended",
         "printf 'ended 42 1000 1\\nended 43 1200 42\\nalready-ended 0\\n"
         "failed 0\\nlate 0\\n'",
         {42, 43},
         {},
         0,
         0,
         ""},
        {"an older package there",
         "echo \"korvelin-snapshot: unknown option '--end-tree'\" >&2; exit 2",
         {},
         {},
         2,
         0,
         "is an older version"},
        {"the connection lost",
         "echo 'Connection closed by far' >&2; exit 255",
         {},
         {},
         2,
         0,
         "Cannot connect to far: Connection closed by far"},
        {"an answer that does not read",
         "echo 'ended 42'",
         {},
         {},
         2,
         0,
         "What far answered to the end of the tree cannot be read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // --end-tree is caught before the script of `serving`, which would hand it to the real
        // program. Everything else, above all the --status-buffer of the refresh, goes on to that
        // script.
        const SshStandIn ssh("if [ \"$1\" = --end-tree ]; then " + std::string(c.answer) +
                             "; exit; fi\n" + serving(proc, "exit 6"));
        RemoteProcessSource src = sourceOver(ssh);
        PI_Object far(src);
        far.Refresh();
        // The tree comes from the snapshot just taken, so the refresh has to come first. It holds
        // sh and its child sleep, with sh at the front.
        const auto tree = src.treeOf(42);
        ASSERT_EQ(tree.size(), 2u);
        const korv::os::TreeEndResult r = src.endTree(tree, korv::os::EndSignal::atOnce);
        std::vector<std::uint32_t> ended, refused;
        for (const auto& m : r.ended) {
            ended.push_back(m.key.pid);
        }
        for (const auto& m : r.notPermitted) {
            refused.push_back(m.key.pid);
            EXPECT_EQ(m.name, tree[1].name) << "a member comes back as it was given";
        }
        EXPECT_EQ(ended, c.ended);
        EXPECT_EQ(refused, c.notPermitted);
        EXPECT_EQ(r.failed, c.failed);
        EXPECT_EQ(r.lateChildren, c.late);
        const std::string problem = korv::messages::remoteFailure(src.endProblem());
        EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
        const std::vector<std::string> args = ssh.args();
        // One word, two pairs of pid and start time and the signal make six. EndSignal::atOnce is
        // sent as 9.
        const std::vector<std::string> sent(args.end() - 6, args.end());
        EXPECT_EQ(sent, (std::vector<std::string>{"--end-tree", "42", "1000", "43", "1200", "9"}));
    }
}

// One run takes at most 1024 members; those not sent are children of
// stopped ones there, which the tree end there finds and ends as it does a
// child started since the list was taken.
TEST(RemoteSource, ATreeLargerThanOneRunTakesIsToldAsTheRemoteEndedIt) {
    using korv::os::TreeEndResult;
    using korv::os::TreeMember;
    std::vector<TreeMember> tree{
        {.key = {100, 1}, .parentPid = 1, .name = "/bin/top", .self = false}};
    // 1029 children under process 100 make a tree of 1030, six more than the 1024 that one run
    // takes.
    for (std::uint32_t pid = 101; pid < 1130; ++pid) {
        tree.push_back({.key = {pid, pid},
                        .parentPid = 100,
                        .name = "/bin/m" + std::to_string(pid),
                        .self = false});
    }
    const std::size_t sent = korv::os::killhelper::kMaxTargets;
    const struct {
        const char* what;
        bool foundThere; // the members not sent were found and ended there
        std::size_t failed;
    } cases[] = {
        {"the rest found under the stopped members", true, 0},
        {"the rest not found there", false, tree.size() - sent},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TreeEndResult there;
        // The answer is built as the other side would give it: all 1030 members if it found the
        // six, otherwise the first 1024 alone.
        there.ended.assign(tree.begin(), c.foundThere ? tree.end() : tree.begin() + sent);
        // A child that really started late, as the remote tells it.
        there.ended.push_back({.key = {2000, 5000}, .parentPid = 100, .name = {}, .self = false});
        // The other side counts as late whatever it was not sent. With the six found that is 1031
        // - 1024 = 7, without them 1025 - 1024 = 1. In both rows the source must tell 1, since the
        // six were in the tree it was given.
        there.lateChildren = there.ended.size() - sent;
        korv::test::TempDir dir("korv-tree");
        const auto answer = dir.write("answer", korv::os::wire::encodeTreeEnd(there));
        const SshStandIn ssh("cat '" + answer.string() + "'");
        RemoteProcessSource src = sourceOver(ssh);
        const TreeEndResult r = src.endTree(tree, korv::os::EndSignal::request);
        EXPECT_FALSE(src.endProblem()) << korv::messages::remoteFailure(src.endProblem());
        EXPECT_EQ(r.ended.size(), there.ended.size());
        EXPECT_EQ(r.lateChildren, 1u) << "only the child that started late";
        EXPECT_EQ(r.failed, c.failed);
        if (c.foundThere) {
            // The answer carries no names, only pid, start time and parent. The first member that
            // was not sent, at index 1024, still gets its name back because its key is looked up
            // in the whole tree and not just in the part sent.
            EXPECT_EQ(r.ended[sent].name, tree[sent].name) << "a member comes back by name";
        }
        const std::vector<std::string> args = ssh.args();
        EXPECT_EQ(std::count(args.begin(), args.end(), "--end-tree"), 1);
        // Seven arguments for ssh, the program and --end-tree make 9; with 1024 pairs and the
        // signal the total is 9 + 2048 + 1 = 2058.
        EXPECT_EQ(args.size(), 9 + 2 * sent + 1)
            << "the options and host, the program, --end-tree, the pairs, the signal";
    }
}

} // namespace
