#include "ProcessSource.hpp"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include <cerrno>
#include <cstring>
#include <pwd.h>
#include <unistd.h>

namespace korv::os {

std::vector<std::size_t> treeIndexes(std::size_t n, std::uint32_t root,
                                     const std::function<std::uint32_t(std::size_t)>& pidOf,
                                     const std::function<std::uint32_t(std::size_t)>& parentOf) {
    std::vector<std::size_t> tree;
    // Parent id 0 means "no parent": the "children" of 0 would be every top
    // process, so 0 is nobody's root.
    if (root == 0) {
        return tree;
    }
    std::size_t rootIndex = n;
    // Children by parent id, each list in index order.
    std::unordered_map<std::uint32_t, std::vector<std::size_t>> children;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t pid = pidOf(i);
        if (pid == root && rootIndex == n) {
            rootIndex = i;
        }
        children[parentOf(i)].push_back(i);
    }
    if (rootIndex == n) {
        return tree;
    }
    // Depth first, children in index order: the order the process list shows.
    // An id met a second time (a snapshot listing one twice, or a damaged one
    // whose parent links form a loop) is not walked again.
    std::unordered_set<std::uint32_t> seen;
    std::vector<std::size_t> stack{rootIndex};
    while (!stack.empty()) {
        const std::size_t i = stack.back();
        stack.pop_back();
        const std::uint32_t pid = pidOf(i);
        if (!seen.insert(pid).second) {
            continue;
        }
        tree.push_back(i);
        if (pid == 0) {
            continue; // a damaged record: id 0 is nobody's parent
        }
        const auto it = children.find(pid);
        if (it != children.end()) {
            stack.insert(stack.end(), it->second.rbegin(), it->second.rend());
        }
    }
    return tree;
}

FactsRead ProcessSource::facts(const ProcessKey&, ProcessFacts& facts, FactsDepth) {
    facts = ProcessFacts{};
    return FactsRead::refused;
}

long clockTicksPerSecond() {
    const long ticks = ::sysconf(_SC_CLK_TCK);
    return ticks > 0 ? ticks : 100; // USER_HZ on every Linux architecture
}

std::optional<std::string> userName(std::uint32_t uid) {
    std::vector<char> buf(16384);
    struct ::passwd pw {};
    struct ::passwd* found = nullptr;
    while (::getpwuid_r(static_cast<uid_t>(uid), &pw, buf.data(), buf.size(), &found) == ERANGE &&
           buf.size() < (std::size_t{1} << 20)) {
        buf.resize(buf.size() * 2);
    }
    if (found == nullptr) {
        return std::nullopt;
    }
    return std::string(found->pw_name);
}

std::string serviceText(const ServiceUnit& unit) {
    if (!unit.user) {
        return unit.name;
    }
    return unit.name + " (user " + std::to_string(*unit.user) + ")";
}

std::string containerText(const ContainerRef& container) {
    constexpr std::size_t kShortId = 12;
    return container.engine + " " +
           (container.named ? container.id : container.id.substr(0, kShortId));
}

} // namespace korv::os
