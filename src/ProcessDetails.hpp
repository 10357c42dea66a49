// What the program says of one entry of the process table: the lines of the
// details list, what a screen reader says of its line in the process list,
// its origin, and the program file name in its display name.
#pragma once

#include "ProcessInfo.hpp"

#include "os/ProcessOrigin.hpp"

#include <string>
#include <string_view>
#include <vector>

// The program file name in a display name: the part after the last '/', its
// indentation dropped and the "~ " of a name the process chose kept; a kernel
// thread's "[name]" whole.
std::string ProgramFileName(std::string_view displayName);

// The lines the details list shows for entry `index`.
std::vector<std::string> ProcDetailLines(PI_Object& table, int index);

// What a screen reader says of line `index` of the process list besides its
// text: "Depth 2, process ID 1234, /usr/bin/sleep". The depth is the tree
// level the line's indentation shows (2 blanks a level).
std::string ProcLineDescription(const PI_Object& table, int index);

// What is known of who a process is, as lines "Service : ...",
// "Container : ..." and "ID in its namespace : ...", each only when known;
// names escaped as display names are.
std::vector<std::string> ProcOriginLines(const korv::os::ProcessOrigin& origin);

// The origin of entry `index`, read from the table's source now; nothing
// when the process has ended or cannot be read.
korv::os::ProcessOrigin ProcOrigin(PI_Object& table, int index);
