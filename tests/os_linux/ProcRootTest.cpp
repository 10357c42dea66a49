// The libraries of a process in a root of its own (a chroot, a container):
// looked up inside that root as its loader did, never in ours, and named as
// our side names them. A fixture /proc whose root links lead to fake root
// trees, and a real chroot where the machine allows one.
#include "Messages.hpp"
#include "ProcFixture.hpp"

#include "../common/SleepingChild.hpp"
#include "../os_elf/ElfTestSupport.hpp"

#include "os/elf/LdCache.hpp"
#include "os/linux/LinuxProcessSource.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using korv::os::FillResult;
using korv::os::LinuxProcessSource;
using korv::os::elf::test::buildElf;
using korv::os::elf::test::buildLdCache;
using korv::os::elf::test::CacheFormat;
using korv::os::elf::test::ElfLayout;
using korv::test::ProcTree;
using korv::test::Snapshot;
namespace fs = std::filesystem;

Snapshot take(LinuxProcessSource& src) {
    FillResult r{};
    const std::vector<std::byte> buf = korv::test::fill(src, r);
    EXPECT_EQ(r, FillResult::ok);
    return korv::test::readSnapshot(buf, src);
}

ElfLayout needing(std::vector<std::string> needed, std::optional<std::string> runpath = {}) {
    ElfLayout l;
    l.needed = std::move(needed);
    l.runpath = std::move(runpath);
    return l;
}

// A directory tree laid out as a process's root, and one outside it with
// libraries of the same names that must never be named.
struct Roots {
    korv::os::elf::test::TempDir dir;
    std::string jail = dir.path() + "/jail";
    std::string other = dir.path() + "/other";
    std::string host = dir.path() + "/host";

    Roots() {
        const ElfLayout lib;
        // The program, with a run path relative to itself.
        dir.write(
            "jail/opt/bin/prog",
            buildElf(needing({"libjail.so.1", "libcached.so.2", "libconf.so.3", "libdefault.so.4",
                              "libabs.so.5", "libdots.so.6", "libloop.so.7"},
                             "$ORIGIN/../lib")));
        dir.write("jail/opt/lib/libjail.so.1", buildElf(lib));
        // Its loader cache names a library inside it, and two that try to
        // leave it with "..".
        dir.write(
            "jail/etc/ld.so.cache",
            buildLdCache(
                {{korv::os::elf::cacheflags::kElfLibc6 | korv::os::elf::cacheflags::kX8664Lib64,
                  "libcached.so.2", "/cache/libcached.so.2"},
                 {korv::os::elf::cacheflags::kElfLibc6 | korv::os::elf::cacheflags::kX8664Lib64,
                  "libdots.so.6", "/../../../../../.." + host + "/libdots.so.6"}},
                CacheFormat::newOnly));
        dir.write("jail/cache/libcached.so.2", buildElf(lib));
        // Its configuration includes a directory of files; one directory in
        // it is an absolute symbolic link that, followed from our side,
        // would lead to the host directory.
        dir.write("jail/etc/ld.so.conf", std::string("include /etc/ld.so.conf.d/*.conf\n"));
        dir.write("jail/etc/ld.so.conf.d/a.conf", std::string("/conf-lib\n/abs-link\n"));
        dir.write("jail/etc/ld.so.conf.d/b.conf", std::string("/loop\n"));
        dir.write("jail/conf-lib/libconf.so.3", buildElf(lib));
        fs::create_directory_symlink(host, jail + "/abs-link");
        fs::create_directory_symlink("../../../../../../../../.." + host, jail + "/loop");
        dir.write("jail/lib/x86_64-linux-gnu/libdefault.so.4", buildElf(lib));

        // Every name the program needs exists on our side too.
        for (const char* name :
             {"libjail.so.1", "libcached.so.2", "libconf.so.3", "libdefault.so.4", "libabs.so.5",
              "libdots.so.6", "libloop.so.7"}) {
            dir.write(std::string("host/") + name, buildElf(lib));
        }
        // Another root that holds the same program file and no libraries.
        fs::create_directories(other + "/opt/bin");
        fs::create_hard_link(jail + "/opt/bin/prog", other + "/opt/bin/prog");
    }
};

TEST(ProcRoot, LibrariesAreLookedUpInsideTheProcessesOwnRoot) {
    Roots r;
    ProcTree t;
    const std::string prog = r.jail + "/opt/bin/prog";
    // Two processes in the jail, one in another root with the same file, one
    // whose root cannot be read, one in our root running the jail's file.
    const struct {
        std::uint32_t pid;
        std::string exe;
        std::string root; // "" = a root link that cannot be followed
    } procs[] = {
        {50, prog, r.jail}, {51, prog, r.jail}, {52, r.other + "/opt/bin/prog", r.other},
        {53, prog, ""},     {54, prog, "/"},
    };
    for (const auto& p : procs) {
        t.process(p.pid, {.startTime = p.pid});
        t.exe(p.pid, p.exe);
        if (p.root.empty()) {
            fs::create_symlink("root", t.dir(p.pid) / "root"); // a loop
        } else {
            fs::create_directory_symlink(p.root, t.dir(p.pid) / "root");
        }
    }

    LinuxProcessSource src(t.root());
    const Snapshot s = take(src);
    // One look per file and root: the two jailed processes share one.
    EXPECT_EQ(src.programLooks(), 4U);

    const std::vector<std::string> jailed = {
        r.jail + "/opt/bin/../lib/libjail.so.1",
        r.jail + "/cache/libcached.so.2",
        r.jail + "/conf-lib/libconf.so.3",
        r.jail + "/lib/x86_64-linux-gnu/libdefault.so.4",
        "libabs.so.5",  // /abs-link leads to nothing inside the jail
        "libdots.so.6", // ".." stops at the jail's root
        "libloop.so.7",
    };
    ASSERT_NE(s.process(50), nullptr);
    ASSERT_NE(s.process(51), nullptr);
    EXPECT_EQ(s.process(50)->module, s.process(51)->module);
    EXPECT_EQ(s.process(50)->note, "");
    const auto libsOf = [&](std::uint32_t pid) {
        for (const korv::test::SeenModule& m : s.modules) {
            if (m.handle == s.process(pid)->module) {
                return m.libraries;
            }
        }
        return std::vector<std::string>{"<no record>"};
    };
    EXPECT_EQ(libsOf(50), jailed);
    // The same file in another root: a record of its own, nothing found there.
    EXPECT_NE(s.process(52)->module, s.process(50)->module);
    EXPECT_EQ(libsOf(52), (std::vector<std::string>{
                              "libjail.so.1", "libcached.so.2", "libconf.so.3", "libdefault.so.4",
                              "libabs.so.5", "libdots.so.6", "libloop.so.7"}));
    // A root that cannot be read names no file at all, and says why.
    EXPECT_TRUE(libsOf(53).empty());
    EXPECT_EQ(s.process(53)->note,
              "Its modules are not known: its root directory cannot be read (Too many levels of "
              "symbolic links), so where its loader found its libraries is not known.");
    // In our root the jail's file finds its libraries as our loader would.
    EXPECT_EQ(libsOf(54)[0], r.jail + "/opt/bin/../lib/libjail.so.1");
    EXPECT_EQ(libsOf(54)[1], "libcached.so.2");

    // The details of one process say the same.
    korv::os::ProcessFacts f;
    ASSERT_EQ(src.facts({50, 50}, f, korv::os::FactsDepth::withModules), korv::os::FactsRead::ok);
    EXPECT_EQ(f.modules, jailed);
    ASSERT_EQ(src.facts({53, 53}, f, korv::os::FactsDepth::withModules), korv::os::FactsRead::ok);
    EXPECT_EQ(f.modules, std::nullopt);
    EXPECT_EQ(korv::messages::modulesUnknown(f.modulesUnknown), s.process(53)->note);
}

// Roots cost a descriptor and a loader configuration each: past 32 in one
// snapshot, the libraries of processes in further roots are not looked up,
// and their details say so.
TEST(ProcRoot, RootsOpenedInOneSnapshotAreBounded) {
    korv::os::elf::test::TempDir dir;
    const std::string prog = dir.write("prog", buildElf(needing({"libnowhere.so.1"})));
    ProcTree t;
    constexpr std::uint32_t kRoots = 40;
    for (std::uint32_t pid = 100; pid < 100 + kRoots; ++pid) {
        // The same file in each root, so that only the roots tell them apart.
        const std::string root = dir.mkdir("root" + std::to_string(pid));
        fs::create_hard_link(prog, root + "/prog");
        t.process(pid, {.startTime = pid});
        t.exe(pid, root + "/prog");
        fs::create_directory_symlink(root, t.dir(pid) / "root");
    }
    LinuxProcessSource src(t.root());
    src.setScanThreads(1);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const Snapshot s = take(src);
        std::uint32_t refused = 0;
        for (const korv::test::SeenProcess& p : s.processes) {
            if (!p.note.empty()) {
                ++refused;
                EXPECT_EQ(p.note, "Its modules are not known: this snapshot met the roots of more "
                                  "than 32 chroots or containers, and libraries are not looked up "
                                  "in further ones.");
            }
        }
        EXPECT_EQ(refused, kRoots - 32);
    }
}

// The library mapped by a live process, as its maps names it from our side.
std::string mappedEndingIn(pid_t pid, const std::string& end) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::string line;
    while (std::getline(maps, line)) {
        const std::size_t slash = line.find('/');
        if (slash != std::string::npos && line.ends_with(end)) {
            return line.substr(slash);
        }
    }
    return {};
}

std::string realPath(const char* p) {
    char buf[PATH_MAX];
    return ::realpath(p, buf) != nullptr ? buf : "";
}

// Makes `jail` the root of this process: by chroot, or, as a container does,
// by pivot_root in a mount namespace of its own. Ends the process with 77
// where the machine allows neither.
void enterJail(const std::string& jail, bool pivot) {
    // Both need capabilities: ours as root, or those of a user namespace.
    if (::geteuid() != 0 && ::unshare(CLONE_NEWUSER) != 0) {
        ::_exit(77);
    }
    if (!pivot) {
        if (::chroot(jail.c_str()) != 0 || ::chdir("/") != 0) {
            ::_exit(77);
        }
        return;
    }
    // pivot_root(".", "."): the jail, bind-mounted on itself, becomes the
    // root, and the old root is detached beneath it (pivot_root(2)).
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount(jail.c_str(), jail.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0 ||
        ::chdir(jail.c_str()) != 0 || ::syscall(SYS_pivot_root, ".", ".") != 0 ||
        ::umount2(".", MNT_DETACH) != 0 || ::chdir("/") != 0) {
        ::_exit(77);
    }
}

std::string linkOf(const std::string& path) {
    char buf[PATH_MAX];
    const ssize_t n = ::readlink(path.c_str(), buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : "";
}

// A real jail: sleep with its C library and loader copied into it, started
// inside, in a chroot and in a mount namespace of its own. The source names
// the jail's libc exactly as the process's maps does from our side.
TEST(ProcRoot, RealJailsNameTheLibraryTheirLoaderMapped) {
    const std::string sleep = realPath("/usr/bin/sleep");
    const std::string libc = realPath("/lib/x86_64-linux-gnu/libc.so.6");
    const std::string loader = realPath("/lib64/ld-linux-x86-64.so.2");
    if (sleep.empty() || libc.empty() || loader.empty()) {
        GTEST_SKIP() << "needs an x86-64 Debian-style /usr/bin/sleep, libc.so.6 and loader";
    }
    for (const bool pivot : {false, true}) {
        SCOPED_TRACE(pivot ? "pivot_root in a mount namespace" : "chroot");
        const korv::test::TempDir dir("korv-jail");
        const fs::path jail = dir.path();
        fs::create_directories(jail / "bin");
        fs::create_directories(jail / "opt/lib");
        fs::create_directories(jail / "etc");
        fs::create_directories(jail / "lib64");
        fs::copy_file(sleep, jail / "bin/sleep");
        // Its libc where ours is not, found through its own loader cache.
        fs::copy_file(libc, jail / "opt/lib/libc.so.6");
        const korv::os::elf::test::Bytes cache = buildLdCache(
            {{korv::os::elf::cacheflags::kElfLibc6 | korv::os::elf::cacheflags::kX8664Lib64,
              "libc.so.6", "/opt/lib/libc.so.6"}},
            CacheFormat::newOnly);
        std::ofstream((jail / "etc/ld.so.cache").string(), std::ios::binary)
            .write(reinterpret_cast<const char*>(cache.data()),
                   static_cast<std::streamsize>(cache.size()));
        fs::copy_file(loader, jail / "lib64/ld-linux-x86-64.so.2");
        fs::permissions(jail / "bin/sleep", fs::perms::owner_all);
        fs::permissions(jail / "lib64/ld-linux-x86-64.so.2", fs::perms::owner_all);

        korv::test::SleepingChild jailed([&] {
            enterJail(jail.string(), pivot);
            ::execl("/bin/sleep", "sleep", "60", static_cast<char*>(nullptr));
            ::_exit(127);
        });
        // Wait until its loader has mapped libc (or it is gone).
        std::string mapped;
        for (int i = 0; i < 200 && mapped.empty(); ++i) {
            mapped = mappedEndingIn(jailed.pid(), "/libc.so.6");
            if (mapped.empty()) {
                ::usleep(10000);
            }
        }
        if (mapped.empty()) {
            GTEST_SKIP() << "cannot start a program in a jail here (needs root or user namespaces)";
        }
        // Our side names its libc by the jail's path, after the jail's own
        // name where our root reaches it.
        ASSERT_EQ(mapped, (pivot ? "" : realPath(jail.c_str())) + "/opt/lib/libc.so.6");

        LinuxProcessSource src("/proc");
        const Snapshot s = take(src);
        const korv::test::SeenProcess* p = s.process(static_cast<std::uint32_t>(jailed.pid()));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->name, linkOf("/proc/" + jailed.pidText() + "/exe"));
        EXPECT_EQ(p->note, "");
        std::vector<std::string> libs;
        for (const korv::test::SeenModule& m : s.modules) {
            if (m.handle == p->module) {
                libs = m.libraries;
            }
        }
        EXPECT_EQ(libs, std::vector<std::string>{mapped});
    }
}

} // namespace
