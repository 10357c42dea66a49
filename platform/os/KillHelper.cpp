/*
 * Turns processes and a signal or action into helper arguments, and the helper's answer back into
 * one result per process. The asking side writes pairs with appendArguments; the helper reads them
 * with parseArguments and runs them through carryOut, whose exit status and output resultsOf then
 * decodes. Action words and exit statuses each have one source used in both directions.
 */
#include "os/KillHelper.hpp"

#include "res/Text.hpp"

#include <unordered_set>

namespace korv::os::killhelper {

using korv::text::parseDecimal;

std::optional<Request> parseArguments(std::span<const std::string_view> args,
                                      std::uint32_t pidMax) {
    // Pairs plus one closing word make the count odd: 3 arguments hold one target, 2049 hold 1024.
    // An empty list stops here too, before back() is called.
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
    // The bound stops before the closing word: with 5 arguments, i takes 0 and 2.
    for (std::size_t i = 0; i + 1 < args.size(); i += 2) {
        const auto pid = parseDecimal(args[i], pidMax);
        const auto start = parseDecimal(args[i + 1]);
        // One bad pair refuses the whole request, so a half-read list is never returned. Id 0 is
        // refused because kill(2) takes it as the caller's process group.
        if (!pid || *pid == 0 || !start || !seen.insert(static_cast<std::uint32_t>(*pid)).second) {
            return std::nullopt;
        }
        request.targets.push_back(ProcessKey{static_cast<std::uint32_t>(*pid), *start});
    }
    return request;
}

// Writes the pair alone; the closing signal or action word must follow the last target.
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

// Compares against actionWord, so a new action needs both a case there and a place in this list,
// or its word is refused.
std::optional<ProcessAction> actionOfWord(std::string_view word) {
    for (const ProcessAction a :
         {ProcessAction::pause, ProcessAction::resume, ProcessAction::lowerPriority}) {
        if (word == actionWord(a)) {
            return a;
        }
    }
    return std::nullopt;
}

namespace {

// Each result of the race-free kill and the exit status that carries it, one
// pair per row, so that the two directions cannot drift apart. killFailed is
// exitFailed; any status not listed is read back as killFailed.
struct ResultStatus {
    KillResult result;
    int status;
};
// Lookups take the first match, so a result or status may stand in one row only. exitMixed has no
// row because it stands for no single result.
constexpr ResultStatus kResultStatuses[] = {
    {killSuccess, exitEnded},
    {killAlreadyEnded, exitAlreadyEnded},
    {killIdReused, exitIdReused},
    {killNotPermitted, exitNotPermitted},
    {killInvalidId, exitUsage},
    {killKernelThread, exitKernelThread},
    {killNamespaceInit, exitNamespaceInit},
    {killAtLowestPriority, exitAtLowestPriority},
    {killOwnNamespaceInit, exitOwnNamespaceInit},
    {killFailed, exitFailed},
};

} // namespace

int exitStatusFor(KillResult result) {
    for (const ResultStatus& r : kResultStatuses) {
        if (r.result == result) {
            return r.status;
        }
    }
    return exitFailed;
}

// The statuses 126 and 127 of pkexec have no row, so they come back as killFailed.
KillResult resultForExit(int status) {
    for (const ResultStatus& r : kResultStatuses) {
        if (r.status == status) {
            return r.result;
        }
    }
    return killFailed;
}

int carryOut(const Request& request, const std::function<KillResult(const ProcessKey&)>& end,
             const char* program, const char* (*reason)(int), std::FILE* out, std::FILE* err) {
    int answer = exitEnded; // for several: the last failure, if any
    for (const ProcessKey& t : request.targets) {
        const KillResult r = end(t);
        const int status = exitStatusFor(r);
        if (r != killSuccess) {
            std::fprintf(err, "%s: process %u: %s\n", program, static_cast<unsigned>(t.pid),
                         reason(r));
            answer = status;
        }
        // One target's exit status says it all. With several, successes are written too, because
        // resultsOf counts a missing line as a failure.
        if (request.targets.size() > 1) {
            std::fprintf(out, "%u %d\n", static_cast<unsigned>(t.pid), status);
        }
    }
    // Targets 10 and 20, with 20 already ended, print "10 0" and "20 3" and answer 7.
    if (request.targets.size() > 1 && answer != exitEnded) {
        return exitMixed;
    }
    return answer;
}

std::vector<std::pair<std::uint32_t, KillResult>> resultsOf(int status, std::string_view text,
                                                            std::span<const ProcessKey> targets) {
    std::vector<std::pair<std::uint32_t, KillResult>> each;
    // Any other status holds for all targets alike: 0 means every one succeeded.
    if (status != exitMixed) {
        for (const ProcessKey& t : targets) {
            each.emplace_back(t.pid, resultForExit(status));
        }
        return each;
    }
    for (const ProcessKey& t : targets) {
        each.emplace_back(t.pid, killFailed);
    }
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        const std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        const std::size_t blank = line.find(' ');
        if (blank == std::string_view::npos) {
            continue;
        }
        const auto pid = parseDecimal(line.substr(0, blank), UINT32_MAX);
        const auto code = parseDecimal(line.substr(blank + 1), 255);
        if (!pid || !code) {
            continue;
        }
        // An id that is not among the targets matches nothing and is dropped.
        for (auto& [p, r] : each) {
            if (p == *pid) {
                r = resultForExit(static_cast<int>(*code));
            }
        }
    }
    return each;
}

} // namespace korv::os::killhelper
