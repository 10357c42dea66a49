// The look at program files, their roots and their libraries: the work that
// asks the file systems the programs lie on, and so may wait for ever where
// one stops answering. It runs in the helper korvelin-probe (ProbeServer.hpp),
// which the scan can leave behind, never in the program itself.
#pragma once

#include "os/FileKey.hpp"
#include "os/FileTree.hpp"
#include "os/elf/LibraryResolver.hpp"
#include "os/linux/MountCheck.hpp"
#include "os/linux/ProbeWire.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace korv::os::linux_proc {

struct ProcessRoot;

class ProbeWork {
public:
    ProbeWork(std::string procRoot, elf::ResolverConfig config);

    // Reads the mount tables again and lists search directories afresh.
    void beginSnapshot();
    // Which program file (by identity) and root process `pid` runs, as
    // started at `startTime`.
    probe::Answer identify(std::uint32_t pid, std::uint64_t startTime);
    // The libraries its program file names, resolved in its root.
    probe::Answer libraries(std::uint32_t pid, std::uint64_t startTime);
    // A number that changes when our own loader cache or configuration does.
    std::uint64_t loaderStamp() const { return resolver_.configurationStamp(ourTree_); }

private:
    // Its /proc directory, when it is still the process asked about; else
    // `answer` says it ended.
    Fd openProcess(std::uint32_t pid, std::uint64_t startTime, probe::Answer& answer);
    // What both questions need: the process's /proc directory, its program
    // file's stat and, after the mount check of its root, the root its loader
    // used.
    struct Looked;
    // False, with `answer` saying why, where the process ended or its program
    // file or root may not be looked at.
    bool look(std::uint32_t pid, std::uint64_t startTime, Looked& process, probe::Answer& answer);
    const FileTree* treeOf(int pidFd, const ProcessRoot& root, ModulesUnknown& why);
    bool treeMayRead(const FileTree& tree, const std::string& path);

    std::string root_;
    MountCheck mounts_;
    elf::LibraryResolver resolver_;
    // The roots of other processes (chroots, containers) opened in this
    // snapshot, each once, and the mounts inside each for the check of its names.
    std::unordered_map<DirKey, FileTree, DirKeyHash> trees_;
    std::unordered_map<DirKey, MountCheck::Table, DirKeyHash> treeMounts_;
    const FileTree ourTree_{};
    DirKey ourRoot_{}; // stat of "/" at the start of the snapshot
};

} // namespace korv::os::linux_proc
