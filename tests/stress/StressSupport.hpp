// What the stress tests share: running a program and reading all it prints,
// a group of helper processes that is always ended, and the parsing of the
// snapshot's detail lines.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace stress {

inline std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

struct RunResult {
    int status = -1; // exit status, or 128 + signal
    std::string out;
    std::string err;
};

// Runs `argv` and collects its standard output and error whole, bytes as they are.
inline RunResult run(const std::vector<std::string>& argv) {
    RunResult result;
    int outPipe[2];
    int errPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) {
        result.err = std::string("pipe: ") + std::strerror(errno);
        return result;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        std::vector<char*> args;
        for (const std::string& a : argv) {
            args.push_back(const_cast<char*>(a.c_str()));
        }
        args.push_back(nullptr);
        execv(args[0], args.data());
        std::_Exit(127);
    }
    close(outPipe[1]);
    close(errPipe[1]);
    // Drain both pipes in turn; the snapshot can print megabytes on stdout.
    std::thread errReader([&] {
        char buf[4096];
        ssize_t n;
        while ((n = read(errPipe[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)) {
            if (n > 0) {
                result.err.append(buf, static_cast<std::size_t>(n));
            }
        }
    });
    char buf[65536];
    ssize_t n;
    while ((n = read(outPipe[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)) {
        if (n > 0) {
            result.out.append(buf, static_cast<std::size_t>(n));
        }
    }
    errReader.join();
    close(outPipe[0]);
    close(errPipe[0]);
    int st = 0;
    if (pid > 0 && waitpid(pid, &st, 0) == pid) {
        result.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    }
    return result;
}

// One entry of `korvelin-snapshot --details`.
struct DetailEntry {
    std::string name; // without the two leading blanks
    std::uint32_t pid = 0;
    std::uint32_t parent = 0; // 0 for "Parent Process : INIT"
    std::vector<std::string> lines;
};

inline std::vector<DetailEntry> parseDetails(const std::string& out) {
    std::vector<DetailEntry> entries;
    const std::vector<std::string> lines = splitLines(out);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].starts_with("Process Name :") && i + 1 < lines.size()) {
            entries.emplace_back();
            entries.back().name =
                lines[i + 1].substr(std::min<std::size_t>(2, lines[i + 1].size()));
        }
        if (entries.empty()) {
            continue;
        }
        DetailEntry& e = entries.back();
        e.lines.push_back(lines[i]);
        const std::string& l = lines[i];
        if (l.rfind("Process ID : ", 0) == 0) {
            e.pid = static_cast<std::uint32_t>(std::stoul(l.substr(13)));
        } else if (l.rfind("Parent Process : ", 0) == 0) {
            const std::size_t id = l.rfind(", ID : ");
            e.parent = id == std::string::npos
                           ? 0
                           : static_cast<std::uint32_t>(std::stoul(l.substr(id + 7)));
        }
    }
    return entries;
}

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Why this machine cannot hold `extra` more processes, or "" when it can.
inline std::string capacityProblem(long extra) {
    long pidMax = 0;
    std::istringstream(readFile("/proc/sys/kernel/pid_max")) >> pidMax;
    // The fourth field of loadavg counts the tasks (threads included), each
    // of which holds an id.
    std::string loadavg = readFile("/proc/loadavg");
    long tasks = 0;
    const std::size_t slash = loadavg.find('/');
    if (slash != std::string::npos) {
        tasks = std::strtol(loadavg.c_str() + slash + 1, nullptr, 10);
    }
    const long margin = 2000; // for whatever else runs meanwhile
    if (pidMax > 0 && tasks + extra + margin > pidMax) {
        return "pid_max is " + std::to_string(pidMax) + " and " + std::to_string(tasks) +
               " tasks run already: no room for " + std::to_string(extra) + " more processes";
    }
    rlimit lim{};
    if (geteuid() != 0 && getrlimit(RLIMIT_NPROC, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY &&
        static_cast<long>(lim.rlim_cur) < tasks + extra + margin) {
        return "ulimit -u is " + std::to_string(lim.rlim_cur) + ": too small for " +
               std::to_string(extra) + " more processes";
    }
    return {};
}

// `stress_helper flat|chain N` with its group, ended when this goes out of
// scope, whatever the test did meanwhile.
class HelperGroup {
public:
    HelperGroup(const std::string& helper, const std::string& mode, long n) {
        // The members' orphans come to this process if the helper dies first,
        // so they are reaped here instead of by an init that may be slow.
        prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) {
            error_ = std::string("pipe: ") + std::strerror(errno);
            return;
        }
        helper_ = fork();
        if (helper_ == 0) {
            dup2(fds[1], 1);
            execl(helper.c_str(), helper.c_str(), mode.c_str(), std::to_string(n).c_str(),
                  static_cast<char*>(nullptr));
            std::_Exit(127);
        }
        close(fds[1]);
        std::string text;
        char buf[65536];
        ssize_t r;
        // Everything up to "ready" or "failed" (or the end, if it died).
        while ((r = read(fds[0], buf, sizeof buf)) > 0 || (r < 0 && errno == EINTR)) {
            if (r > 0) {
                text.append(buf, static_cast<std::size_t>(r));
            }
            if (text.ends_with("ready\n") || text.ends_with("failed\n")) {
                break;
            }
        }
        close(fds[0]);
        std::vector<std::string> lines = splitLines(text);
        if (lines.empty()) {
            error_ = "the helper printed nothing";
            return;
        }
        pgid_ = static_cast<pid_t>(std::stol(lines.front()));
        if (lines.back() != "ready") {
            error_ = "the helper could not make " + std::to_string(n) + " processes";
            return;
        }
        for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
            pids_.push_back(static_cast<std::uint32_t>(std::stoul(lines[i])));
        }
    }
    ~HelperGroup() { end(); }
    HelperGroup(const HelperGroup&) = delete;
    HelperGroup& operator=(const HelperGroup&) = delete;

    const std::string& error() const { return error_; }
    std::uint32_t helperPid() const { return static_cast<std::uint32_t>(helper_); }
    const std::vector<std::uint32_t>& pids() const { return pids_; }

    // Ends the whole group: the helper reaps its members on SIGTERM; what is
    // left after a few seconds gets SIGKILL, and orphans are reaped here.
    void end() {
        if (helper_ <= 0) {
            return;
        }
        if (pgid_ > 1) {
            kill(-pgid_, SIGTERM);
        } else {
            kill(helper_, SIGTERM);
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (waitpid(helper_, nullptr, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(-pgid_, SIGKILL);
                kill(helper_, SIGKILL);
                waitpid(helper_, nullptr, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (pgid_ > 1) {
            kill(-pgid_, SIGKILL); // nothing should be left; be sure
        }
        // Orphans of a helper that died early are this process's children now.
        const auto reapDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            const pid_t r = waitpid(-1, nullptr, WNOHANG | __WALL);
            if (r < 0 && errno != EINTR) {
                break; // ECHILD: none left
            }
            if (r == 0) {
                if (std::chrono::steady_clock::now() > reapDeadline) {
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        helper_ = -1;
    }

private:
    pid_t helper_ = -1;
    pid_t pgid_ = -1;
    std::vector<std::uint32_t> pids_;
    std::string error_;
};

} // namespace stress
