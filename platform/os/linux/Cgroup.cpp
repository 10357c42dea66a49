#include "os/linux/Cgroup.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>

#include "res/Text.hpp"

#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace korv::os::linux_proc {

using korv::text::parseDecimal;

namespace {

// A cgroup removed while a process still belongs to it (a zombie's, say) is
// shown with this suffix on the unified hierarchy.
constexpr std::string_view kDeleted = " (deleted)";
// Container ids of Docker, Podman, containerd and CRI-O: 64 hex digits, shown
// by their first 12 as the engines' own tools do.
constexpr std::size_t kContainerIdLength = 64;
// Longest unit name systemd accepts (UNIT_NAME_MAX less the NUL).
constexpr std::size_t kUnitNameMax = 255;

bool startsWith(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}
bool endsWith(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

bool isContainerId(std::string_view s) {
    if (s.size() != kContainerIdLength) {
        return false;
    }
    for (const char c : s) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

// The characters systemd allows in a unit name (unit-name.c): letters,
// digits, ":-_.\" and '@' before the instance.
bool isUnitChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ':' ||
           c == '-' || c == '_' || c == '.' || c == '\\' || c == '@';
}

// Systemd prefixes '_' to a cgroup name that could clash with the kernel's
// own files or controllers ("_cpu.slice"), and to names starting with '_'.
std::string_view cgroupUnescape(std::string_view element) {
    return startsWith(element, "_") ? element.substr(1) : element;
}

// The unit name an element stands for when it ends in `suffix` and is a valid
// unit name; empty otherwise.
std::string_view unitOf(std::string_view element, std::string_view suffix) {
    const std::string_view name = cgroupUnescape(element);
    if (!endsWith(name, suffix) || name.size() == suffix.size() || name.size() > kUnitNameMax) {
        return {};
    }
    for (const char c : name) {
        if (!isUnitChar(c)) {
            return {};
        }
    }
    return name;
}

// The "\xNN" escapes of systemd's unit name escaping decoded; nothing when an
// escape is damaged or the result is empty.
std::optional<std::string> unescapeUnitName(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\') {
            out += s[i];
            continue;
        }
        const std::optional<unsigned char> byte =
            i + 3 < s.size() && s[i + 1] == 'x'
                ? text::parseNumber<unsigned char>(s.substr(i + 2, 2), 16)
                : std::nullopt;
        if (!byte) {
            return std::nullopt;
        }
        out += static_cast<char>(*byte);
        i += 3;
    }
    if (out.empty()) {
        return std::nullopt;
    }
    return out;
}

// "<prefix><64 hex>.scope" (or without ".scope" when `scopeOptional`).
std::optional<std::string_view> scopedId(std::string_view element, std::string_view prefix,
                                         bool scopeOptional = false) {
    if (!startsWith(element, prefix)) {
        return std::nullopt;
    }
    std::string_view rest = element.substr(prefix.size());
    if (endsWith(rest, ".scope")) {
        rest.remove_suffix(6);
    } else if (!scopeOptional) {
        return std::nullopt;
    }
    if (!isContainerId(rest)) {
        return std::nullopt;
    }
    return rest;
}

// "pod" and a pod's uid: hex digits and '-' (or '_' in systemd's slice names).
bool isPodElement(std::string_view element) {
    if (!startsWith(element, "pod") || element.size() == 3) {
        return false;
    }
    for (const char c : element.substr(3)) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == '-' || c == '_')) {
            return false;
        }
    }
    return true;
}

using Elements = std::vector<std::string_view>;

// The container that element i stands for, looking back at the elements
// before it where a layout needs them.
std::optional<ContainerRef> containerAt(const Elements& e, std::size_t i) {
    const std::string_view el = e[i];
    const auto hexRef = [](const char* engine, std::string_view id) {
        return ContainerRef{engine, std::string(id), false};
    };
    if (const auto id = scopedId(el, "docker-")) {
        return hexRef("docker", *id); // systemd cgroup driver
    }
    if (const auto id = scopedId(el, "libpod-", true)) {
        return hexRef("podman", *id); // "libpod-<id>" is the cgroupfs driver
    }
    if (const auto id = scopedId(el, "cri-containerd-")) {
        return hexRef("containerd", *id);
    }
    if (const auto id = scopedId(el, "crio-")) {
        return hexRef("cri-o", *id);
    }
    if (isContainerId(el) && i > 0) {
        if (e[i - 1] == "docker") {
            return hexRef("docker", el); // Docker's cgroupfs driver: /docker/<id>
        }
        // Kubernetes' cgroupfs driver: /kubepods[/<qos>]/pod<uid>/<id>.
        if (isPodElement(e[i - 1])) {
            for (std::size_t k = 0; k + 1 < i; ++k) {
                if (e[k] == "kubepods") {
                    return hexRef("kubernetes", el);
                }
            }
        }
        return std::nullopt;
    }
    if (startsWith(el, "lxc.payload.") && el.size() > 12) {
        return ContainerRef{"lxc", std::string(el.substr(12)), true};
    }
    if (i > 0 && e[i - 1] == "lxc") {
        return ContainerRef{"lxc", std::string(el), true}; // LXC before 4.0: /lxc/<name>
    }
    // systemd-machined's scopes (systemd-nspawn, libvirt) and nspawn's own
    // service; the name is escaped as unit names are.
    std::string_view escaped;
    if (const std::string_view unit = unitOf(el, ".scope"); startsWith(unit, "machine-")) {
        escaped = unit.substr(8, unit.size() - 8 - 6);
    } else if (const std::string_view svc = unitOf(el, ".service");
               startsWith(svc, "systemd-nspawn@")) {
        escaped = svc.substr(15, svc.size() - 15 - 8);
    } else {
        return std::nullopt;
    }
    if (auto name = unescapeUnitName(escaped)) {
        return ContainerRef{"machine", std::move(*name), true};
    }
    return std::nullopt;
}

// The uid of a "user@UID.service" element.
std::optional<std::uint32_t> userManagerOf(std::string_view element) {
    if (!startsWith(element, "user@") || !endsWith(element, ".service")) {
        return std::nullopt;
    }
    const auto uid = parseDecimal(element.substr(5, element.size() - 5 - 8), UINT32_MAX);
    return uid ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(*uid)) : std::nullopt;
}

std::optional<ServiceUnit> unitIn(const Elements& all, const std::optional<Delegation>& delegated) {
    Elements e = all;
    if (delegated && delegated->depth <= all.size()) {
        // Below the delegation point the user names what it likes: a unit
        // there is theirs, whatever its name says ("user@0.service").
        for (std::size_t i = all.size(); i-- > delegated->depth;) {
            std::string_view unit = unitOf(all[i], ".service");
            if (unit.empty()) {
                unit = unitOf(all[i], ".scope");
            }
            if (!unit.empty()) {
                return ServiceUnit{std::string(unit), delegated->uid};
            }
        }
        e.resize(delegated->depth);
    }
    // A user's own service manager: its units lie below user@UID.service.
    std::size_t from = 0;
    std::optional<std::uint32_t> user;
    for (std::size_t i = e.size(); i-- > 0;) {
        if (const auto uid = userManagerOf(e[i])) {
            user = uid;
            from = i + 1;
            break;
        }
    }
    // Services and scopes first; a slice only when neither is there.
    for (std::size_t i = e.size(); i-- > from;) {
        std::string_view unit = unitOf(e[i], ".service");
        if (unit.empty()) {
            unit = unitOf(e[i], ".scope");
        }
        if (!unit.empty()) {
            return ServiceUnit{std::string(unit), user};
        }
    }
    for (std::size_t i = e.size(); i-- > from;) {
        if (const std::string_view slice = unitOf(e[i], ".slice"); !slice.empty()) {
            return ServiceUnit{std::string(slice), user};
        }
    }
    if (user) {
        // The user manager itself, before systemd gave it an init.scope.
        return ServiceUnit{std::string(e[from - 1]), std::nullopt};
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string_view> unitCgroupPath(std::string_view file) {
    std::optional<std::string_view> unified;
    while (!file.empty()) {
        const std::size_t nl = file.find('\n');
        const std::string_view line = file.substr(0, nl);
        file = nl == std::string_view::npos ? std::string_view() : file.substr(nl + 1);
        const std::size_t c1 = line.find(':');
        const std::size_t c2 = c1 == std::string_view::npos ? c1 : line.find(':', c1 + 1);
        if (c2 == std::string_view::npos || !parseDecimal(line.substr(0, c1), UINT32_MAX)) {
            continue;
        }
        const std::string_view controllers = line.substr(c1 + 1, c2 - c1 - 1);
        const std::string_view path = line.substr(c2 + 1);
        if (!startsWith(path, "/")) {
            continue;
        }
        if (line.substr(0, c1) == "0" && controllers.empty()) {
            unified = unified.value_or(path);
            continue;
        }
        for (std::string_view rest = controllers; !rest.empty();) {
            const std::size_t comma = rest.find(',');
            if (rest.substr(0, comma) == "name=systemd") {
                return path;
            }
            rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        }
    }
    return unified;
}

CgroupOwner parseCgroupPath(std::string_view path, const std::optional<Delegation>& delegated) {
    if (endsWith(path, kDeleted)) {
        path.remove_suffix(kDeleted.size());
    }
    Elements e;
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        const std::string_view el = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
        if (!el.empty() && el != "." && el != "..") {
            e.push_back(el);
        }
    }
    CgroupOwner owner;
    owner.service = unitIn(e, delegated);
    // No container is told from a name below a delegation point.
    const std::size_t upTo = delegated ? std::min(delegated->depth, e.size()) : e.size();
    const Elements above(e.begin(), e.begin() + static_cast<std::ptrdiff_t>(upTo));
    for (std::size_t i = above.size(); i-- > 0 && !owner.container;) {
        owner.container = containerAt(above, i);
    }
    return owner;
}

std::optional<Delegation> delegationOn(int rootFd, std::string_view path) {
    if (endsWith(path, kDeleted)) {
        path.remove_suffix(kDeleted.size());
    }
    std::string prefix;
    std::size_t depth = 0;
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        const std::string_view el = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
        if (el.empty() || el == ".") {
            continue;
        }
        if (el == "..") {
            return std::nullopt; // seen from another cgroup namespace: not below our root
        }
        prefix += prefix.empty() ? "" : "/";
        prefix += el;
        ++depth;
        struct ::stat st {};
        if (::fstatat(rootFd, prefix.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            return std::nullopt;
        }
        if (st.st_uid != 0) {
            return Delegation{depth, static_cast<std::uint32_t>(st.st_uid)};
        }
    }
    return std::nullopt;
}

CgroupOwner parseCgroupFile(std::string_view file) {
    const std::optional<std::string_view> path = unitCgroupPath(file);
    return path ? parseCgroupPath(*path) : CgroupOwner{};
}

} // namespace korv::os::linux_proc
