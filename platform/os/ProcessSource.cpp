#include "ProcessSource.hpp"

namespace korv::os {

const char* killResultText(int result) {
    switch (result) {
    case killSuccess:
        return "The process was asked to end.";
    case killNotPermitted:
        return "Not permitted: the process belongs to another user.";
    case killAlreadyEnded:
        return "The process has already ended.";
    case killIdReused:
        return "The process has ended and its id now belongs to another process; "
               "nothing was ended.";
    case killInvalidId:
        return "That is not a valid process id; nothing was ended.";
    default:
        return "The process could not be ended.";
    }
}

} // namespace korv::os
