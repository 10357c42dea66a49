// korvelin-snapshot's side of another machine's processes: the requests the
// remote source sends over ssh (--status-buffer, --facts, --end, --end-tree), and the
// source for --host.
#pragma once

#include "ProcessInfo.hpp"

#include "os/ProcessSource.hpp"

#include <memory>
#include <span>
#include <string>
#include <string_view>

// Writes the snapshot the table took last to standard output, in the
// hand-over format (os/remote/SnapshotWire.hpp). Answers the exit status.
int ServeStatusBuffer(PI_Object& table);

// Writes the facts of process PID that started at START (clock ticks after
// boot), modules included, as wire::encodeFactsAnswer lays them out.
int ServeFacts(korv::os::ProcessSource& source, std::string_view pid, std::string_view start);

// Ends processes as korvelin-kill does, with the same arguments (PID START
// [PID START ...] SIGNAL), the same checks and exit statuses, as the user
// who runs it, through the process file system at procRoot.
int ServeEnd(std::span<const std::string_view> args, const std::string& procRoot);

// Ends a tree as this machine's End tree does (os/linux/TreeEnd.hpp): the
// members PID START [PID START ...] (parents before children) then SIGNAL
// (15 or 9), under the helper's argument checks; writes what it did as
// wire::encodeTreeEnd lays it out. Exit status 0 when every member was
// signalled, 7 when not, 2 for refused arguments.
int ServeEndTree(std::span<const std::string_view> args, const std::string& procRoot);

// The source of the processes of `host` ([USER@]HOST, through ssh); nullptr
// and `problem` set when the host or KORV_REMOTE_SNAPSHOT is refused.
std::unique_ptr<korv::os::ProcessSource> RemoteSourceFor(const std::string& host,
                                                         std::string& problem);
