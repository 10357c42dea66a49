// How a process is named in the process list, from what /proc tells of it: a
// pure function, so that the whole policy is one table of cases.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace korv::os::linux_proc {

// What the name is chosen from. The reader fills only what the policy can
// still use: the exe link is not read for kernel threads and zombies, and the
// command line only where the exe link gave nothing.
struct NameFacts {
    bool accessDenied = false; // the stat record is refused (hidepid=1 and the like)
    bool unreadable = false;   // reading it failed: no descriptor or memory left
    bool kernelThread = false; // PF_KTHREAD in the flags of stat (field 9)
    bool zombie = false;       // state 'Z' with at most one thread left
    std::optional<std::string_view> exe = std::nullopt;     // the target of the exe link
    std::optional<std::string_view> cmdline = std::nullopt; // the bytes of cmdline read
    bool cmdlineCut = false;                                // they filled the reader's buffer
    std::string_view comm = {};                             // stat field 2, without its parentheses
};

// Where a process's display name comes from, and what is put around it.
struct DisplayName {
    enum Kind {
        accessDenied,
        unreadable,
        kernelThread,
        zombie,
        exe,
        argv0,
        command
    } kind = command;
    std::string_view raw; // a view into the facts' comm, exe or cmdline
    const char* prefix = "";
    const char* suffix = "";
    // prefix + raw + suffix.
    std::string text() const;
};

// The name of a process; see DisplayName.cpp for the order of the rules.
DisplayName displayName(const NameFacts& facts);

struct StatFields;

// The display name of the process whose /proc directory is `pidFd` and whose
// stat `st` was read through it: the facts the policy needs, read into buf,
// which the name views.
DisplayName displayNameAt(int pidFd, const StatFields& st, char* buf, std::size_t size);

// Put before every name that a process chose for itself (its argv[0] or its
// command name), so that it cannot pass for the path of a program file, which
// starts with '/', nor for a kernel thread, which alone is shown as "[name]".
inline constexpr const char* kChosenMark = "~ ";

} // namespace korv::os::linux_proc
