// The display-name policy as one table: which of the facts /proc gives wins,
// and what is put around it.
#include "os/linux/DisplayName.hpp"

#include <gtest/gtest.h>

using korv::os::linux_proc::DisplayName;
using korv::os::linux_proc::displayName;
using korv::os::linux_proc::NameFacts;

namespace {

using namespace std::string_view_literals;

// One row of the table: the facts handed in, then the kind and text expected back. A fact that a
// row leaves out keeps its default, so each row spells out just what its rule turns on.
struct Case {
    const char* name;
    NameFacts facts;
    DisplayName::Kind kind;
    // The whole shown text, marks included: a program file stands bare, a kernel thread's name
    // gets brackets, and a name taken from argv0 or comm gets "~ " in front.
    const char* text;
};

TEST(DisplayName, EachRuleInItsOrder) {
    // Command lines carry the sv suffix because a plain literal turned into a view would end at
    // its first NUL. With "/bin/x\0abc" cut, argv0 is already complete and is used; "/very/long"
    // cut has no NUL, so it may be half a path and comm is used.
    const Case cases[] = {
        {"program file", {.exe = "/usr/bin/vi", .comm = "vi"}, DisplayName::exe, "/usr/bin/vi"},
        {"deleted program file",
         {.exe = "/usr/bin/vi (deleted)", .comm = "vi"},
         DisplayName::exe,
         "/usr/bin/vi (deleted)"},
        // The flag wins over an exe link some kernels give kernel threads.
        {"kernel thread",
         {.kernelThread = true, .exe = "/", .comm = "kworker/0:1"},
         DisplayName::kernelThread,
         "[kworker/0:1]"},
        {"zombie", {.zombie = true, .comm = "sh"}, DisplayName::zombie, "~ sh <defunct>"},
        {"refused stat", {.accessDenied = true}, DisplayName::accessDenied, "<access denied>"},
        {"unreadable stat", {.unreadable = true}, DisplayName::unreadable, "<unreadable>"},
        {"argv0 path when exe is refused",
         {.cmdline = "/usr/sbin/sshd\0-D\0"sv, .comm = "sshd"},
         DisplayName::argv0,
         "~ /usr/sbin/sshd"},
        {"argv0 that is no path",
         {.cmdline = "sshd: user\0"sv, .comm = "sshd"},
         DisplayName::command,
         "~ sshd"},
        {"empty command line", {.cmdline = ""sv, .comm = "sleep"}, DisplayName::command, "~ sleep"},
        {"command line cut before its first NUL",
         {.cmdline = "/very/long"sv, .cmdlineCut = true, .comm = "long"},
         DisplayName::command,
         "~ long"},
        {"command line cut after its first NUL",
         {.cmdline = "/bin/x\0abc"sv, .cmdlineCut = true, .comm = "x"},
         DisplayName::argv0,
         "~ /bin/x"},
        {"command line without NUL, not cut",
         {.cmdline = "/bin/y"sv, .comm = "y"},
         DisplayName::argv0,
         "~ /bin/y"},
        {"nothing but the command name", {.comm = "a b"}, DisplayName::command, "~ a b"},
        {"empty exe target", {.exe = ""sv, .comm = "z"}, DisplayName::command, "~ z"},
    };
    for (const Case& c : cases) {
        // All rows fail on the same lines below, so the trace tells which one it was.
        SCOPED_TRACE(c.name);
        const DisplayName d = displayName(c.facts);
        // Checked apart from the text, since argv0 and command names both start with "~ ".
        EXPECT_EQ(d.kind, c.kind);
        EXPECT_EQ(d.text(), c.text);
    }
}

} // namespace
