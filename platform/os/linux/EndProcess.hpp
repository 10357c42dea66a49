// Ending, pausing, continuing or lowering the priority of one process without
// ever hitting another that took its id: used by LinuxProcessSource::kill and
// act and, as root, by the korvelin-kill helper.
#pragma once

#include "os/KillHelper.hpp"

#include "os/ProcessSource.hpp"
#include "os/linux/SignalCalls.hpp"

#include <cstdint>
#include <string>

namespace korv::os::linux_proc {

// pid_max of the system whose /proc is procRoot (<root>/sys/kernel/pid_max);
// the kernel's limit PID_MAX_LIMIT when it cannot be read.
std::uint32_t readPidMax(const std::string& procRoot);

// Sends `sig` to `process` under procRoot, provided that its id still names
// the process that started at its start time (proc(5) stat field 22). Ids
// outside 1..pid_max make no system call.
KillResult endProcess(const std::string& procRoot, const ProcessKey& process, int sig,
                      SignalCalls& signals);

// Does `action` to process `pid` under procRoot through the same checks as
// endProcess: pause (SIGSTOP) and continue (SIGCONT) through the pinned
// descriptor; lowering the priority sets each thread's nice one step higher
// (at most 19), each thread pinned by its task/[tid] directory.
KillResult actOnProcess(const std::string& procRoot, const ProcessKey& process,
                        ProcessAction action, SignalCalls& signals);

// What a request of the helper's contract asks of one of its processes:
// its action, else its signal.
inline KillResult actOrEnd(const std::string& procRoot, const ProcessKey& process,
                           const killhelper::Request& request, SignalCalls& signals) {
    return request.action ? actOnProcess(procRoot, process, *request.action, signals)
                          : endProcess(procRoot, process, request.signal, signals);
}

} // namespace korv::os::linux_proc
