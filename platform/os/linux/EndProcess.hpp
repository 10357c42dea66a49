// Ending one process without ever hitting another that took its id: used by
// LinuxProcessSource::kill and, as root, by the korvelin-kill helper.
#pragma once

#include "os/ProcessSource.hpp"
#include "os/linux/SignalCalls.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace korv::os::linux_proc {

// pid_max of the system whose /proc is procRoot (<root>/sys/kernel/pid_max);
// the kernel's limit PID_MAX_LIMIT when it cannot be read.
std::uint32_t readPidMax(const std::string& procRoot);

// Sends `sig` to process `pid` under procRoot, provided that it is still the
// process that started at `startTime` (proc(5) stat field 22). nullopt stands
// for a process the caller never saw: any process found under that id is then
// another one. Ids outside 1..pid_max make no system call.
KillResult endProcess(const std::string& procRoot, std::uint32_t pid,
                      std::optional<std::uint64_t> startTime, int sig, SignalCalls& signals);

} // namespace korv::os::linux_proc
