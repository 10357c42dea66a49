// Feeds arbitrary bytes to the readers of mount tables and maps, and walks a
// path over the table they give. The input is split at the first NUL: a
// mountinfo text, then a maps text whose lines also serve as the symbolic
// links of the walk ("from to"). Besides the sanitizers, it checks what the
// answers promise: a mount that may not answer is an entry of the table and
// is of a type that does not always answer, and the mount of a device is one
// of that device.
#include "os/linux/MountInfo.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace lp = korv::os::linux_proc;
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    const std::size_t nul = in.find('\0');
    const std::string_view table = in.substr(0, nul);
    const std::string_view maps = nul == std::string_view::npos ? "" : in.substr(nul + 1);

    const std::vector<lp::MountEntry> mounts = lp::parseMountInfo(table);
    std::map<std::string, std::string> links;
    std::string firstPath;
    std::size_t from = 0;
    while (from < maps.size()) {
        const std::size_t end = std::min(maps.find('\n', from), maps.size());
        const std::string_view line = maps.substr(from, end - from);
        const std::size_t blank = line.find(' ');
        if (blank != std::string_view::npos) {
            links.emplace(std::string(line.substr(0, blank)), std::string(line.substr(blank + 1)));
        }
        if (firstPath.empty()) {
            firstPath = std::string(
                line.substr(line.rfind(' ') == std::string_view::npos ? 0 : line.rfind(' ') + 1));
        }
        from = end + 1;
    }
    if (const auto device = lp::deviceOfMapping(maps, firstPath)) {
        if (const lp::MountEntry* m = lp::mountOfDevice(mounts, *device);
            m != nullptr && (m->major != device->major || m->minor != device->minor)) {
            std::abort();
        }
    }
    int asked = 0;
    const lp::MountEntry* m = lp::unansweringMountOnPath(
        mounts, firstPath.empty() ? "/a/b" : firstPath,
        [&](const std::string& p) -> std::optional<std::string> {
            // A walk follows at most 40 links.
            if (++asked > 1000000) {
                std::abort();
            }
            const auto it = links.find(p);
            return it == links.end() ? std::nullopt : std::optional(it->second);
        });
    if (m != nullptr) {
        if (m < mounts.data() || m >= mounts.data() + mounts.size() ||
            lp::answersAlways(m->fsType)) {
            std::abort();
        }
    }
    return 0;
}
