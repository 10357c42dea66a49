// Two different program files shown at the same path keep their own
// libraries, in the snapshot and in the table: a fixture where two exe links
// read the same but lead to different files, and a real bind mount over a
// program in a private mount namespace.
#include "ScanCompare.hpp"

#include "../common/SleepingChild.hpp"
#include "../common/TempDir.hpp"
#include "../os_elf/ElfTestSupport.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using korv::os::LinuxProcessSource;
using korv::os::elf::test::buildElf;
using korv::test::ProcTree;

// A small program file naming `needed`, as file text.
std::string programNeeding(std::vector<std::string> needed) {
    korv::os::elf::test::ElfLayout layout;
    layout.needed = std::move(needed);
    const korv::os::elf::test::Bytes b = buildElf(layout);
    return {b.begin(), b.end()};
}

// The module lines the table gives entry `pid`.
std::vector<std::string> modulesOf(PI_Object& table, std::uint32_t pid) {
    for (int i = 0; i < table.GetNumber(); ++i) {
        if (table.ProcId(i) == pid) {
            std::vector<std::string> libs;
            for (int m = 0; m < table.ModuleNumber(i); ++m) {
                const char* name = table.ModuleName(i, m);
                libs.emplace_back(name != nullptr ? name : "<null>");
            }
            return libs;
        }
    }
    ADD_FAILURE() << "pid " << pid << " is not in the table";
    return {};
}

std::string nameOf(PI_Object& table, std::uint32_t pid) {
    for (int i = 0; i < table.GetNumber(); ++i) {
        if (table.ProcId(i) == pid) {
            return std::string(table.ProcPath(i));
        }
    }
    return "<not listed>";
}

// Relative exe links: "prog" in process 40's directory and in 41's reads the
// same, yet names two different files (as /usr/bin/sleep does in two mount
// namespaces). Process 42 runs 40's file under another name.
TEST(SamePath, DifferentFilesAtOnePathKeepTheirOwnLibraries) {
    ProcTree t;
    t.process(40, {.startTime = 1});
    t.file(40, "prog", programNeeding({"libsleep-only.so.1"}));
    t.exe(40, "prog");
    t.process(41, {.startTime = 2});
    t.file(41, "prog", programNeeding({"libpython-like.so.3", "libother.so.2"}));
    t.exe(41, "prog");
    t.process(42, {.startTime = 3});
    t.exe(42, "../40/prog");
    t.process(43, {.startTime = 4});
    t.exe(43, "prog"); // no such file in 43's directory: nothing to tell it by

    LinuxProcessSource src(t.root());
    const korv::test::Snapshot s = korv::test::takeSnapshot(src);
    EXPECT_EQ(src.programLooks(), 2U); // two files, each looked at once
    EXPECT_NE(s.process(40)->module, s.process(41)->module);
    EXPECT_NE(s.process(40)->module, s.process(43)->module);
    EXPECT_NE(s.process(41)->module, s.process(43)->module);
    EXPECT_EQ(s.process(43)->note,
              "Its modules are not known: its program file cannot be read (No such file or "
              "directory).");

    PI_Object table(src);
    table.Refresh();
    ASSERT_EQ(table.LastError(), "");
    const struct {
        std::uint32_t pid;
        const char* name;
        std::vector<std::string> modules;
    } rows[] = {
        {40, "prog", {"libsleep-only.so.1"}},
        {41, "prog", {"libpython-like.so.3", "libother.so.2"}},
        {42, "../40/prog", {"libsleep-only.so.1"}},
        {43, "prog", {}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.pid);
        EXPECT_EQ(nameOf(table, r.pid), r.name);
        EXPECT_EQ(modulesOf(table, r.pid), r.modules);
    }
}

std::string whichPython() {
    for (const char* p : {"/usr/bin/python3", "/bin/python3"}) {
        if (::access(p, X_OK) == 0) {
            char real[PATH_MAX];
            if (::realpath(p, real) != nullptr) {
                return real;
            }
        }
    }
    return {};
}

// A python3 bind-mounted over /usr/bin/sleep in a private mount namespace,
// beside a real sleep: both are shown as /usr/bin/sleep, each with its own
// file's libraries.
TEST(SamePath, BindMountOverAProgramInAPrivateMountNamespace) {
    const std::string sleep = "/usr/bin/sleep";
    const std::string python = whichPython();
    if (python.empty() || ::access(sleep.c_str(), X_OK) != 0) {
        GTEST_SKIP() << "needs " << sleep << " and python3";
    }
    korv::test::SleepingChild host([&] {
        ::execl(sleep.c_str(), "sleep", "60", static_cast<char*>(nullptr));
        ::_exit(127);
    });
    korv::test::SleepingChild bound([&] {
        // A mount namespace of its own (a user namespace first where we are
        // not root), with python3 over sleep; then "sleep" runs a python
        // that waits.
        if (::geteuid() != 0 && ::unshare(CLONE_NEWUSER) != 0) {
            ::_exit(77);
        }
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount(python.c_str(), sleep.c_str(), nullptr, MS_BIND, nullptr) != 0) {
            ::_exit(77);
        }
        ::execl(sleep.c_str(), "sleep", "-c", "import time; time.sleep(60)",
                static_cast<char*>(nullptr));
        ::_exit(127);
    });
    // The set-up worked only if the bound child runs python3's file.
    struct ::stat ran {};
    struct ::stat py {};
    const std::string exe = "/proc/" + bound.pidText() + "/exe";
    if (::stat(exe.c_str(), &ran) != 0 || ::stat(python.c_str(), &py) != 0 ||
        ran.st_ino != py.st_ino || ran.st_dev != py.st_dev) {
        GTEST_SKIP() << "cannot bind-mount python3 over " << sleep
                     << " in a private mount namespace here (needs root or user namespaces)";
    }
    char link[PATH_MAX] = {};
    ASSERT_GT(::readlink(exe.c_str(), link, sizeof link - 1), 0);
    ASSERT_EQ(std::string(link), sleep); // the path text is the same as the host's sleep

    const std::vector<std::string> sleepLibs = korv::test::shownLibrariesOf(sleep);
    const std::vector<std::string> pythonLibs = korv::test::shownLibrariesOf(python);
    ASSERT_NE(sleepLibs, pythonLibs);

    LinuxProcessSource src("/proc");
    PI_Object table(src);
    table.Refresh();
    ASSERT_EQ(table.LastError(), "");
    const auto hostPid = static_cast<std::uint32_t>(host.pid());
    const auto boundPid = static_cast<std::uint32_t>(bound.pid());
    EXPECT_EQ(nameOf(table, hostPid), sleep);
    EXPECT_EQ(nameOf(table, boundPid), sleep);
    EXPECT_EQ(modulesOf(table, hostPid), sleepLibs);
    EXPECT_EQ(modulesOf(table, boundPid), pythonLibs);
}

} // namespace
