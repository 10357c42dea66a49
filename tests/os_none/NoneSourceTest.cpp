// The none backend: the process table fills from its canned snapshot through
// the default source, and nothing is ever ended.
#include "ProcessInfo.hpp"
#include "os/none/NoneProcessSource.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using korv::os::NoneProcessSource;

TEST(NoneBackend, IsTheDefaultSourceOfABuildThatChoosesIt) {
    EXPECT_NE(dynamic_cast<NoneProcessSource*>(&korv::os::defaultProcessSource()), nullptr);
    // It reads no process file system, wherever one is mounted: the
    // snapshot's --proc is not available.
    EXPECT_EQ(korv::os::processSourceAt("/proc"), nullptr);
}

TEST(NoneBackend, TheTableListsTheCannedTree) {
    PI_Object table; // the default source
    table.Refresh();
    ASSERT_TRUE(table.LastError().empty()) << table.LastError();
    std::vector<std::string> lines;
    for (int i = 0; i < table.GetNumber(); ++i) {
        lines.push_back(std::string(table.ProcIndent(i), ' ') + std::string(table.ProcPath(i)));
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"/sbin/init", "  /usr/bin/korvelin",
                                               "    /usr/bin/korvelin"}));
    // A second snapshot is the same one.
    table.Refresh();
    EXPECT_EQ(table.GetNumber(), 3);
}

// A source after one fill of a buffer large enough.
void fillOnce(NoneProcessSource& source) {
    std::vector<std::byte> buffer(4096);
    ASSERT_EQ(source.fillStatusBuffer(buffer), korv::os::FillResult::ok);
}

TEST(NoneBackend, AnswersNothingBeforeTheFirstFill) {
    NoneProcessSource source;
    EXPECT_EQ(source.fullModuleName(2), "");
    std::uint16_t prio = 7;
    EXPECT_FALSE(source.priority(2, prio));
    EXPECT_EQ(prio, 7);
    EXPECT_TRUE(source.treeOf(1).empty());
    EXPECT_EQ(source.kill({2, 0}), korv::os::killInvalidId);
}

TEST(NoneBackend, AnswersModulesPrioritiesAndTreesOfItsSnapshotOnly) {
    NoneProcessSource source;
    fillOnce(source);
    EXPECT_EQ(source.fullModuleName(2), "/usr/bin/korvelin");
    EXPECT_EQ(source.fullModuleName(3), "/usr/lib/libc.so.6");
    EXPECT_EQ(source.fullModuleName(0), "");
    EXPECT_EQ(source.fullModuleName(4), "");

    std::uint16_t prio = 0;
    EXPECT_TRUE(source.priority(2, prio));
    EXPECT_EQ(prio, 120);
    EXPECT_FALSE(source.priority(99, prio));

    const std::vector<korv::os::TreeMember> tree = source.treeOf(2);
    ASSERT_EQ(tree.size(), 2u);
    EXPECT_EQ(tree[0].key.pid, 2u);
    EXPECT_EQ(tree[1].key.pid, 3u);
    EXPECT_EQ(tree[1].name, "/usr/bin/korvelin");
    EXPECT_TRUE(source.treeOf(99).empty());
}

TEST(NoneBackend, NeverEndsAProcess) {
    NoneProcessSource source;
    fillOnce(source);
    EXPECT_EQ(source.kill({2, 0}), korv::os::killFailed);
    EXPECT_EQ(source.kill({99, 0}, korv::os::EndSignal::atOnce), korv::os::killInvalidId);
    EXPECT_EQ(source.kill({0, 0}), korv::os::killInvalidId);
    const std::vector<korv::os::TreeMember> tree = source.treeOf(1);
    const korv::os::TreeEndResult r = source.endTree(tree, korv::os::EndSignal::request);
    EXPECT_TRUE(r.ended.empty());
    EXPECT_EQ(r.failed, 3u);
}

TEST(NoneBackend, ASmallBufferIsAskedToGrow) {
    NoneProcessSource source;
    std::vector<std::byte> small(40);
    EXPECT_EQ(source.fillStatusBuffer(small), korv::os::FillResult::bufferTooSmall);
    // The snapshot that did not fit is the last one.
    EXPECT_EQ(source.fullModuleName(1), "/sbin/init");
    std::vector<std::byte> enough(4096);
    EXPECT_EQ(source.fillStatusBuffer(enough), korv::os::FillResult::ok);
}

} // namespace
