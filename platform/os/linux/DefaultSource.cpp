// The process source of a build with the linux backend.
#include "os/linux/LinuxProcessSource.hpp"

#include <memory>
#include <string>

namespace korv::os {

ProcessSource& defaultProcessSource() {
    static LinuxProcessSource source("/proc");
    return source;
}

std::unique_ptr<ProcessSource> processSourceAt(const std::string& root) {
    return std::make_unique<LinuxProcessSource>(root);
}

} // namespace korv::os
