// The tree of a process in a snapshot, as the source answers it for End tree.
#include "ProcessDetails.hpp"
#include "ProcessInfo.hpp"
#include "os/fake/FakeProcessSource.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using korv::os::FakeProcessSource;

struct P {
    std::uint32_t pid;
    std::uint32_t parent;
};

struct WalkCase {
    const char* name;
    std::vector<P> snapshot; // in snapshot order
    std::uint32_t root;
    std::vector<std::uint32_t> expected; // ids in the order treeOf answers them
    // A sound snapshot: the list shows the same ids below the root's line.
    bool asListed = true;
};

class TreeWalk : public ::testing::TestWithParam<WalkCase> {};

TEST_P(TreeWalk, RootFirstParentsBeforeChildrenEachOnce) {
    const WalkCase& c = GetParam();
    FakeProcessSource src;
    for (const P& p : c.snapshot) {
        FakeProcessSource::Process proc;
        proc.pid = p.pid;
        proc.parentPid = p.parent;
        proc.module = "/bin/p" + std::to_string(p.pid);
        proc.startTime = 1000 + p.pid;
        src.addProcess(proc);
    }
    std::vector<std::uint32_t> got;
    for (const korv::os::TreeMember& m : src.treeOf(c.root)) {
        got.push_back(m.key.pid);
        EXPECT_EQ(m.key.startTime, 1000 + m.key.pid);
        EXPECT_EQ(m.name, "/bin/p" + std::to_string(m.key.pid));
    }
    EXPECT_EQ(got, c.expected);

    // End tree ends what the user sees below the chosen line, no more and no
    // less, wherever the snapshot is sound.
    PI_Object table(src);
    table.Refresh();
    std::vector<std::uint32_t> shown;
    for (int i = 0; i < table.GetNumber(); ++i) {
        if (table.ProcId(i) != c.root) {
            continue;
        }
        shown.push_back(c.root);
        for (int k = i + 1; k < table.GetNumber() && table.ProcIndent(k) > table.ProcIndent(i);
             ++k) {
            shown.push_back(table.ProcId(k));
        }
        break;
    }
    if (c.asListed) {
        EXPECT_EQ(shown, c.expected);
    } else {
        EXPECT_NE(shown, c.expected);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TreeWalk,
    ::testing::Values(
        // 1 -> 2 -> 4 -> 6, 1 -> 3 -> 5; 7 is a sibling tree under 9.
        WalkCase{"ThreeLevelsDepthFirstInSnapshotOrder",
                 {{9, 0}, {1, 9}, {2, 1}, {3, 1}, {4, 2}, {5, 3}, {6, 4}, {7, 9}},
                 1,
                 {1, 2, 4, 6, 3, 5}},
        // A child that lies before its parent in the snapshot still belongs.
        WalkCase{"ChildBeforeItsParent", {{5, 4}, {4, 1}, {1, 0}}, 1, {1, 4, 5}},
        WalkCase{"LeafIsItsOwnTree", {{1, 0}, {2, 1}, {3, 1}}, 3, {3}},
        WalkCase{"UnknownRootIsNoTree", {{1, 0}, {2, 1}}, 42, {}},
        // 0 means "no parent": the top-level processes are not its tree.
        WalkCase{"IdZeroIsNobody", {{1, 0}, {2, 0}}, 0, {}},
        // A snapshot that lists an id twice: each process once, first entry.
        WalkCase{"IdListedTwiceCountsOnce", {{1, 0}, {2, 1}, {2, 1}, {3, 2}}, 1, {1, 2, 3}, false},
        // Parent links that form a loop (a damaged snapshot) end the walk.
        WalkCase{"ParentLoopEnds", {{1, 2}, {2, 1}, {3, 2}}, 1, {1, 2, 3}, false},
        // A record with id 0 under a member is listed but not descended into,
        // or every top-level process would join the tree.
        WalkCase{"RecordWithIdZeroIsALeaf", {{1, 0}, {0, 1}, {7, 0}}, 1, {1, 0}}),
    [](const auto& row) { return std::string(row.param.name); });

} // namespace

namespace {

// The names the End tree box shows for the lines of the list.
TEST(ProgramFileName, IsThePartAfterTheLastSlashKeepingWhatMarksTheName) {
    const struct {
        const char* line;
        const char* shown;
    } rows[] = {
        {"    /usr/lib/gcc/cc1", "cc1"},
        {"/opt/app/bin (deleted)", "bin (deleted)"},
        {"  [kworker/0:1]", "[kworker/0:1]"}, // a kernel thread's name is whole
        {"~ /usr/sbin/sshd", "~ sshd"},       // chosen by the process: stays marked
        {"~ worker <defunct>", "~ worker <defunct>"},
        {"<access denied>", "<access denied>"},
        {"/trailing/", ""},
        {"", ""},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(ProgramFileName(r.line), r.shown) << r.line;
    }
}

} // namespace
