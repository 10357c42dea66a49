/*
 * Builds the sentences shown for pausing, continuing and lowering the priority of a process.
 * WordsOf picks the set of sentences for an action, ActionResultText turns a result code into a
 * reason, and ActionFailureText joins the two into one message. Apart from the titles, which stay
 * in English for the caller to translate, the texts come back already translated.
 */
#include "ProcessActions.hpp"

using korv::os::ProcessAction;
using korv::words::fill;
using korv::words::tr;

// All three sets are built on the first call, whichever action it asks for, and kept for the rest
// of the run: a call made before the catalogs are chosen would fix the wrong language. The
// reference returned stays valid, as the sets are static.
const ActionWords& WordsOf(ProcessAction action) {
    // Looked up when first asked, after the program has chosen its catalogs.
    // TRANSLATORS: in these, %1 is a process ID.
    static const ActionWords kPause{
        korv::words::noop("KORVELIN - Pause"), tr("The process with ID %1 was not paused."),
        tr("The process with ID %1 was paused, as administrator."),
        tr("The process with ID %1 was not paused, even as administrator."),
        tr("Waiting for the administrator's authentication to pause the process with ID %1...")};
    static const ActionWords kContinue{
        korv::words::noop("KORVELIN - Continue"), tr("The process with ID %1 was not continued."),
        tr("The process with ID %1 was continued, as administrator."),
        tr("The process with ID %1 was not continued, even as administrator."),
        tr("Waiting for the administrator's authentication to continue the process with ID "
           "%1...")};
    static const ActionWords kLower{
        korv::words::noop("KORVELIN - Lower priority"),
        tr("The process with ID %1 was not given a lower priority."),
        tr("The process with ID %1 was given a lower priority, as administrator."),
        tr("The process with ID %1 was not given a lower priority, even as administrator."),
        tr("Waiting for the administrator's authentication to lower the priority of the process "
           "with ID %1...")};
    switch (action) {
    case ProcessAction::pause:
        return kPause;
    case ProcessAction::resume:
        return kContinue;
    // Leaves the switch for the return below it, so a value outside the enumerators gets a set too
    // and the function always returns one.
    case ProcessAction::lowerPriority:
        break;
    }
    return kLower;
}

std::string PauseQuestion(std::uint32_t pid) {
    // TRANSLATORS: %1 is a process ID; "Process menu, Continue" names the menu item.
    return fill(tr("Pause the process with ID %1 ?\n\nIt does nothing more until you continue it "
                   "(Process menu, Continue)."),
                {std::to_string(pid)});
}

const char* ActionResultText(ProcessAction action, int result) {
    switch (result) {
    case korv::os::killSuccess:
        return tr("It was done.");
    case korv::os::killNotPermitted:
        return tr("Not permitted: the process belongs to another user.");
    case korv::os::killAlreadyEnded:
        return tr("The process has ended.");
    case korv::os::killIdReused:
        return tr("The process has ended and its id now belongs to another process; nothing was "
                  "done to that one.");
    case korv::os::killInvalidId:
        return tr("That is not a valid process id; nothing was done.");
    case korv::os::killKernelThread:
        return tr("It is a kernel thread: the kernel ignores the signal.");
    case korv::os::killNamespaceInit:
        return tr("It is the first process of its process id namespace, which the kernel never "
                  "stops from inside that namespace.");
    case korv::os::killAtLowestPriority:
        return tr("It has the lowest priority already (nice 19).");
    // Takes every code not listed above. Only here does the action change the text, because
    // lowering a priority sends no signal.
    default:
        return action == ProcessAction::lowerPriority
                   ? tr("The system refused to change its priority.")
                   : tr("The system refused the signal.");
    }
}

// The %1 of the first sentence is filled with the id; the reason has no placeholder and is added
// as it is. Pausing process 42 after it has ended gives "The process with ID 42 was not paused.",
// a blank line, then "The process has ended."
std::string ActionFailureText(ProcessAction action, std::uint32_t pid, int result) {
    return fill(WordsOf(action).notDone, {std::to_string(pid)}) + "\n\n" +
           ActionResultText(action, result);
}
