// The process source of a build with the none backend.
#include "os/none/NoneProcessSource.hpp"

namespace korv::os {

ProcessSource& defaultProcessSource() {
    static NoneProcessSource source;
    return source;
}

} // namespace korv::os
