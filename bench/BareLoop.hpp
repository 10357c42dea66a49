// The floor for one refresh: read every /proc/[pid]/stat, the exe link and
// (with tasks) every /proc/[pid]/task/[tid]/stat, and do nothing with them.
// With k threads the directory is listed once and thread t takes every k-th
// process of that listing, which is how far plain parallel reading of the same
// files goes. Without tasks it is the least a list of processes with their
// program files can cost: per process, open its directory, read stat through
// it to the end, read its exe link.
#pragma once

#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace bench {

inline bool numeric(const char* s) {
    if (*s == '\0') {
        return false;
    }
    for (; *s != '\0'; ++s) {
        if (*s < '0' || *s > '9') {
            return false;
        }
    }
    return true;
}

inline void readFile(int dirfd, const char* name, char* buf, std::size_t size) {
    const int fd = openat(dirfd, name, O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        while (read(fd, buf, size) > 0) {
        }
        close(fd);
    }
}

// One process: its stat, its exe link and, with tasks, the stat of each of
// its threads.
inline void readProcess(int procFd, const char* pid, char* buf, std::size_t size, bool tasks) {
    const int pd = openat(procFd, pid, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (pd < 0) {
        return;
    }
    readFile(pd, "stat", buf, size);
    readlinkat(pd, "exe", buf, size);
    if (!tasks) {
        close(pd);
        return;
    }
    const int td = openat(pd, "task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (DIR* task = td >= 0 ? fdopendir(td) : nullptr) {
        while (const dirent* t = readdir(task)) {
            if (numeric(t->d_name)) {
                const int tfd = openat(dirfd(task), t->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                if (tfd >= 0) {
                    readFile(tfd, "stat", buf, size);
                    close(tfd);
                }
            }
        }
        closedir(task);
    }
    close(pd);
}

// One pass over /proc on `threads` threads; answers the processes listed, or
// -1 when /proc cannot be read.
inline long barePass(unsigned threads, bool tasks = true) {
    DIR* proc = opendir("/proc");
    if (proc == nullptr) {
        std::perror("/proc");
        return -1;
    }
    std::vector<std::string> pids;
    while (const dirent* e = readdir(proc)) {
        if (numeric(e->d_name)) {
            pids.emplace_back(e->d_name);
        }
    }
    const int procFd = dirfd(proc);
    auto share = [&](unsigned t) {
        char buf[4096];
        for (std::size_t i = t; i < pids.size(); i += threads) {
            readProcess(procFd, pids[i].c_str(), buf, sizeof buf, tasks);
        }
    };
    if (threads <= 1) {
        share(0);
    } else {
        std::vector<std::jthread> others;
        for (unsigned t = 1; t < threads; ++t) {
            others.emplace_back(share, t);
        }
        share(0);
    }
    closedir(proc);
    return static_cast<long>(pids.size());
}

} // namespace bench
