// Ending a tree of processes of a /proc tree so that no member escapes and no
// stranger is hit: the sequence behind LinuxProcessSource::endTree.
#pragma once

#include "os/ProcessSource.hpp"
#include "os/linux/SignalCalls.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace korv::os::linux_proc {

// What tells which processes started since the snapshot and now run outside
// the tree (TreeEndResult::outside).
struct OutsideLook {
    // The latest start time of the snapshot the members come from: a process
    // that started later was not in it. kNeverStarted: no look.
    std::uint64_t since = ProcessKey::kNeverStarted;
    // The ancestors of the root in that snapshot, by id and start time: where
    // the children of a member's descendant go when it ends, unless a member
    // takes them (a subreaper), which makes them late children.
    std::vector<ProcessKey> adopters;
};

// Ends `members` as ProcessSource::endTree describes, reading processes from
// the /proc directory `procRoot` and signalling through `signals`. `selfPid`
// is this program's id as `procRoot` shows it (0 when it is not there).
TreeEndResult endTree(const std::string& procRoot, std::span<const TreeMember> members,
                      EndSignal signal, SignalCalls& signals, std::uint32_t selfPid,
                      const OutsideLook& look = {});

// This program's id as the /proc directory `procRoot` shows it: the target of
// its "self" link; 0 when there is none.
std::uint32_t selfPidIn(const std::string& procRoot);

} // namespace korv::os::linux_proc
