// What the stress tests share: running a program and reading all it prints,
// a group of helper processes that is always ended, and the parsing of the
// snapshot's detail lines.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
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

// The first whole number in `text`, or -1 when it has none ("max", "").
inline long firstNumber(const std::string& text) {
    const std::size_t at = text.find_first_of("0123456789");
    return at == std::string::npos ? -1 : std::strtol(text.c_str() + at, nullptr, 10);
}

// How many more processes the pids controllers of this process's cgroup and
// of each cgroup above it allow (pids.max minus pids.current, the least of
// them), and the limit that decides; -1 when none sets a limit.
struct CgroupRoom {
    long room = -1;
    std::string where; // the pids.max file that decides
};

// Where the cgroup hierarchy that /proc/self/cgroup names by `controllers`
// ("" for cgroup v2, "pids" for the v1 pids controller) is mounted, from
// /proc/self/mountinfo (proc(5)): its mount point and the cgroup at its root.
inline bool cgroupMount(const std::string& controllers, std::string& point, std::string& root) {
    std::istringstream lines(readFile("/proc/self/mountinfo"));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string id, parent, device, mountRoot, mountPoint;
        fields >> id >> parent >> device >> mountRoot >> mountPoint;
        const std::size_t dash = line.find(" - ");
        if (dash == std::string::npos) {
            continue;
        }
        std::istringstream tail(line.substr(dash + 3));
        std::string type, source, options;
        tail >> type >> source >> options;
        const bool wanted =
            controllers.empty()
                ? type == "cgroup2"
                : type == "cgroup" && ("," + options + ",").find(",pids,") != std::string::npos;
        if (wanted) {
            point = mountPoint;
            root = mountRoot;
            return true;
        }
    }
    return false;
}

inline CgroupRoom cgroupRoom() {
    // /proc/self/cgroup: "0::/path" under cgroup v2, "N:pids:/path" for the
    // v1 pids controller (cgroups(7)); both may be there on a hybrid system.
    std::istringstream lines(readFile("/proc/self/cgroup"));
    CgroupRoom best;
    for (std::string line; std::getline(lines, line);) {
        const std::size_t a = line.find(':');
        const std::size_t b = a == std::string::npos ? a : line.find(':', a + 1);
        if (b == std::string::npos) {
            continue;
        }
        const std::string controllers = line.substr(a + 1, b - a - 1);
        std::string point, root;
        if ((!controllers.empty() && controllers != "pids") ||
            !cgroupMount(controllers, point, root)) {
            continue;
        }
        std::string dir = line.substr(b + 1);
        if (root != "/" && dir.starts_with(root)) {
            dir = dir.substr(root.size());
        }
        // This cgroup and each one above it up to the mount's root: a limit
        // anywhere on the way holds.
        for (;;) {
            const std::string at = point + (dir == "/" ? "" : dir);
            const long max = firstNumber(readFile(at + "/pids.max"));
            const long current = firstNumber(readFile(at + "/pids.current"));
            if (max >= 0 && current >= 0 && (best.room < 0 || max - current < best.room)) {
                best = {std::max(0L, max - current), at + "/pids.max"};
            }
            const std::size_t slash = dir.rfind('/');
            if (dir.empty() || dir == "/" || slash == std::string::npos) {
                break;
            }
            dir = slash == 0 ? "/" : dir.substr(0, slash);
        }
    }
    return best;
}

// The tasks (threads included, each holds an id and counts against
// RLIMIT_NPROC) whose real user is `uid`, from /proc/[pid]/status.
inline long tasksOfUser(uid_t uid) {
    long tasks = 0;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) {
        return 0;
    }
    while (const dirent* e = readdir(proc)) {
        if (e->d_name[0] < '1' || e->d_name[0] > '9') {
            continue;
        }
        std::istringstream status(readFile(std::string("/proc/") + e->d_name + "/status"));
        long realUid = -1;
        long threads = 0;
        for (std::string line; std::getline(status, line);) {
            if (line.starts_with("Uid:")) {
                realUid = firstNumber(line);
            } else if (line.starts_with("Threads:")) {
                threads = firstNumber(line);
            }
        }
        if (realUid == static_cast<long>(uid)) {
            tasks += threads;
        }
    }
    closedir(proc);
    return tasks;
}

// Why this machine cannot hold `extra` more processes, or "" when it can:
// the free ids below pid_max, the user's RLIMIT_NPROC and the cgroup's
// pids.max, each with a margin for whatever else starts meanwhile.
inline std::string capacityProblem(long extra) {
    const long margin = std::min(2000L, 200 + extra / 10);
    const long want = extra + margin;
    const std::string wanted = " (" + std::to_string(extra) + " processes and a margin of " +
                               std::to_string(margin) + "; KORV_STRESS_PROCESSES=N starts fewer)";
    const long pidMax = firstNumber(readFile("/proc/sys/kernel/pid_max"));
    // The fourth field of loadavg counts the tasks of the system, threads
    // included, each of which holds an id.
    const std::string loadavg = readFile("/proc/loadavg");
    const std::size_t slash = loadavg.find('/');
    const long tasks =
        slash == std::string::npos ? 0 : std::strtol(loadavg.c_str() + slash + 1, nullptr, 10);
    if (pidMax > 0 && pidMax - tasks < want) {
        return "pid_max is " + std::to_string(pidMax) + " and " + std::to_string(tasks) +
               " tasks run already: " + std::to_string(pidMax - tasks) + " ids free, " +
               std::to_string(want) + " needed" + wanted;
    }
    // Root is not held to RLIMIT_NPROC (setrlimit(2)).
    rlimit lim{};
    if (geteuid() != 0 && getrlimit(RLIMIT_NPROC, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY) {
        const long mine = tasksOfUser(getuid());
        const long room = static_cast<long>(lim.rlim_cur) - mine;
        if (room < want) {
            return "ulimit -u is " + std::to_string(lim.rlim_cur) + " and this user runs " +
                   std::to_string(mine) + " tasks: room for " + std::to_string(room) + ", " +
                   std::to_string(want) + " needed" + wanted;
        }
    }
    const CgroupRoom cgroup = cgroupRoom();
    if (cgroup.room >= 0 && cgroup.room < want) {
        return cgroup.where + " leaves room for " + std::to_string(cgroup.room) + " processes, " +
               std::to_string(want) + " needed" + wanted;
    }
    return {};
}

// How many processes the large tests start: 20,000 idle ones and a chain of
// 10,000, or KORV_STRESS_PROCESSES=N idle ones and a chain of N / 2 on a
// machine with less room. `problem` says what is wrong with a value given.
struct StressCounts {
    long flat = 20000;
    long chain = 10000;
    std::string problem;
};

inline StressCounts stressCounts() {
    StressCounts counts;
    const char* given = std::getenv("KORV_STRESS_PROCESSES");
    if (given == nullptr || *given == '\0') {
        return counts;
    }
    char* end = nullptr;
    errno = 0;
    const long n = std::strtol(given, &end, 10);
    if (errno != 0 || *end != '\0' || n < 2 || n > 4000000) {
        counts.problem = std::string("KORV_STRESS_PROCESSES is '") + given +
                         "': give a whole number from 2 to 4000000";
        return counts;
    }
    counts.flat = n;
    counts.chain = n / 2;
    return counts;
}

// Sets `n` to how many processes of `member` this run starts, or skips the
// test with the reason when the machine has no room for them (the caller
// then checks IsSkipped()); a bad KORV_STRESS_PROCESSES fails it.
inline void processesToStart(long StressCounts::*member, long& n) {
    const StressCounts counts = stressCounts();
    n = 0;
    ASSERT_EQ(counts.problem, "");
    const std::string problem = capacityProblem(counts.*member);
    if (!problem.empty()) {
        GTEST_SKIP() << problem;
    }
    n = counts.*member;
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
