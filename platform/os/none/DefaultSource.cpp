// The process source of a build with the none backend.
#include "os/none/NoneProcessSource.hpp"

#include <memory>
#include <string>

namespace korv::os {

ProcessSource& defaultProcessSource() {
    static NoneProcessSource source;
    return source;
}

std::unique_ptr<ProcessSource> processSourceAt(const std::string&) {
    return nullptr;
}

} // namespace korv::os
