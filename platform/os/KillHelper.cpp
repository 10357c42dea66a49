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
    const auto sig = parseDecimal(args.back(), 99);
    if (!sig || (*sig != kEndSignal && *sig != kForceSignal)) {
        return std::nullopt;
    }
    Request request;
    request.signal = static_cast<int>(*sig);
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
    default:
        return killFailed;
    }
}

} // namespace korv::os::killhelper
