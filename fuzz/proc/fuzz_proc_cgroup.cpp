// Feeds arbitrary bytes to the cgroup and status readers. Besides the
// sanitizers, it checks what an answer promises: a unit name ends in one of
// the unit suffixes, a hex container id has 64 digits, and the path that was
// chosen is a line's tail inside the input.
#include "os/linux/Cgroup.hpp"
#include "os/linux/ProcStatus.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

bool endsWith(std::string_view s, std::string_view suffix) {
    return s.size() > suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace lp = korv::os::linux_proc;
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    if (const auto path = lp::unitCgroupPath(in)) {
        if (path->empty() || path->front() != '/' || path->data() < in.data() ||
            path->data() + path->size() > in.data() + in.size()) {
            std::abort();
        }
    }
    const lp::CgroupOwner owner = lp::parseCgroupPath(in);
    if (owner.service) {
        const std::string_view name = owner.service->name;
        if (!endsWith(name, ".service") && !endsWith(name, ".scope") && !endsWith(name, ".slice")) {
            std::abort();
        }
    }
    if (owner.container && (owner.container->id.empty() ||
                            (!owner.container->named && owner.container->id.size() != 64))) {
        std::abort();
    }
    (void)lp::parseCgroupFile(in);
    if (const auto id = lp::parseNsPid(in); id && *id == 0) {
        std::abort();
    }
    (void)lp::parseEffectiveUid(in);
    (void)lp::parseBootTime(in);
    return 0;
}
