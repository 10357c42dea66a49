// The lines of a process line's tip.
#include "ProcessInfo.hpp"
#include "ProcessTip.hpp"

#include "os/fake/FakeProcessSource.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

using korv::os::FactsRead;
using korv::os::FakeProcessSource;
using korv::os::ProcessFacts;
using Lines = std::vector<std::string>;

namespace {

// Local time is UTC for these tests, so that the dates are known.
class Utc : public ::testing::Test {
protected:
    // Runs before each test of the fixture. The old TZ is put aside before setenv replaces it, and
    // tzset makes the C library take up the new zone; without it the expected "09:30:05" would
    // depend on the machine.
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        // Copied into a string because the pointer from getenv may no longer be valid once setenv
        // changes the variable.
        saved_ = tz != nullptr ? std::optional<std::string>(tz) : std::nullopt;
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }
    // Puts the zone back for whatever test runs next in this process. A TZ that was absent is
    // removed again, since an empty TZ is not the same as none.
    void TearDown() override {
        if (saved_) {
            ::setenv("TZ", saved_->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }

private:
    // Empty when TZ was not set at all; a TZ set to "" is kept as an empty string.
    std::optional<std::string> saved_;
};

// Complete facts for one process. Each test changes its own copy, so a difference in the tip comes
// from the field that test touched.
ProcessFacts editor() {
    ProcessFacts f;
    f.uid = 1000;
    f.user = "alice";
    f.state = 'S';
    f.startedAt = 1798536605; // 2026-12-29 09:30:05 UTC
    f.name = "/usr/bin/vim";
    // The doubled backslash puts the four characters \012 in the text, not a line break, so the
    // command line stays one line of the tip.
    f.commandLine = "/usr/bin/vim -u NONE notes\\012.txt";
    return f;
}

using TipLines = Utc;

TEST_F(TipLines, ALiveProcess) {
    EXPECT_EQ(ProcTipLines(4242, FactsRead::ok, editor()),
              (Lines{"Process ID : 4242", "Owner : alice (1000)", "State : sleeping",
                     "Started : 2026-12-29 09:30:05",
                     "Command line : /usr/bin/vim -u NONE notes\\012.txt"}));
}

TEST_F(TipLines, WhatIsNotKnownIsSaid) {
    ProcessFacts f = editor();
    // The uid stays 1000, so the owner line falls back to the number.
    f.user.clear(); // a user id that the user database does not know
    f.startedAt.reset();
    f.commandLine.clear(); // a kernel thread or a zombie
    f.state = 'Z';
    const Lines lines = ProcTipLines(4242, FactsRead::ok, f);
    // Stops the test here on a wrong count, before the lines are indexed.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[1], "Owner : user 1000");
    EXPECT_EQ(lines[2], "State : zombie (ended, not yet collected by its parent)");
    EXPECT_EQ(lines[3], "Started : unknown");
    EXPECT_EQ(lines[4], "Command line : none");
    // With the name already cleared, dropping the number too leaves nothing to show for the owner.
    f.uid.reset();
    EXPECT_EQ(ProcTipLines(4242, FactsRead::ok, f)[1], "Owner : unknown");
}

TEST_F(TipLines, ACutCommandLineEndsInDots) {
    ProcessFacts f = editor();
    // The flag alone brings the " ..." at the end; the command line itself is the same as in the
    // first test.
    f.commandLineCut = true;
    EXPECT_EQ(ProcTipLines(4242, FactsRead::ok, f).back(),
              "Command line : /usr/bin/vim -u NONE notes\\012.txt ...");
}

TEST_F(TipLines, EndedAndRefused) {
    // Full facts are passed in both calls, yet none of them show: the read result decides, and
    // only a refusal still gives the id.
    EXPECT_EQ(ProcTipLines(4242, FactsRead::ended, editor()), (Lines{"This process has ended."}));
    EXPECT_EQ(ProcTipLines(4242, FactsRead::refused, editor()),
              (Lines{"Process ID : 4242", "The details of this process may not be read."}));
}

TEST(TipStates, EachStateLetterInWords) {
    const struct {
        char letter;
        const char* words;
    } cases[] = {{'R', "running"},
                 {'S', "sleeping"},
                 {'D', "waiting for input or output"},
                 {'T', "paused"},
                 {'t', "stopped by a debugger"},
                 {'I', "idle"},
                 {'X', "dead"},
                 {'?', "unknown"},
                 {'\0', "unknown"}};
    for (const auto& c : cases) {
        EXPECT_STREQ(ProcStateText(c.letter), c.words) << c.letter;
    }
}

// The tip asks the source for the process of the line, by its id and the
// start time of the snapshot.
TEST(TipText, AsksForTheProcessOfTheLineWithItsStartTime) {
    FakeProcessSource src;
    src.addProcess({.pid = 7, .parentPid = 0, .module = "/bin/a", .startTime = 500});
    src.addProcess({.pid = 9, .parentPid = 7, .module = "/bin/b", .startTime = 900});
    src.setFacts(9, 900, editor());
    // One off the 500 of the listed process 7, so these facts must not be taken for it.
    src.setFacts(7, 499, editor()); // a process 7 that started at another time
    PI_Object table(src);
    table.Refresh();
    ASSERT_EQ(table.GetNumber(), 2);
    // The second argument is the row in the table, not a process id: row 1 is process 9, row 0 is
    // process 7.
    const std::string tip = ProcTipText(table, 1);
    EXPECT_EQ(tip.substr(0, tip.find('\n')), "Process ID : 9");
    EXPECT_NE(tip.find("Owner : alice (1000)"), std::string::npos);
    EXPECT_EQ(ProcTipText(table, 0), "This process has ended.");
}

// Who the process is comes after what the tip always says, read with the
// rest when the tip opens.
TEST(TipText, ServiceContainerAndNamespaceIdFollowTheCommandLine) {
    FakeProcessSource src;
    src.addProcess({.pid = 3100, .parentPid = 0, .module = "/usr/sbin/nginx", .startTime = 70});
    ProcessFacts f = editor();
    f.origin.service = korv::os::ServiceUnit{"docker-0123.scope", std::nullopt};
    // The id has 64 digits; the tip shows the first 12, "0123456789ab".
    f.origin.container = korv::os::ContainerRef{
        "docker", "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef", false};
    f.origin.namespaceId = 1;
    src.setFacts(3100, 70, f);
    PI_Object table(src);
    table.Refresh();
    ASSERT_EQ(table.GetNumber(), 1);
    // Refresh must not read facts for every process; the single call counted below comes from
    // opening the tip.
    EXPECT_EQ(src.factsCalls, 0); // not on refresh
    const std::string tip = ProcTipText(table, 0);
    EXPECT_EQ(src.factsCalls, 1);
    const std::string tail = "Command line : /usr/bin/vim -u NONE notes\\012.txt\n"
                             "Service : docker-0123.scope\n"
                             "Container : docker 0123456789ab\n"
                             "ID in its namespace : 1\n"
                             // and what it costs, from the snapshot
                             "CPU time : 0.00 s\n"
                             "CPU share : unknown: it is measured between two refreshes\n"
                             "Resident memory : 0 B\n"
                             "Private memory : 0 B";
    // Guards the subtraction below: with a shorter tip the unsigned difference would wrap round
    // and substr would throw.
    ASSERT_GE(tip.size(), tail.size());
    EXPECT_EQ(tip.substr(tip.size() - tail.size()), tail);
}

} // namespace
