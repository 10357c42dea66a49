// The process source of a build with the linux backend.
#include "os/linux/LinuxProcessSource.hpp"

namespace korv::os {

ProcessSource& defaultProcessSource() {
    static LinuxProcessSource source("/proc");
    return source;
}

} // namespace korv::os
