// /proc/[pid]/cgroup (cgroups(7)) read for the systemd unit and the container
// of a process.
//
// Pure functions over the bytes of one file, so that they are tested on
// tables of real-world layouts and fuzzed; the source opens the files.
#pragma once

#include "os/ProcessOrigin.hpp"

#include <cstddef>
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
//
// `delegated`: the path's first `depth` elements lead to a directory that a
// user (`uid`) owns, a delegation point (cgroups(7) "Delegation"): every
// name below it is that user's own choice. A unit below it is that user's,
// and no name below it is a container or another user's unit.
struct Delegation {
    std::size_t depth = 0;
    std::uint32_t uid = 0;
    bool operator==(const Delegation&) const = default;
};
CgroupOwner parseCgroupPath(std::string_view path,
                            const std::optional<Delegation>& delegated = std::nullopt);

// The first directory on the way to `path` (a cgroup path of the unified
// hierarchy) that someone other than root owns, below the hierarchy's root
// directory `rootFd` (cgroupfs, which the kernel answers itself); nothing
// when root owns them all or they cannot be stat'ed.
std::optional<Delegation> delegationOn(int rootFd, std::string_view path);

// parseCgroupPath of unitCgroupPath; nothing when there is no such line.
CgroupOwner parseCgroupFile(std::string_view cgroupFile);

} // namespace korv::os::linux_proc
