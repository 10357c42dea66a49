// /proc/[pid]/cgroup (cgroups(7)) read for the systemd unit and the container
// of a process.
//
// Pure functions over the bytes of one file, so that they are tested on
// tables of real-world layouts and fuzzed; the source opens the files.
#pragma once

#include "os/ProcessOrigin.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

namespace korv::os::linux_proc {

// The path that tells the unit: the `name=systemd` hierarchy's line where
// there is one (cgroup v1 and hybrid systems, where systemd keeps its tree
// there), otherwise the unified hierarchy's "0::" line (cgroup v2). Lines
// are "hierarchy-ID:controller-list:cgroup-path"; a line that is not of
// that form, or whose path does not start with '/', is passed over.
std::optional<std::string_view> unitCgroupPath(std::string_view cgroupFile);

struct CgroupOwner {
    std::optional<ServiceUnit> service;
    std::optional<ContainerRef> container;
    bool operator==(const CgroupOwner&) const = default;
};

// The unit and the container that one cgroup path implies:
// - the unit is the last element that is a valid ".service" or ".scope" unit
//   name; below "user@UID.service" only that user's units count and carry
//   UID; with no such element, the last ".slice"; systemd's '_' prefix for
//   names that would clash with the kernel's is removed;
// - the container comes from the innermost element of a layout that Docker,
//   Podman, containerd, CRI-O, Kubernetes, LXC, systemd-nspawn or libvirt
//   create.
// A trailing " (deleted)" (a removed cgroup) is ignored, and so are ".."
// elements (a path seen from another cgroup namespace). Anything else yields
// nothing rather than a guess.
CgroupOwner parseCgroupPath(std::string_view path);

// parseCgroupPath of unitCgroupPath; nothing when there is no such line.
CgroupOwner parseCgroupFile(std::string_view cgroupFile);

} // namespace korv::os::linux_proc
