// Find and type-ahead over a process table built from a fake source.
#include "ProcessFind.hpp"
#include "ProcessInfo.hpp"

#include "os/fake/FakeProcessSource.hpp"

#include <gtest/gtest.h>

using korv::os::FakeProcessSource;

namespace {

// Table order: 0 /sbin/init, 1 "  /usr/bin/bash", 2 "    /usr/bin/Vim",
// 3 "  [kworker/0:1]", 4 "  ~ sh <defunct>", 5 "  /opt/x/bash-helper", 6 "  /usr/sbin/sshd"
class FindTable : public ::testing::Test {
protected:
    void SetUp() override {
        src.addProcess(1, 0, "/sbin/init");
        src.addProcess(120, 1, "/usr/bin/bash");
        src.addProcess(4242, 120, "/usr/bin/Vim");
        src.addProcess(12, 1, "[kworker/0:1]");
        src.addProcess(77, 1, "~ sh <defunct>");
        src.addProcess(1200, 1, "/opt/x/bash-helper");
        src.addProcess(300, 1, "/usr/sbin/sshd");
        table.Refresh();
        ASSERT_EQ(table.GetNumber(), 7);
        ASSERT_STREQ(table.ProcName(2), "    /usr/bin/Vim");
    }
    FakeProcessSource src;
    PI_Object table{src};
};

TEST_F(FindTable, SearchStartsAfterTheSelectionAndWrapsRound) {
    const struct {
        int after;
        const char* text;
        int found;
    } cases[] = {
        {-1, "bash", 1},      // from the top
        {1, "bash", 5},       // the next one after the selected line
        {5, "bash", 1},       // round to the top again
        {1, "BASH", 5},       // case does not matter
        {-1, "usr/bin/v", 2}, // any part of the path, not the indentation
        {-1, "  /usr", -1},   // the indentation is not part of the path
        {-1, "4242", 2},      // a decimal number is also a process id
        {2, "12", 3},         // id 12 before the path of id 1200 that holds "12"
        {3, "12", 3},         // no path holds "12" and 1200 is not 12: round to id 12
        {-1, "kworker/0", 3}, // kernel threads by their bracketed name
        {-1, "defunct", 4},   //
        {-1, "nothing", -1},  // no match
        {6, "sshd", 6},       // the selected line itself, found last
        {-1, "", 0},          // an empty text is in every path
        {-1, "\x01", -1},     // control characters are searched as typed
        {-1, "\xff\xfe", -1}, // and invalid UTF-8 too
        {-1, "0120", -1},     // not the number 120: a leading zero is text
        {-1, "+120", -1},     // and so is a sign
        {-1, "99999999999", -1},
        {42, "init", 0}, // a selection past the end starts at the top
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("after ") + std::to_string(c.after) + " text [" + c.text + "]");
        EXPECT_EQ(FindFrom(table, c.after, c.text), c.found);
    }
}

TEST_F(FindTable, TypeAheadMatchesTheStartOfTheFileName) {
    const struct {
        int from;
        const char* prefix;
        int found;
    } cases[] = {
        {0, "b", 1},        // bash, without typing the indentation
        {2, "b", 5},        // bash-helper, going on from line 2
        {6, "b", 1},        // round to the top
        {0, "BA", 1},       // case does not matter
        {0, "bash-", 5},    //
        {0, "vim", 2},      //
        {0, "usr", -1},     // the directories are not part of the file name
        {0, "kworker/", 3}, // a kernel thread's name inside its brackets
        {0, "sh", 4},       // a zombie's chosen name without mark and suffix
        {0, "ss", 6},       //
        {0, "~", -1},       // the mark is not part of the name
        {0, "x", -1},       //
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("from ") + std::to_string(c.from) + " prefix " + c.prefix);
        EXPECT_EQ(TypeAheadFrom(table, c.from, c.prefix), c.found);
    }
}

TEST(FindEmpty, AnEmptyTableHasNoMatch) {
    FakeProcessSource src;
    PI_Object table(src);
    table.Refresh();
    EXPECT_EQ(FindFrom(table, -1, ""), -1);
    EXPECT_EQ(TypeAheadFrom(table, 0, "a"), -1);
}

// Table order: 0 /sbin/init, 1 "  /usr/bin/containerd-shim", 2 "    /usr/sbin/nginx",
// 3 "  /usr/sbin/cron", 4 "  /usr/lib/systemd/systemd"; the facts of the source
// say which service and container each runs in.
TEST(FindOrigin, ServiceAndContainerNamesMatchATextThatIsNoNumber) {
    using korv::os::ContainerRef;
    using korv::os::ProcessFacts;
    using korv::os::ServiceUnit;
    const std::string id = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
    FakeProcessSource src;
    src.addProcess({.pid = 1, .parentPid = 0, .module = "/sbin/init", .startTime = 10});
    src.addProcess(
        {.pid = 500, .parentPid = 1, .module = "/usr/bin/containerd-shim", .startTime = 50});
    src.addProcess({.pid = 501, .parentPid = 500, .module = "/usr/sbin/nginx", .startTime = 51});
    src.addProcess({.pid = 600, .parentPid = 1, .module = "/usr/sbin/cron", .startTime = 60});
    src.addProcess(
        {.pid = 700, .parentPid = 1, .module = "/usr/lib/systemd/systemd", .startTime = 70});
    ProcessFacts f;
    f.origin.service = ServiceUnit{"docker-" + id + ".scope", std::nullopt};
    f.origin.container = ContainerRef{"docker", id, false};
    src.setFacts(501, 51, f);
    f.origin.container = ContainerRef{"machine", "Web\nBox", true}; // a later process 500
    src.setFacts(500, 49, f);
    f = {};
    f.origin.service = ServiceUnit{"cron.service", std::nullopt};
    src.setFacts(600, 60, f);
    f.origin.service = ServiceUnit{"user@1000.service", std::nullopt};
    f.origin.container = ContainerRef{"lxc", "a\nb", true};
    src.setFacts(700, 70, f);
    PI_Object table(src);
    table.Refresh();
    ASSERT_EQ(table.GetNumber(), 5);
    ASSERT_STREQ(table.ProcName(2), "    /usr/sbin/nginx");
    EXPECT_EQ(src.factsCalls, 0); // never on refresh

    const struct {
        int after;
        std::string text;
        int found;
    } cases[] = {
        {-1, "DOCKER", 2},              // the container, without case
        {2, "docker", 2},               // and no other process is in it
        {-1, "docker 0123456789ab", 2}, // the container as the tip shows it
        {-1, id, 2},                    // its full id
        {-1, "cron.service", 3},        // the service
        {-1, "web", -1},                // facts of another process with the same id
        {-1, "a\\012b", 4},             // a name escaped as the tip shows it
        {-1, "a\nb", -1},               // not its raw bytes
        {-1, "shim", 1},                // the path still matches
        {-1, "1000", -1},               // a number is an id, not part of a unit's name
        {-1, "1000.", 4},               // a text that holds one is a name
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("after " + std::to_string(c.after) + " text [" + c.text + "]");
        EXPECT_EQ(FindFrom(table, c.after, c.text), c.found);
    }

    // A number is looked up among the ids and paths alone: no facts are read.
    src.factsCalls = 0;
    EXPECT_EQ(FindFrom(table, -1, "600"), 3);
    EXPECT_EQ(FindFrom(table, -1, "4711"), -1);
    EXPECT_EQ(src.factsCalls, 0);
}

TEST(TypeAheadTiming, APauseOfMoreThanOneSecondStartsANewPrefix) {
    TypeAhead t;
    EXPECT_EQ(t.type("b", 10'000), "b");
    EXPECT_EQ(t.type("a", 10'999), "ba");
    EXPECT_EQ(t.type("s", 11'999), "bas"); // exactly one second after the last key
    EXPECT_EQ(t.type("v", 13'000), "v");   // more than one second
    EXPECT_EQ(t.type("i", 12'000), "i");   // a clock that went back starts anew
    t.reset();
    EXPECT_EQ(t.type("m", 12'001), "m");
}

} // namespace
