// A stand-in for pkexec(1): a shell script that records the arguments and the
// environment it was started with, and its process id, then runs `body` (for
// example "exit 126" as pkexec answers a dismissed authentication, or
// "printf '12 3\n'; exit 7" as the helper answers for several processes).
#pragma once

#include "TempDir.hpp"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace korv::test {

class PkexecStandIn {
public:
    explicit PkexecStandIn(const std::string& body) {
        const std::string d = dir_.path().string();
        path_ = dir_.write("pkexec", "#!/bin/sh\n"
                                     "for a in \"$@\"; do printf '%s\\n' \"$a\"; done >'" +
                                         d + "/args'\nenv >'" + d + "/env'\necho $$ >'" + d +
                                         "/pid'\n" + body + "\n");
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all);
    }
    std::string path() const { return path_.string(); }
    // The lines of what it recorded: "args", "env" or "pid".
    std::vector<std::string> lines(const char* file) const {
        std::ifstream in(dir_.path() / file);
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);) {
            out.push_back(line);
        }
        return out;
    }
    bool ran() const { return std::filesystem::exists(dir_.path() / "args"); }

private:
    TempDir dir_{"korv-pkexec"};
    std::filesystem::path path_;
};

} // namespace korv::test
