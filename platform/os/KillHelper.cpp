#include "os/KillHelper.hpp"

#include "res/Text.hpp"

#include <unordered_set>

namespace korv::os::killhelper {

using korv::text::parseDecimal;

std::optional<Request> parseArguments(std::span<const std::string_view> args,
                                      std::uint32_t pidMax) {
    if (args.size() < 3 || args.size() % 2 == 0 || args.size() / 2 > kMaxTargets) {
        return std::nullopt;
    }
    Request request;
    if (const std::optional<ProcessAction> action = actionOfWord(args.back())) {
        request.action = action;
    } else {
        const auto sig = parseDecimal(args.back(), 99);
        if (!sig || (*sig != kEndSignal && *sig != kForceSignal)) {
            return std::nullopt;
        }
        request.signal = static_cast<int>(*sig);
    }
    std::unordered_set<std::uint32_t> seen;
    for (std::size_t i = 0; i + 1 < args.size(); i += 2) {
        const auto pid = parseDecimal(args[i], pidMax);
        const auto start = parseDecimal(args[i + 1]);
        if (!pid || *pid == 0 || !start || !seen.insert(static_cast<std::uint32_t>(*pid)).second) {
            return std::nullopt;
        }
        request.targets.push_back(ProcessKey{static_cast<std::uint32_t>(*pid), *start});
    }
    return request;
}

void appendArguments(std::vector<std::string>& args, const ProcessKey& target) {
    args.push_back(std::to_string(target.pid));
    args.push_back(std::to_string(target.startTime));
}

std::string_view actionWord(ProcessAction action) {
    switch (action) {
    case ProcessAction::pause:
        return kPauseWord;
    case ProcessAction::resume:
        return kContinueWord;
    case ProcessAction::lowerPriority:
        return kLowerPriorityWord;
    }
    return {};
}

std::optional<ProcessAction> actionOfWord(std::string_view word) {
    for (const ProcessAction a :
         {ProcessAction::pause, ProcessAction::resume, ProcessAction::lowerPriority}) {
        if (word == actionWord(a)) {
            return a;
        }
    }
    return std::nullopt;
}

int exitStatusFor(KillResult result) {
    switch (result) {
    case killSuccess:
        return exitEnded;
    case killAlreadyEnded:
        return exitAlreadyEnded;
    case killIdReused:
        return exitIdReused;
    case killNotPermitted:
        return exitNotPermitted;
    case killInvalidId:
        return exitUsage;
    case killKernelThread:
        return exitKernelThread;
    case killNamespaceInit:
        return exitNamespaceInit;
    case killAtLowestPriority:
        return exitAtLowestPriority;
    case killFailed:
        break;
    }
    return exitFailed;
}

KillResult resultForExit(int status) {
    switch (status) {
    case exitEnded:
        return killSuccess;
    case exitAlreadyEnded:
        return killAlreadyEnded;
    case exitIdReused:
        return killIdReused;
    case exitNotPermitted:
        return killNotPermitted;
    case exitUsage:
        return killInvalidId;
    case exitKernelThread:
        return killKernelThread;
    case exitNamespaceInit:
        return killNamespaceInit;
    case exitAtLowestPriority:
        return killAtLowestPriority;
    default:
        return killFailed;
    }
}

} // namespace korv::os::killhelper
