// The process source of a build without /proc: a small canned snapshot that
// never changes, so that the program and its tests run where no process
// service is known. Nothing is ever signalled. Like every source it answers
// nothing of its snapshot before the first fill.
#pragma once

#include "os/ProcessSource.hpp"

namespace korv::os {

class NoneProcessSource : public ProcessSource {
public:
    FillResult fillStatusBuffer(std::span<std::byte> buffer) override;
    std::string_view fullModuleName(std::uint32_t handle) override;
    bool priority(std::uint32_t pid, std::uint16_t& prty) override;
    using ProcessSource::kill;
    // killFailed for every process of the snapshot, killInvalidId for others.
    KillResult kill(const ProcessKey& process, EndSignal signal) override;
    // As kill: there is nothing to act on.
    KillResult act(const ProcessKey& process, ProcessAction action) override;
    std::vector<TreeMember> treeOf(std::uint32_t pid) const override;
    // Every member counted as failed.
    TreeEndResult endTree(std::span<const TreeMember> members, EndSignal signal) override;

private:
    bool taken_ = false; // a fill has run, so the canned snapshot is the last one
};

} // namespace korv::os
