#include "ProcessActions.hpp"

using korv::os::ProcessAction;

const ActionWords& WordsOf(ProcessAction action) {
    static const ActionWords kPause{"KORVELIN - Pause", "was paused", "was not paused", "pause"};
    static const ActionWords kContinue{"KORVELIN - Continue", "was continued", "was not continued",
                                       "continue"};
    static const ActionWords kLower{"KORVELIN - Lower priority", "was given a lower priority",
                                    "was not given a lower priority", "lower the priority of"};
    switch (action) {
    case ProcessAction::pause:
        return kPause;
    case ProcessAction::resume:
        return kContinue;
    case ProcessAction::lowerPriority:
        break;
    }
    return kLower;
}

std::string PauseQuestion(std::uint32_t pid) {
    return "Pause the process with ID " + std::to_string(pid) +
           " ?\n\nIt does nothing more until you continue it (Process menu, Continue).";
}

const char* ActionResultText(ProcessAction action, int result) {
    switch (result) {
    case korv::os::killSuccess:
        return "It was done.";
    case korv::os::killNotPermitted:
        return "Not permitted: the process belongs to another user.";
    case korv::os::killAlreadyEnded:
        return "The process has ended.";
    case korv::os::killIdReused:
        return "The process has ended and its id now belongs to another process; nothing was "
               "done to that one.";
    case korv::os::killInvalidId:
        return "That is not a valid process id; nothing was done.";
    case korv::os::killKernelThread:
        return "It is a kernel thread: the kernel ignores the signal.";
    case korv::os::killNamespaceInit:
        return "It is the first process of its process id namespace, which the kernel never "
               "stops from inside that namespace.";
    case korv::os::killAtLowestPriority:
        return "It has the lowest priority already (nice 19).";
    default:
        return action == ProcessAction::lowerPriority ? "The system refused to change its priority."
                                                      : "The system refused the signal.";
    }
}

std::string ActionFailureText(ProcessAction action, std::uint32_t pid, int result) {
    return "The process with ID " + std::to_string(pid) + " " + WordsOf(action).notDone + ".\n\n" +
           ActionResultText(action, result);
}
