// korvelin-snapshot over the live system with 20,000 extra idle processes, and
// with a chain of 10,000 nested ones (fewer with KORV_STRESS_PROCESSES): every
// process is listed, under its real parent, and the chain in chain order with
// two more blanks per level.
#include "StressSupport.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

std::string helperPath() {
    // /proc/PID/exe names the file with every symbolic link resolved.
    char real[PATH_MAX];
    return realpath(KORV_STRESS_HELPER, real) != nullptr ? real : KORV_STRESS_HELPER;
}

std::size_t blanks(const std::string& line) {
    const std::size_t n = line.find_first_not_of(' ');
    return n == std::string::npos ? line.size() : n;
}

// The list line of a process at indentation `width`: all of it, however deep.
std::string listLine(std::size_t width, const std::string& path) {
    return std::string(width, ' ') + path;
}

// The index of the helper's line in the list: the line naming the helper
// that is followed by the longest run of lines that `expected(k)` describes.
std::size_t findHelperLine(const std::vector<std::string>& lines, const std::string& path,
                           std::size_t want, auto expected, std::size_t& run) {
    std::size_t best = lines.size();
    run = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].size() <= path.size() || blanks(lines[i]) + path.size() != lines[i].size() ||
            lines[i].compare(blanks(lines[i]), std::string::npos, path) != 0) {
            continue;
        }
        std::size_t k = 0;
        while (k < want && i + 1 + k < lines.size() &&
               lines[i + 1 + k] == expected(blanks(lines[i]), k + 1)) {
            ++k;
        }
        if (best == lines.size() || k > run) {
            best = i;
            run = k;
        }
        // A line inside this run starts no longer run: skip past it, so that a
        // chain, whose every line names the helper, is read once.
        i += k;
    }
    return best;
}

class Scale : public ::testing::Test {
protected:
    // Starts the helper's `mode` group of as many processes as `member`
    // counts; skips when the machine has no room for them.
    void start(const char* mode, long stress::StressCounts::*member) {
        stress::processesToStart(member, n_);
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        group_ = std::make_unique<stress::HelperGroup>(KORV_STRESS_HELPER, mode, n_);
        ASSERT_EQ(group_->error(), "");
        ASSERT_EQ(group_->pids().size(), static_cast<std::size_t>(n_));
    }
    void TearDown() override { group_.reset(); }

    static stress::RunResult snapshot(bool details) {
        std::vector<std::string> argv{KORV_SNAPSHOT};
        if (details) {
            argv.emplace_back("--details");
        }
        return stress::run(argv);
    }

    std::unique_ptr<stress::HelperGroup> group_;
    long n_ = 0; // how many processes the group holds
};

TEST_F(Scale, ManyIdleProcessesAreAllListedUnderTheirParent) {
    start("flat", &stress::StressCounts::flat);
    if (IsSkipped() || HasFatalFailure()) {
        return;
    }
    const long count = n_;
    const std::string path = helperPath();

    const stress::RunResult details = snapshot(true);
    ASSERT_EQ(details.status, 0) << details.err;
    std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> parentsOf;
    for (const stress::DetailEntry& e : stress::parseDetails(details.out)) {
        parentsOf[e.pid].push_back(e.parent);
    }
    int missing = 0;
    int misplaced = 0;
    for (const std::uint32_t pid : group_->pids()) {
        const auto it = parentsOf.find(pid);
        if (it == parentsOf.end()) {
            ADD_FAILURE_AT(__FILE__, __LINE__) << "process " << pid << " is missing";
            if (++missing == 10) {
                break;
            }
            continue;
        }
        if (it->second.size() != 1 || it->second.front() != group_->helperPid()) {
            ADD_FAILURE_AT(__FILE__, __LINE__)
                << "process " << pid << " is listed " << it->second.size() << " times, first under "
                << it->second.front() << ", not once under " << group_->helperPid();
            if (++misplaced == 10) {
                break;
            }
        }
    }

    // In the list every child follows the helper, two blanks further in.
    const stress::RunResult list = snapshot(false);
    ASSERT_EQ(list.status, 0) << list.err;
    const std::vector<std::string> lines = stress::splitLines(list.out);
    std::size_t run = 0;
    const std::size_t at = findHelperLine(
        lines, path, count,
        [&](std::size_t width, std::size_t) { return listLine(width + 2, path); }, run);
    ASSERT_LT(at, lines.size()) << "the helper " << path << " is not in the list";
    EXPECT_EQ(run, static_cast<std::size_t>(count));
    if (at + 1 + run < lines.size()) {
        EXPECT_NE(lines[at + 1 + run], listLine(blanks(lines[at]) + 2, path));
    }
}

TEST_F(Scale, ALongChainIsListedInChainOrder) {
    start("chain", &stress::StressCounts::chain);
    if (IsSkipped() || HasFatalFailure()) {
        return;
    }
    const long depth = n_;
    const std::string path = helperPath();
    const std::vector<std::uint32_t>& chain = group_->pids();

    // The details tell each entry's id and parent: the chain comes right after
    // the helper, each level the child of the one before.
    const stress::RunResult details = snapshot(true);
    ASSERT_EQ(details.status, 0) << details.err;
    const std::vector<stress::DetailEntry> entries = stress::parseDetails(details.out);
    std::size_t top = entries.size();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].pid == chain.front()) {
            top = i;
            break;
        }
    }
    ASSERT_LT(top, entries.size())
        << "the chain's first process " << chain.front() << " is missing";
    ASSERT_GE(top, 1u);
    EXPECT_EQ(entries[top - 1].pid, group_->helperPid());
    for (std::size_t k = 0; k < chain.size(); ++k) {
        ASSERT_LT(top + k, entries.size()) << "the chain ends early at level " << k;
        const stress::DetailEntry& e = entries[top + k];
        ASSERT_EQ(e.pid, chain[k]) << "level " << k;
        ASSERT_EQ(e.parent, k == 0 ? group_->helperPid() : chain[k - 1]) << "level " << k;
    }

    // The list: two more blanks per level, each line whole to its path.
    const stress::RunResult list = snapshot(false);
    ASSERT_EQ(list.status, 0) << list.err;
    const std::vector<std::string> lines = stress::splitLines(list.out);
    std::size_t run = 0;
    const std::size_t at = findHelperLine(
        lines, path, depth,
        [&](std::size_t width, std::size_t level) { return listLine(width + 2 * level, path); },
        run);
    ASSERT_LT(at, lines.size()) << "the helper " << path << " is not in the list";
    EXPECT_EQ(run, static_cast<std::size_t>(depth))
        << "line " << at + 1 + run << " of the list is \""
        << (at + 1 + run < lines.size() ? lines[at + 1 + run] : std::string("(none)")) << '"';
    EXPECT_EQ(lines[at + depth], listLine(blanks(lines[at]) + 2 * depth, path));
}

} // namespace
