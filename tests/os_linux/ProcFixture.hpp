// Helpers for the /proc source tests: a fixture /proc tree in a temporary
// directory, and a reader that turns a filled status buffer back into values.
#pragma once

#include "Messages.hpp"
#include "os/ProcessSource.hpp"
#include "os/StatusBuffer.hpp"
#include "os/elf/LibraryResolver.hpp"
#include "os/linux/ModuleNames.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "../common/TempDir.hpp"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace korv::test {

// Stat field (9) flags of a kernel thread: PF_KTHREAD | PF_NOFREEZE | PF_FORKNOEXEC.
inline constexpr std::uint32_t kKthread = 0x00208040;

// The fields of a stat record that the source reads; the others are filled
// with plausible numbers.
struct StatValues {
    std::string comm = "proc";
    char state = 'S';
    std::uint32_t ppid = 1;
    std::uint32_t group = 0;   // (5) pgrp; 0: the process's own id
    std::uint32_t session = 0; // (6) session; 0: the process's own id
    std::uint32_t flags = 0x00400100;
    long priority = 20;
    long numThreads = 1;
    unsigned long long startTime = 1000;
    unsigned long long userTime = 5;   // (14)
    unsigned long long systemTime = 7; // (15)
    unsigned long long rss = 1234;     // (24)
};

inline std::string statLine(std::uint32_t pid, const StatValues& s) {
    // Fields (1) to (52) as Linux 6 writes them.
    std::string line = std::to_string(pid) + " (" + s.comm + ") " + s.state + " " +
                       std::to_string(s.ppid) + " " + std::to_string(s.group ? s.group : pid) +
                       " " + std::to_string(s.session ? s.session : pid) + " 0 -1 " +
                       std::to_string(s.flags) + " 120 0 3 0 " + std::to_string(s.userTime) + " " +
                       std::to_string(s.systemTime) + " 0 0 " + std::to_string(s.priority) + " " +
                       std::to_string(s.priority - 20) + " " + std::to_string(s.numThreads) +
                       " 0 " + std::to_string(s.startTime) + " 10395648 " + std::to_string(s.rss) +
                       " 18446744073709551615 1 1 0 0 0 0 0 4096 1260 0 0 0 17 3 0 0 "
                       "0 0 0 0 0 0 0 0 0 0 0\n";
    return line;
}

class ProcTree {
public:
    ProcTree() { pidMax("32768"); }

    std::string root() const { return root_.string(); }
    std::filesystem::path dir(std::uint32_t pid) const { return root_ / std::to_string(pid); }

    void pidMax(const std::string& text) {
        std::filesystem::create_directories(root_ / "sys/kernel");
        write(root_ / "sys/kernel/pid_max", text + "\n");
    }
    // A process directory with a stat record.
    void process(std::uint32_t pid, const StatValues& s) { stat(pid, statLine(pid, s)); }
    void stat(std::uint32_t pid, const std::string& record) {
        std::filesystem::create_directories(dir(pid));
        write(dir(pid) / "stat", record);
    }
    void exe(std::uint32_t pid, const std::string& target) {
        std::filesystem::create_symlink(target, dir(pid) / "exe");
    }
    void cmdline(std::uint32_t pid, std::string_view bytes) {
        write(dir(pid) / "cmdline", std::string(bytes));
    }
    void thread(std::uint32_t pid, std::uint32_t tid, const StatValues& s) {
        const auto d = dir(pid) / "task" / std::to_string(tid);
        std::filesystem::create_directories(d);
        write(d / "stat", statLine(tid, s));
    }
    // Any file of a process directory (status, cmdline, ...).
    void file(std::uint32_t pid, const std::string& name, std::string_view text) {
        std::filesystem::create_directories(dir(pid));
        write(dir(pid) / name, std::string(text));
    }
    // A file anywhere under the root (self/mountinfo, ...).
    void rootFile(const std::string& relative, std::string_view text) {
        std::filesystem::create_directories((root_ / relative).parent_path());
        write(root_ / relative, std::string(text));
    }
    void mkdir(const std::string& relative) {
        std::filesystem::create_directories(root_ / relative);
    }
    void remove(std::uint32_t pid) { std::filesystem::remove_all(dir(pid)); }

private:
    static void write(const std::filesystem::path& p, const std::string& text) {
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        out << text;
    }
    korv::test::TempDir dir_{"korv-proc"};
    std::filesystem::path root_ = dir_.path();
};

struct SeenThread {
    std::uint32_t id;
    std::uint32_t sysId;
    std::uint16_t prty;
    bool operator==(const SeenThread&) const = default;
};

struct SeenProcess {
    std::uint32_t pid = 0;
    std::uint32_t ppid = 0;
    std::uint32_t module = 0;
    std::uint16_t prty = 0;
    std::uint16_t flags = 0;
    std::uint64_t startTime = 0;
    std::string name; // what the source's fullModuleName says for `module`
    std::string note; // what it says for the note handle; "" = none
    std::vector<SeenThread> threads;
};

struct SeenModule {
    std::uint32_t handle = 0;
    std::string name;
    std::vector<std::string> libraries; // fullModuleName of each listed handle
};

struct Snapshot {
    std::vector<SeenProcess> processes;
    std::vector<SeenModule> modules;

    const SeenProcess* process(std::uint32_t pid) const {
        for (const SeenProcess& p : processes) {
            if (p.pid == pid) {
                return &p;
            }
        }
        return nullptr;
    }
    const SeenModule* module(std::string_view name) const {
        const SeenModule* found = nullptr;
        for (const SeenModule& m : modules) {
            if (m.name == name) {
                if (found != nullptr) {
                    throw std::runtime_error("two module records named " + std::string(name));
                }
                found = &m;
            }
        }
        return found;
    }
    std::vector<std::uint32_t> pids() const {
        std::vector<std::uint32_t> v;
        for (const SeenProcess& p : processes) {
            v.push_back(p.pid);
        }
        return v;
    }
};

inline std::string nameOf(os::ProcessSource& src, std::uint32_t handle) {
    const std::string_view name = src.fullModuleName(handle);
    return name.empty() ? "<no name>" : std::string(name);
}

// The NUL-terminated name a link of the buffer points at, or an empty view
// when the link is 0, outside the buffer, or the name runs off its end.
inline std::string_view nameAt(std::span<const std::byte> b, std::uint32_t link) {
    if (link == 0 || link >= b.size()) {
        return {};
    }
    const char* start = reinterpret_cast<const char*>(b.data()) + link;
    const void* nul = std::memchr(start, 0, b.size() - link);
    if (nul == nullptr) {
        return {};
    }
    return {start, static_cast<std::size_t>(static_cast<const char*>(nul) - start)};
}

// Reads the chains of a filled buffer, checking the links as it goes.
inline Snapshot readSnapshot(std::span<const std::byte> b, os::ProcessSource& src) {
    namespace sb = os::sb;
    Snapshot s;
    std::uint64_t pos = sb::load32(b, sb::kPtrFirstProcess);
    while (true) {
        if (pos + 4 > b.size()) {
            throw std::runtime_error("process chain runs off the buffer");
        }
        if (sb::load32(b, pos) == sb::kTypeEnd) {
            break;
        }
        if (sb::load32(b, pos) != sb::kTypeUnlisted) {
            throw std::runtime_error("bad type word");
        }
        SeenProcess p;
        p.pid = sb::load32(b, pos + sb::kProcId);
        p.ppid = sb::load32(b, pos + sb::kProcParentId);
        p.module = sb::load32(b, pos + sb::kProcModule);
        p.prty = sb::load16(b, pos + sb::kProcPriority);
        p.flags = sb::load16(b, pos + sb::kProcFlags);
        if (const std::uint32_t note = sb::load32(b, pos + sb::kProcNote); note != 0) {
            p.note = korv::messages::modulesNote(src.moduleNote(note));
        }
        p.startTime = sb::load64(b, pos + sb::kProcStartTime);
        p.name = nameOf(src, p.module);
        const std::uint64_t t = sb::load32(b, pos + sb::kProcThreads);
        const std::uint32_t n = sb::load32(b, pos + sb::kProcThreadCount);
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::uint64_t r = t + std::uint64_t{sb::kThreadRecordSize} * i;
            p.threads.push_back(SeenThread{sb::load32(b, r + sb::kThrThreadId),
                                           sb::load32(b, r + sb::kThrSysId),
                                           sb::load16(b, r + sb::kThrPriority)});
        }
        s.processes.push_back(std::move(p));
        pos = t + std::uint64_t{sb::kThreadRecordSize} * n;
    }
    std::uint32_t m = sb::load32(b, sb::kPtrFirstModule);
    while (m != 0) {
        SeenModule mod;
        mod.handle = sb::load32(b, m + sb::kModHandle);
        mod.name = std::string(nameAt(b, sb::load32(b, m + sb::kModName)));
        const std::uint32_t n = sb::load32(b, m + sb::kModHandleCount);
        for (std::uint32_t i = 0; i < n; ++i) {
            mod.libraries.push_back(nameOf(src, sb::load32(b, m + sb::kModHandles + 4 * i)));
        }
        s.modules.push_back(std::move(mod));
        m = sb::load32(b, m + sb::kModNext);
    }
    return s;
}

// The file of this test program: a real ELF file with libraries, for exe
// links of fixture processes. Empty when it cannot be read.
inline std::string thisProgram() {
    char buf[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

// What a resolver of our own root says of the program file at `path`, the
// exact names; empty when it cannot be opened.
inline std::vector<std::string> librariesOf(const std::string& path) {
    os::elf::LibraryResolver resolver;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    std::vector<std::string> libraries;
    struct ::stat st {};
    if (fd >= 0 && ::fstat(fd, &st) == 0) {
        libraries = resolver.librariesOf(fd, st, path);
    }
    if (fd >= 0) {
        ::close(fd);
    }
    return libraries;
}

// The same, each name escaped as the source shows it.
inline std::vector<std::string> shownLibrariesOf(const std::string& path) {
    std::vector<std::string> shown;
    for (const std::string& lib : librariesOf(path)) {
        std::string text;
        os::linux_proc::appendEscaped(text, lib);
        shown.push_back(text);
    }
    return shown;
}

// Fills a buffer, doubling it until the snapshot fits.
inline std::vector<std::byte> fill(os::ProcessSource& src, os::FillResult& result) {
    std::vector<std::byte> buf(1 << 16);
    for (;;) {
        result = src.fillStatusBuffer(buf);
        if (result != os::FillResult::bufferTooSmall) {
            return buf;
        }
        buf.resize(buf.size() * 2);
    }
}

} // namespace korv::test
