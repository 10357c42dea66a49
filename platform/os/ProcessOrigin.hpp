// Who a process is beyond its program: the systemd unit it runs in, the
// container it belongs to and its id inside its own pid namespace. Read on
// demand for one process (a tip, a search, the snapshot tool), never on the
// refresh path.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace korv::os {

// The systemd unit whose cgroup holds the process.
struct ServiceUnit {
    std::string name; // "cron.service", "session-2.scope", "user-1000.slice"
    // Set for a unit of a user's own service manager (below user@UID.service).
    std::optional<std::uint32_t> user;
    bool operator==(const ServiceUnit&) const = default;
};

// The container whose cgroup holds the process.
struct ContainerRef {
    // "docker", "podman", "containerd", "cri-o", "kubernetes", "lxc", "machine".
    std::string engine;
    // The container's full id (64 lowercase hex digits) or, for engines that
    // name their containers (LXC, machines), its name with escapes decoded.
    std::string id;
    bool named = false; // id is a name rather than a hex id
    bool operator==(const ContainerRef&) const = default;
};

struct ProcessOrigin {
    std::optional<ServiceUnit> service;
    std::optional<ContainerRef> container;
    // The id the process has in its own pid namespace, set only when it
    // differs from the id it is listed under.
    std::optional<std::uint32_t> namespaceId;
    bool operator==(const ProcessOrigin&) const = default;
};

// "cron.service", or "app.scope (user 1000)" for a user's unit.
std::string serviceText(const ServiceUnit& unit);
// "docker 0123456789ab" (the short id: the first 12 hex digits), or
// "lxc web" for a named container.
std::string containerText(const ContainerRef& container);

} // namespace korv::os
