// The tip of a process line: what the process is now, read from /proc when
// the tip opens. Built as lines without any window, so that each line can be
// tested and more lines added beside these.
#pragma once

#include "os/ProcessSource.hpp"

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

// The state letter of proc(5) stat field (3) in words.
const char* ProcStateText(char state);

// A moment as local date and time, "2026-12-22 09:30:05".
std::string LocalDateTime(std::time_t when);

// The tip lines of process `pid` for what reading its facts answered; after
// the command line, its service, container and id in its own namespace, each
// only when known.
std::vector<std::string> ProcTipLines(std::uint32_t pid, korv::os::FactsRead read,
                                      const korv::os::ProcessFacts& facts);

// The tip of line `index` of the process table: reads the process through the
// table's source, only if it is still the process of the snapshot.
std::string ProcTipText(class PI_Object& table, int index);
