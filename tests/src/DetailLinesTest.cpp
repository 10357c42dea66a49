/*
 * Checks the text that describes one process, both the full list of detail lines and the one-line
 * description. The tests fill a fake source with processes and modules, build a table on it and
 * call Refresh, which must come after the filling for the table to show it. The line functions
 * then take an index into that table, not a process ID. The table puts children below their
 * parent, so an index can differ from the order of adding. Several checks pick a line by its fixed
 * place, such as 4 for the parent, and break if a line is inserted before it.
 */
#include "ProcessDetails.hpp"
#include "ProcessInfo.hpp"

#include "os/fake/FakeProcessSource.hpp"

#include <gtest/gtest.h>

using korv::os::FakeProcessSource;
using Lines = std::vector<std::string>;

namespace {

// Pins the complete layout, including the blank lines between the sections and the one at the end.
// The parent's line has three blanks after the colon because it takes the name as the table holds
// it: one blank belongs to the label, two are the indent of /bin/sh at depth 1.
TEST(DetailLines, WorkedExample) {
    FakeProcessSource src;
    src.addProcess(1, 0, "/sbin/init");
    src.addProcess(17, 1, "/bin/sh");
    // Each thread is its number, its system ID and its priority, in the order the thread lines
    // print them.
    FakeProcessSource::Process edit{
        70023, 17, "/usr/bin/edit", std::uint16_t{120}, {{1, 70023, 120}, {2, 70024, 139}}, 0};
    src.addProcess(edit);
    // Modules are registered under the program's path, not under a process ID, and are listed in
    // the order given here.
    src.addModule("/usr/bin/edit", {"/lib/x86_64-linux-gnu/libc.so.6", "/lib/libm.so.6"});
    PI_Object table(src);
    table.Refresh();
    // The table indents a name by two blanks per level: 70023 is below 17, which is below 1, so it
    // has four. The detail lines show the process's own name with two blanks whatever its depth.
    ASSERT_STREQ(table.ProcName(2), "    /usr/bin/edit");
    EXPECT_EQ(ProcDetailLines(table, 2), (Lines{
                                             "Process Name :",
                                             "  /usr/bin/edit",
                                             "Process ID : 70023",
                                             "Process Priority : 120",
                                             "Parent Process :   /bin/sh, ID : 17",
                                             "",
                                             "Threads :",
                                             "  Number : 2",
                                             "  ThreadId : 1, ThreadSysId : 70023, Prty 120",
                                             "  ThreadId : 2, ThreadSysId : 70024, Prty 139",
                                             "",
                                             "Modules :",
                                             "  /lib/x86_64-linux-gnu/libc.so.6",
                                             "  /lib/libm.so.6",
                                             "",
                                         }));
}

// The depth is given as a number and the name comes without the table's indent; a blank inside the
// name, as in "my edit", must survive the removal. A process whose parent is not in the table
// counts as depth 0.
TEST(DetailLines, LineDescriptionSaysDepthIdAndProgram) {
    FakeProcessSource src;
    src.addProcess(1, 0, "/sbin/init");
    src.addProcess(17, 1, "/bin/sh");
    src.addProcess(70023, 17, "/usr/bin/my edit");
    src.addProcess(9, 77, "/orphan");
    PI_Object table(src);
    table.Refresh();
    ASSERT_EQ(table.GetNumber(), 4);
    EXPECT_EQ(ProcLineDescription(table, 0), "Depth 0, process ID 1, /sbin/init");
    EXPECT_EQ(ProcLineDescription(table, 1), "Depth 1, process ID 17, /bin/sh");
    EXPECT_EQ(ProcLineDescription(table, 2), "Depth 2, process ID 70023, /usr/bin/my edit");
    EXPECT_EQ(ProcLineDescription(table, 3), "Depth 0, process ID 9, /orphan");
}

TEST(DetailLines, ParentLine) {
    FakeProcessSource src;
    // The numbers noted beside these calls are the order of adding. The table places /orphan last,
    // so it is added second but has index 4 in the cases below.
    src.addProcess(5, 0, "/top");        // 0: parent id 0
    src.addProcess(6, 77, "/orphan");    // 1: parent not in the table
    src.addProcess(8, 0, "/dup-first");  // 2
    src.addProcess(9, 8, "/child");      // 3: child of the first 8
    src.addProcess(10, 5, "/under-top"); // 4
    PI_Object table(src);
    table.Refresh();
    // Table order: /top, "  /under-top", /dup-first, "  /child", /orphan.
    ASSERT_EQ(table.GetNumber(), 5);
    const struct {
        int index;
        std::string line;
    } cases[] = {
        {0, "Parent Process : INIT"},
        // A parent we cannot see is named by its id, never passed off as INIT.
        {4, "Parent Process : hidden, ID : 77"},
        {1, "Parent Process : /top, ID : 5"},
        {3, "Parent Process : /dup-first, ID : 8"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ProcDetailLines(table, c.index)[4], c.line) << table.ProcName(c.index);
    }
}

// ID 6 is held by entries 0 and 3, so a lookup of the parent of 7 by ID has two candidates.
TEST(DetailLines, DuplicateParentIdNamesTheLowerIndex) {
    FakeProcessSource src;
    src.addProcess(6, 5, "/f"); // listed twice: at the top, and under 5
    src.addProcess(5, 9, "/e");
    src.addProcess(7, 6, "/g");
    PI_Object table(src);
    table.Refresh();
    // "/f", "  /g", "/e", "  /f": the parent line of /g names entry 0.
    ASSERT_STREQ(table.ProcName(1), "  /g");
    // The blanks tell which entry was taken: entry 3 is "  /f" with its indent and would give
    // three blanks after the colon instead of one.
    EXPECT_EQ(ProcDetailLines(table, 1)[4], "Parent Process : /f, ID : 6");
}

// Empty but known values keep their lines: an empty name leaves just the two blanks, and a
// priority of 0 is printed as 0, since it is a value and not a missing one.
TEST(DetailLines, NoThreadsNoModulesAndABlankName) {
    FakeProcessSource src;
    FakeProcessSource::Process p{3, 0, "", std::uint16_t{0}, {}, 0};
    src.addProcess(p);
    PI_Object table(src);
    table.Refresh();
    EXPECT_EQ(ProcDetailLines(table, 0),
              (Lines{"Process Name :", "  ", "Process ID : 3", "Process Priority : 0",
                     "Parent Process : INIT", "", "Threads :", "  Number : 0", "",
                     "Modules :", "  No modules loaded !", ""}));
}

// What could not be read is "unknown", never 0, 1 or INIT; where the modules
// are not known the reason replaces "No modules loaded !"; a name the
// process chose says so.
TEST(DetailLines, UnknownValuesAndNamesThatAreNoProgramFile) {
    namespace sb = korv::os::sb;
    FakeProcessSource src;
    // The flags have to win over the plain fields: parent ID 0 alone would print INIT, and an
    // empty thread list alone would print 0. The note takes the place of the modules' text.
    FakeProcessSource::Process denied{
        .pid = 40,
        .parentPid = 0,
        .module = "<access denied>",
        .priority = std::nullopt,
        .threads = {},
        .startTime = 0,
        .flags = static_cast<std::uint16_t>(sb::kFlagPriorityUnknown | sb::kFlagThreadsUnknown |
                                            sb::kFlagParentUnknown |
                                            sb::nameFlags(sb::NameOrigin::unknown)),
        .note = "Its modules are not known: nothing can be read."};
    src.addProcess(denied);
    // Its parent is the process above, so it becomes entry 1, below entry 0. The priority is known
    // here, which shows that an unusual name origin does not make the other values unknown.
    FakeProcessSource::Process chosen{.pid = 41,
                                      .parentPid = 40,
                                      .module = "~ /usr/sbin/sshd",
                                      .priority = std::uint16_t{120},
                                      .threads = {{1, 41, 120}},
                                      .startTime = 0,
                                      .flags = sb::nameFlags(sb::NameOrigin::argv0),
                                      .note = "Its modules are not known: no access."};
    src.addProcess(chosen);
    // With an empty note there is no reason to show, so the usual text for no modules stays.
    src.addProcess({.pid = 42,
                    .parentPid = 0,
                    .module = "[kworker/0:1]",
                    .priority = std::uint16_t{120},
                    .threads = {{1, 42, 120}},
                    .startTime = 0,
                    .flags = sb::nameFlags(sb::NameOrigin::kernelThread),
                    .note = ""});
    PI_Object table(src);
    table.Refresh();
    ASSERT_EQ(table.GetNumber(), 3);
    EXPECT_EQ(ProcDetailLines(table, 0),
              (Lines{"Process Name : (unknown: nothing of the process can be read)",
                     "  <access denied>", "Process ID : 40", "Process Priority : unknown",
                     "Parent Process : unknown", "", "Threads :", "  Number : unknown", "",
                     "Modules :", "  Its modules are not known: nothing can be read.", ""}));
    const Lines chosenLines = ProcDetailLines(table, 1);
    EXPECT_EQ(chosenLines[0],
              "Process Name : (its first argument, which the process chose; not its program file)");
    EXPECT_EQ(chosenLines[3], "Process Priority : 120");
    // Counted from the end, the last line is the closing blank one and the one before it is the
    // last of the modules section, however many thread lines come earlier.
    EXPECT_EQ(chosenLines.end()[-2], "  Its modules are not known: no access.");
    const Lines kernelLines = ProcDetailLines(table, 2);
    EXPECT_EQ(kernelLines[0], "Process Name : (a kernel thread, by its flags)");
    EXPECT_EQ(kernelLines.end()[-2], "  No modules loaded !");
}

// Both lines are longer than 255 characters, so a fixed buffer of 256 would cut them. The parent's
// line has 17 + 251 + 8 = 276, the module's 2 + 255 = 257.
TEST(DetailLines, LongLinesAreShownWhole) {
    const std::string parent = "/" + std::string(250, 'p');
    const std::string module = "/" + std::string(254, 'm');
    FakeProcessSource src;
    src.addProcess(1, 0, parent);
    src.addProcess(2, 1, "/c");
    src.addModule("/c", {module});
    PI_Object table(src);
    table.Refresh();
    const Lines lines = ProcDetailLines(table, 1);
    EXPECT_EQ(lines[4], "Parent Process : " + parent + ", ID : 1");
    // Index 11 counts on one thread line at 8, which the short form of addProcess supplies; a
    // process without threads would have its first module at 10.
    EXPECT_EQ(lines[11], "  " + module);
}

} // namespace
