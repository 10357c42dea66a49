// Starting another program without a shell: posix_spawn with the standard
// descriptors set, and the signal mask and handlers of the starting program
// (a window program's) left behind.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace korv::os {

// Starts `path` with `args` (its own name first) and the environment `envp`:
// standard input from /dev/null, standard output onto outFd and standard
// error onto errFd (-1: /dev/null each), no other descriptor open, no
// signal blocked and every signal
// a program may catch or ignore at its default. Answers 0 and sets pid, or
// the error number.
int spawnProgram(const std::string& path, const std::vector<std::string>& args, char* const envp[],
                 int outFd, int errFd, pid_t& pid);

} // namespace korv::os
