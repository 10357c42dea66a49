#include "os/KillHelper.hpp"

#include "os/Decimal.hpp"

namespace korv::os::killhelper {

std::optional<Request> parseArguments(std::span<const std::string_view> args,
                                      std::uint32_t pidMax) {
    if (args.size() != 3) {
        return std::nullopt;
    }
    const auto pid = parseDecimal(args[0], pidMax);
    const auto start = parseDecimal(args[1]);
    const auto sig = parseDecimal(args[2], 99);
    if (!pid || *pid == 0 || !start || !sig || (*sig != kEndSignal && *sig != kForceSignal)) {
        return std::nullopt;
    }
    return Request{static_cast<std::uint32_t>(*pid), *start, static_cast<int>(*sig)};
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
    default:
        return killFailed;
    }
}

} // namespace korv::os::killhelper
