// The administrator's run through a stand-in for pkexec: a script that records
// its arguments and environment and answers as pkexec or the helper would.
#include "os/AdminEnd.hpp"
#include "Messages.hpp"

#include "../common/PkexecStandIn.hpp"
#include "../common/TempDir.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace kh = korv::os::killhelper;
using korv::os::AdminEnd;
using korv::os::AdminResult;
using korv::os::AdminStatus;
using korv::os::KillResult;
using Each = std::vector<std::pair<std::uint32_t, KillResult>>;

// An executable file that stands in for the helper: only its path matters.
constexpr const char* kHelper = "/bin/true";

using StandIn = korv::test::PkexecStandIn;

bool readable(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, ms) == 1;
}

AdminResult runToEnd(AdminEnd& admin, std::vector<korv::os::ProcessKey> targets, int signal) {
    if (std::optional<AdminResult> r = admin.start(targets, signal)) {
        return *r;
    }
    EXPECT_TRUE(readable(admin.readyFd(), 20000));
    return admin.finish();
}

TEST(AdminEnd, StartsPkexecWithTheHelperAndDecimalPairsInAnEmptyEnvironment) {
    ::setenv("KORV_LEAK_MARK", "1", 1);
    StandIn pkexec("exit 0");
    AdminEnd admin(pkexec.path(), kHelper);
    const std::vector<korv::os::ProcessKey> targets{{4711, 123456}, {1, 18446744073709551615u}};
    const std::vector<std::string> expected{
        "--disable-internal-agent", kHelper, "4711", "123456", "1", "18446744073709551615", "9"};
    std::vector<std::string> argv = admin.arguments(targets, 9);
    ASSERT_FALSE(argv.empty());
    EXPECT_EQ(argv.front(), pkexec.path());
    argv.erase(argv.begin());
    EXPECT_EQ(argv, expected);

    const AdminResult r = runToEnd(admin, targets, 9);
    EXPECT_EQ(r.status, AdminStatus::done);
    EXPECT_EQ(r.each, (Each{{4711, korv::os::killSuccess}, {1, korv::os::killSuccess}}));
    EXPECT_EQ(pkexec.lines("args"), expected);
    for (const std::string& var : pkexec.lines("env")) {
        // The shell sets PWD (and dash nothing else) of its own.
        EXPECT_TRUE(var.starts_with("PWD=") || var.starts_with("OLDPWD=")) << var;
    }
    ::unsetenv("KORV_LEAK_MARK");
}

// An action goes to the helper as its word, in the signal's place; an
// answer of lowest priority comes back as that result.
TEST(AdminEnd, ActionsGoAsTheirWords) {
    StandIn pkexec("exit 10");
    AdminEnd admin(pkexec.path(), kHelper);
    const std::vector<korv::os::ProcessKey> targets{{4711, 123456}};
    for (const auto& [action, word] :
         {std::pair{korv::os::ProcessAction::pause, "pause"},
          std::pair{korv::os::ProcessAction::resume, "continue"},
          std::pair{korv::os::ProcessAction::lowerPriority, "lower-priority"}}) {
        SCOPED_TRACE(word);
        EXPECT_EQ(admin.arguments(targets, action).back(), word);
    }
    ASSERT_FALSE(admin.start(targets, korv::os::ProcessAction::lowerPriority));
    EXPECT_TRUE(readable(admin.readyFd(), 20000));
    const AdminResult r = admin.finish();
    EXPECT_EQ(r.status, AdminStatus::done);
    EXPECT_EQ(r.each, (Each{{4711, korv::os::killAtLowestPriority}}));
    EXPECT_EQ(pkexec.lines("args").back(), "lower-priority");
}

struct StatusCase {
    const char* what;
    const char* body;
    std::vector<korv::os::ProcessKey> targets;
    AdminStatus status;
    Each each;
};

void PrintTo(const StatusCase& c, std::ostream* os) {
    *os << c.what;
}

class AdminEndStatus : public ::testing::TestWithParam<StatusCase> {};

TEST_P(AdminEndStatus, TellsWhatTheRunCameTo) {
    const StatusCase& c = GetParam();
    StandIn pkexec(c.body);
    AdminEnd admin(pkexec.path(), kHelper);
    const AdminResult r = runToEnd(admin, c.targets, 15);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.each, c.each);
    EXPECT_EQ(admin.readyFd(), -1);
    if (c.status != AdminStatus::done) {
        EXPECT_FALSE(korv::messages::adminStatus(r).empty());
    }
}

const std::vector<korv::os::ProcessKey> kOne{{11, 100}};
const std::vector<korv::os::ProcessKey> kTwo{{11, 100}, {12, 200}};

INSTANTIATE_TEST_SUITE_P(
    Cases, AdminEndStatus,
    ::testing::Values(
        StatusCase{"ended", "exit 0", kOne, AdminStatus::done, {{11, korv::os::killSuccess}}},
        StatusCase{
            "already_ended", "exit 3", kOne, AdminStatus::done, {{11, korv::os::killAlreadyEnded}}},
        StatusCase{"id_reused", "exit 4", kOne, AdminStatus::done, {{11, korv::os::killIdReused}}},
        StatusCase{
            "not_permitted", "exit 5", kOne, AdminStatus::done, {{11, korv::os::killNotPermitted}}},
        StatusCase{"other", "exit 6", kOne, AdminStatus::done, {{11, korv::os::killFailed}}},
        StatusCase{"usage",
                   "exit 2",
                   kTwo,
                   AdminStatus::done,
                   {{11, korv::os::killInvalidId}, {12, korv::os::killInvalidId}}},
        StatusCase{"all_of_two",
                   "exit 0",
                   kTwo,
                   AdminStatus::done,
                   {{11, korv::os::killSuccess}, {12, korv::os::killSuccess}}},
        // The helper's lines tell each; a line missing or garbled counts as
        // failed, a line of an id not asked for is ignored.
        StatusCase{"mixed_lines",
                   "printf '12 3\\n99 0\\n11 0\\n'; exit 7",
                   kTwo,
                   AdminStatus::done,
                   {{11, korv::os::killSuccess}, {12, korv::os::killAlreadyEnded}}},
        StatusCase{"mixed_line_missing",
                   "printf '11 4\\n12 x\\n'; exit 7",
                   kTwo,
                   AdminStatus::done,
                   {{11, korv::os::killIdReused}, {12, korv::os::killFailed}}},
        StatusCase{"dismissed", "exit 126", kOne, AdminStatus::dismissed, {}},
        StatusCase{"refused", "exit 127", kOne, AdminStatus::refused, {}},
        StatusCase{"died_of_a_signal", "kill -9 $$", kOne, AdminStatus::failed, {}}),
    [](const auto& testInfo) { return std::string(testInfo.param.what); });

// A helper that writes more than a pipe holds before it exits is read while
// it runs, and not left waiting for room (its run would never end); no
// descriptor of ours but 0 to 2 reaches pkexec, close-on-exec or not.
TEST(AdminEnd, OutputIsReadWhileItRunsAndNoDescriptorOfOursIsPassedOn) {
    // Without O_CLOEXEC, as a careless library would open it.
    const int opened = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int leaked = ::fcntl(opened, F_DUPFD, 20);
    ::close(opened);
    ASSERT_GE(leaked, 20);
    StandIn pkexec("ls /proc/self/fd > \"$(dirname \"$0\")/fds\"\n"
                   "i=0; while [ $i -lt 3000 ]; do printf '11 0 %0100d\\n' $i; i=$((i+1)); done\n"
                   "printf '11 0\\n12 3\\n'; exit 7");
    AdminEnd admin(pkexec.path(), kHelper);
    const AdminResult r = runToEnd(admin, kTwo, 15);
    ::close(leaked);
    EXPECT_EQ(r.status, AdminStatus::done);
    const std::vector<std::string> fds = pkexec.lines("fds");
    for (const std::string& fd : fds) {
        EXPECT_NE(fd, std::to_string(leaked));
    }
    EXPECT_LE(fds.size(), 4U); // 0, 1, 2 and the one ls reads the directory through
}

TEST(AdminEnd, AMissingHelperOrPkexecRunsNothing) {
    StandIn pkexec("exit 0");
    AdminEnd noHelper(pkexec.path(), "/nonexistent/libexec/korvelin/korvelin-kill");
    EXPECT_EQ(noHelper.readiness(), AdminEnd::Readiness::noHelper);
    EXPECT_FALSE(noHelper.available());
    EXPECT_TRUE(AdminEnd(pkexec.path(), kHelper).available());
    const std::optional<AdminResult> r = noHelper.start(kOne, 15);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->status, AdminStatus::helperMissing);
    EXPECT_EQ(korv::messages::adminStatus(*r),
              "The helper program /nonexistent/libexec/korvelin/korvelin-kill is not installed.");
    EXPECT_FALSE(pkexec.ran());

    // A directory and a file that may not be run are no pkexec either.
    korv::test::TempDir dir;
    const fs::path plain = dir.write("pkexec", "#!/bin/sh\nexit 0\n");
    fs::permissions(plain, fs::perms::owner_read | fs::perms::owner_write);
    for (const std::string& path :
         {std::string("/nonexistent/pkexec"), dir.path().string(), plain.string()}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(AdminEnd(path, kHelper).readiness(), AdminEnd::Readiness::noPkexec);
    }
}

TEST(AdminEnd, StoppingTheWaitEndsAPkexecThatNeverAnswers) {
    StandIn pkexec("exec sleep 1000");
    AdminEnd admin(pkexec.path(), kHelper);
    ASSERT_FALSE(admin.start(kOne, 15).has_value());
    for (int i = 0; i < 2000 && pkexec.lines("pid").empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(pkexec.lines("pid").size(), 1u);
    const std::string pid = pkexec.lines("pid").front();
    EXPECT_FALSE(readable(admin.readyFd(), 50));
    EXPECT_EQ(admin.cancel().status, AdminStatus::cancelled);
    // Ended and reaped: nothing of it is left.
    EXPECT_FALSE(fs::exists("/proc/" + pid));
    EXPECT_EQ(admin.readyFd(), -1);
}

} // namespace
