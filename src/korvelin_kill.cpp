// korvelin-kill: ends one process as root, for a user who may not signal it.
// pkexec(1) runs it after polkit has authorised the action of
// org.korvelin.korvelin.kill.policy; it is installed in libexec/korvelin, not on PATH.
//
//   korvelin-kill PID STARTTIME SIGNAL
//
// PID is 1 to pid_max, STARTTIME the process's start time as proc(5) stat
// field (22) gives it, SIGNAL 15 (the end request) or 9 (at once). Before the
// signal is sent, the process under PID must still be the one that started at
// STARTTIME; the signal goes through a descriptor of its /proc directory, so
// a process that took the id meanwhile is never hit. The exit statuses are
// those of os/KillHelper.hpp.
//
// The helper reads nothing from its environment and runs no other program:
// everything it needs is in its three arguments and in /proc.
#include "os/KillHelper.hpp"
#include "os/ProcessSource.hpp"
#include "os/linux/EndProcess.hpp"

#include <cstdio>
#include <string_view>
#include <vector>

namespace kh = korv::os::killhelper;

int main(int argc, char** argv) {
    std::vector<std::string_view> args;
    for (int i = 1; i < argc; ++i) {
        args.emplace_back(argv[i]);
    }
    const auto request = kh::parseArguments(args, korv::os::linux_proc::readPidMax("/proc"));
    if (!request) {
        std::fputs("usage: korvelin-kill PID STARTTIME SIGNAL\n"
                   "  PID: 1 to pid_max; STARTTIME: clock ticks after boot (/proc/PID/stat "
                   "field 22); SIGNAL: 15 or 9.\n"
                   "  Each a plain decimal number. Nothing was signalled.\n",
                   stderr);
        return kh::exitUsage;
    }
    const korv::os::KillResult r =
        korv::os::linux_proc::endProcess("/proc", request->pid, request->startTime, request->signal,
                                         korv::os::linux_proc::realSignalCalls());
    if (r != korv::os::killSuccess) {
        std::fprintf(stderr, "korvelin-kill: process %u: %s\n", static_cast<unsigned>(request->pid),
                     korv::os::killResultText(r));
    }
    return kh::exitStatusFor(r);
}
