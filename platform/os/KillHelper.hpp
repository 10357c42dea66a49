// The contract between the program and its helper korvelin-kill, which pkexec
// runs as root to end, pause, continue or lower the priority of a process of
// another user: the arguments it takes and the exit statuses it answers. Both
// sides include this header.
#pragma once

#include "os/ProcessSource.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korv::os::killhelper {

// Exit statuses. pkexec(1) itself answers 126 (authentication dismissed) and
// 127 (not authorised, or an error of its own), so the helper stays below them.
inline constexpr int exitEnded = 0;        // the signal was sent
inline constexpr int exitUsage = 2;        // the arguments were refused; nothing was signalled
inline constexpr int exitAlreadyEnded = 3; // no such process, or only a zombie is left
inline constexpr int exitIdReused = 4;     // the id now names a process started at another time
inline constexpr int exitNotPermitted = 5; // even root may not signal it
inline constexpr int exitFailed = 6;       // any other failure
inline constexpr int exitMixed = 7; // several processes, not all ended: standard output tells each
inline constexpr int exitKernelThread = 8;      // a kernel thread: the kernel drops the signal
inline constexpr int exitNamespaceInit = 9;     // first of its pid namespace, no handler: dropped
inline constexpr int exitAtLowestPriority = 10; // lowering: every thread has nice 19 already
inline constexpr int exitOwnNamespaceInit =
    11; // SIGKILL to the first of the helper's own namespace
inline constexpr int exitPkexecDismissed = 126;
inline constexpr int exitPkexecRefused = 127;

// The two signals the helper sends: the end request and the force end.
inline constexpr int kEndSignal = 15;  // SIGTERM
inline constexpr int kForceSignal = 9; // SIGKILL

// The most processes one call ends: the members of a tree that were refused
// to the user. A longer list is refused whole.
inline constexpr std::size_t kMaxTargets = 1024;

// The words that stand in place of the signal for what ends nothing: exactly
// these, in lower case.
inline constexpr std::string_view kPauseWord = "pause";
inline constexpr std::string_view kContinueWord = "continue";
inline constexpr std::string_view kLowerPriorityWord = "lower-priority";

// The word for an action, and the action a word names (nullopt for any other).
std::string_view actionWord(ProcessAction action);
std::optional<ProcessAction> actionOfWord(std::string_view word);

struct Request {
    std::vector<ProcessKey> targets;       // in the order given, each id once
    int signal = kEndSignal;               // without an action: the signal that ends them
    std::optional<ProcessAction> action{}; // what is done instead of ending them
};

// The helper's arguments after the program name: one to kMaxTargets pairs of
// a process id (1 to pidMax) and its start time, then the signal (15 or 9) or
// one of the action words above, each number a plain decimal number as
// text::parseDecimal (res/Text.hpp) reads it; no id twice. Anything else
// answers nullopt.
std::optional<Request> parseArguments(std::span<const std::string_view> args, std::uint32_t pidMax);

// Appends the pair of `target` to `args`, as parseArguments reads it back.
void appendArguments(std::vector<std::string>& args, const ProcessKey& target);

// The exit status for the result of the race-free kill, and back.
int exitStatusFor(KillResult result);
KillResult resultForExit(int status);

// Carries out a request as the helper does: `end` does the request's signal
// or action to one target; each failure is told on `err` as "PROGRAM:
// process PID: reason"; for several targets `out` gets one line "PID STATUS"
// each, in the order given. Answers the exit status: for one target its
// result's; for several, exitEnded when all ended and exitMixed otherwise.
// `reason` words a result (the program's messages: no sentence is made here).
int carryOut(const Request& request, const std::function<KillResult(const ProcessKey&)>& end,
             const char* program, const char* (*reason)(int), std::FILE* out, std::FILE* err);

// Each target's result from the exit status and the "PID STATUS" lines of a
// run of carryOut; a target without its line counts as failed.
std::vector<std::pair<std::uint32_t, KillResult>> resultsOf(int status, std::string_view lines,
                                                            std::span<const ProcessKey> targets);

} // namespace korv::os::killhelper
