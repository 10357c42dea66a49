// korvelin-kill: ends, pauses, continues or lowers the priority of processes
// as root, for a user who may not. pkexec(1) runs it after polkit has
// authorised the action of org.korvelin.korvelin.kill.policy; it is installed
// in libexec/korvelin, not on PATH.
//
//   korvelin-kill PID STARTTIME [PID STARTTIME ...] SIGNAL|ACTION
//
// PID is 1 to pid_max, STARTTIME the process's start time as proc(5) stat
// field (22) gives it, SIGNAL 15 (the end request) or 9 (at once), ACTION one
// of the words pause, continue and lower-priority; up to kMaxTargets pairs,
// each id once (the refused members of a tree). Before anything is done, the
// process under PID must still be the one that started at STARTTIME; signals
// go through a descriptor of its /proc directory, so a process that took the
// id meanwhile is never hit (os/linux/EndProcess.hpp says how the priority
// is lowered as safely). The exit statuses are
// those of os/KillHelper.hpp: for one process its result; for several,
// exitEnded when all ended and exitMixed otherwise, and standard output has
// one line "PID STATUS" per process, in the order given.
//
// The helper reads nothing from its environment and runs no other program:
// everything it needs is in its arguments and in /proc.
#include "Messages.hpp"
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
        std::fputs("usage: korvelin-kill PID STARTTIME [PID STARTTIME ...] SIGNAL|ACTION\n"
                   "  PID: 1 to pid_max; STARTTIME: clock ticks after boot (/proc/PID/stat "
                   "field 22); SIGNAL: 15 or 9; ACTION: pause, continue or lower-priority;\n"
                   "  at most 1024 pairs, each PID once. Each number a plain decimal number.\n"
                   "  Nothing was signalled.\n",
                   stderr);
        return kh::exitUsage;
    }
    return kh::carryOut(
        *request,
        [&request](const korv::os::ProcessKey& t) {
            return korv::os::linux_proc::actOrEnd("/proc", t, *request,
                                                  korv::os::linux_proc::realSignalCalls());
        },
        "korvelin-kill", korv::messages::killResult, stdout, stderr);
}
