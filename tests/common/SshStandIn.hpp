// A shell script in the place of ssh, for the tests of another machine's
// processes.
#pragma once

#include "TempDir.hpp"

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/types.h>
#include <vector>

namespace korv::test {

// A shell script in the place of ssh: it records its arguments, one a line,
// and its process id, then runs `body` with the arguments after the remote
// program name as "$@".
class SshStandIn {
public:
    explicit SshStandIn(const std::string& body) {
        const std::string d = dir_.path().string();
        path_ = dir_.write("ssh", "#!/bin/sh\n"
                                  "for a in \"$@\"; do printf '%s\\n' \"$a\"; done >>'" +
                                      d + "/args'\necho $$ >'" + d +
                                      "/pid'\n"
                                      "while [ \"$1\" != -- ]; do shift; done; shift 3\n" +
                                      body + "\n");
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all);
    }
    std::string path() const { return path_.string(); }
    std::string dir() const { return dir_.path().string(); }
    std::vector<std::string> args() const {
        std::ifstream in(dir_.path() / "args");
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);) {
            out.push_back(line);
        }
        return out;
    }
    bool ran() const { return std::filesystem::exists(dir_.path() / "args"); }
    pid_t pid() const {
        std::ifstream in(dir_.path() / "pid");
        pid_t p = 0;
        in >> p;
        return p;
    }

private:
    TempDir dir_{"korv-ssh"};
    std::filesystem::path path_;
};

} // namespace korv::test
