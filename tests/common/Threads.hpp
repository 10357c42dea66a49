// The threads of a process as /proc lists them in its task/ folder.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <system_error>

#include <sys/types.h>

namespace korv::test {

// The threads of process `pid` (this process for 0); 0 when it cannot be read.
inline std::size_t threadCount(pid_t pid = 0) {
    const std::string task =
        (pid == 0 ? std::string("/proc/self") : "/proc/" + std::to_string(pid)) + "/task";
    std::error_code ec;
    std::size_t n = 0;
    for (std::filesystem::directory_iterator it(task, ec), end; !ec && it != end;
         it.increment(ec)) {
        ++n;
    }
    return n;
}

} // namespace korv::test
