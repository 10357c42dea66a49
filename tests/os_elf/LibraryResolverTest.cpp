/*
 * Checks which file each DT_NEEDED name of a program resolves to. The ELF files, ld.so.conf and
 * ld.so.cache are generated in a temporary tree, except for two real fixture programs that are
 * resolved with the machine's own configuration. A test opens the program, hands its descriptor,
 * fstat and path to librariesOf, and compares the answers, which come in DT_NEEDED order. What is
 * remembered between calls shows in parseCount after files and mtimes change, and the limits on
 * work show in lastBound. beginSnapshot is the point from which directory listings and the
 * snapshot's budget start anew.
 */
#include "ElfTestSupport.hpp"
#include "Messages.hpp"

#include "os/elf/ElfReader.hpp"
#include "os/elf/LdConf.hpp"
#include "os/elf/LibraryResolver.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace korv::os::elf::test {
namespace {

// "@" at the start of a fixture path stands for the test's temporary root.
std::string at(const std::string& root, const std::string& s) {
    // Looks at the first character alone: "@/conf/x" becomes the root followed by "/conf/x", while
    // a bare name such as libmissing.so.3, an absolute path or an empty string comes back
    // unchanged.
    return !s.empty() && s[0] == '@' ? root + s.substr(1) : s;
}

// Varies class and machine and leaves the rest of the layout at its defaults. Called without
// arguments it gives a library that the 64-bit x86-64 programs here accept; with others, one they
// must pass over.
ElfLayout library(ElfClass c = ElfClass::elf64, std::uint16_t machine = kEmX86_64) {
    ElfLayout s;
    s.elfClass = c;
    s.machine = machine;
    return s;
}

// An open program file with its fstat, as the /proc scanner hands it over.
struct OpenFile {
    // Stays -1 when the open fails; st is then all zero and the destructor closes nothing.
    int fd = -1;
    struct ::stat st {};
    explicit OpenFile(const std::string& path) {
        // O_NONBLOCK keeps the open from waiting on a FIFO, and O_CLOEXEC keeps the descriptor out
        // of programs started later.
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            ::fstat(fd, &st);
        }
    }
    ~OpenFile() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    // A copy would close the same descriptor a second time.
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
};

// A loader configuration in a temporary tree: ld.so.conf names @/conf, the
// built-in directories are replaced by @/default.
struct System {
    TempDir dir;
    ResolverConfig config;
    System() {
        // This sets the path but writes no file, so a System has no cache until cache() is called.
        config.ldCachePath = dir.path() + "/etc/ld.so.cache";
        config.ldConfPath = dir.path() + "/etc/ld.so.conf";
        config.defaultDirs = {dir.path() + "/default"};
        dir.write("etc/ld.so.conf", "# test\n" + dir.path() + "/conf\n");
    }
    // The entries are taken by value because their "@" paths are rewritten in place. A second call
    // replaces the file, so the cache holds the entries of the last call and not the sum of both.
    void cache(std::vector<CacheEntryFields> entries) const {
        for (CacheEntryFields& e : entries) {
            e.value = at(dir.path(), e.value);
        }
        dir.write("etc/ld.so.cache", buildLdCache(entries, CacheFormat::newOnly));
    }
};

// One thing to create below the root before resolving. Through the defaults, {"conf/libt.so.1"}
// alone stands for a 64-bit x86-64 library; layout has no effect for the directory and text kinds.
struct Placed {
    std::string rel;
    enum { elf, directory, text } kind = elf;
    ElfLayout layout = library();
};

TEST(LibraryResolver, SearchesInTheLoadersOrder) {
    const auto x64 = library();
    const auto i386 = library(ElfClass::elf32, kEmI386);
    const auto arm64 = library(ElfClass::elf64, kEmAarch64);
    // Marks the hardware-capability entries. For libt.so.1 the plain entry must win although it is
    // listed second; for libu.so.1 the marked entry is the only one and is taken.
    const std::uint64_t hwcapBit = 1ull << 62;
    struct Case {
        const char* name;
        ElfLayout program;
        std::vector<Placed> files;
        std::vector<CacheEntryFields> cache;
        std::vector<std::string> expected;
        const char* programPath = "@/app/bin/prog";
    };
    // An rpath or runpath that is not given stays nullopt, and the loop below checks for that
    // before it replaces any "@".
    auto prog = [](std::vector<std::string> needed, std::optional<std::string> rpath = {},
                   std::optional<std::string> runpath = {}) {
        ElfLayout s;
        s.needed = std::move(needed);
        s.rpath = std::move(rpath);
        s.runpath = std::move(runpath);
        return s;
    };
    // libt.so.1 lies in the cache, conf and default directories and must still come back bare,
    // while libu.so.1 is found in the run path: the flag cuts off the system's places but not
    // DT_RUNPATH.
    ElfLayout nodeflib = prog({"libt.so.1", "libu.so.1"}, {}, "@/run");
    nodeflib.noDefaultLib = true;
    // A 64-bit libt.so.1 waits in the DT_RPATH directory and another in the first cache entry. A
    // search that compared names alone would stop at one of them instead of reaching @/c32.
    ElfLayout prog32 = prog({"libt.so.1"}, "@/c64");
    prog32.elfClass = ElfClass::elf32;
    prog32.machine = kEmI386;

    // Where two steps of the search compete, both hold a libt.so.1, so the returned path tells
    // which step answered. Of the cache flags, 0x0303 is accepted for the x86-64 programs, 0x0003
    // and 0x0803 are passed over for them, and 0x0003 is what the 32-bit program takes.
    const Case cases[] = {
        {"the default directories come last",
         prog({"libt.so.1"}),
         {{"default/libt.so.1"}},
         {},
         {"@/default/libt.so.1"}},
        {"ld.so.conf before the default directories",
         prog({"libt.so.1"}),
         {{"conf/libt.so.1"}, {"default/libt.so.1"}},
         {},
         {"@/conf/libt.so.1"}},
        {"ld.so.cache before ld.so.conf",
         prog({"libt.so.1"}),
         {{"cached/libt.so.1"}, {"conf/libt.so.1"}},
         {{0x0303, "libt.so.1", "@/cached/libt.so.1"}},
         {"@/cached/libt.so.1"}},
        {"DT_RPATH before the cache",
         prog({"libt.so.1"}, "@/none:@/rp"),
         {{"rp/libt.so.1"}, {"cached/libt.so.1"}},
         {{0x0303, "libt.so.1", "@/cached/libt.so.1"}},
         {"@/rp/libt.so.1"}},
        {"DT_RUNPATH before the cache",
         prog({"libt.so.1"}, {}, "@/run"),
         {{"run/libt.so.1"}, {"cached/libt.so.1"}},
         {{0x0303, "libt.so.1", "@/cached/libt.so.1"}},
         {"@/run/libt.so.1"}},
        {"DT_RPATH is ignored when DT_RUNPATH exists",
         prog({"libt.so.1"}, "@/rp", "@/run"),
         {{"rp/libt.so.1"}, {"default/libt.so.1"}},
         {},
         {"@/default/libt.so.1"}},
        {"$ORIGIN of a deleted program",
         prog({"libt.so.1"}, {}, "$ORIGIN/../lib"),
         {{"app/lib/libt.so.1"}, {"default/libt.so.1"}},
         {},
         {"@/app/bin/../lib/libt.so.1"},
         "@/app/bin/prog (deleted)"},
        {"$LIB takes the machine's library directory",
         prog({"libt.so.1"}, {}, "@/${LIB}"),
         {{"lib/x86_64-linux-gnu/libt.so.1"}, {"default/libt.so.1"}},
         {},
         {"@/lib/x86_64-linux-gnu/libt.so.1"}},
        {"a library of another class is passed over",
         prog({"libt.so.1"}, "@/rp"),
         {{"rp/libt.so.1", Placed::elf, i386}, {"default/libt.so.1"}},
         {},
         {"@/default/libt.so.1"}},
        {"a library of another machine is passed over",
         prog({"libt.so.1"}, "@/rp"),
         {{"rp/libt.so.1", Placed::elf, arm64}, {"default/libt.so.1"}},
         {},
         {"@/default/libt.so.1"}},
        {"a directory or a text file is not a library",
         prog({"libt.so.1"}, "@/rp:@/tx"),
         {{"rp/libt.so.1", Placed::directory},
          {"tx/libt.so.1", Placed::text},
          {"default/libt.so.1"}},
         {},
         {"@/default/libt.so.1"}},
        {"cache entries for another ABI are passed over",
         prog({"libt.so.1"}),
         {{"cached/libt.so.1"}, {"default/libt.so.1"}},
         {{0x0003, "libt.so.1", "@/cached/libt.so.1"}, {0x0803, "libt.so.1", "@/cached/libt.so.1"}},
         {"@/default/libt.so.1"}},
        {"a cache entry whose file is of another class is passed over",
         prog({"libt.so.1"}),
         {{"cached/libt.so.1", Placed::elf, i386}, {"conf/libt.so.1"}},
         {{0x0303, "libt.so.1", "@/cached/libt.so.1"}},
         {"@/conf/libt.so.1"}},
        {"a hardware-capability entry is the second choice",
         prog({"libt.so.1", "libu.so.1"}),
         {{"hw/libt.so.1"}, {"plain/libt.so.1"}, {"hw/libu.so.1"}},
         {{0x0303, "libt.so.1", "@/hw/libt.so.1", hwcapBit},
          {0x0303, "libt.so.1", "@/plain/libt.so.1"},
          {0x0303, "libu.so.1", "@/hw/libu.so.1", hwcapBit}},
         {"@/plain/libt.so.1", "@/hw/libu.so.1"}},
        {"names with a slash stand as written, unresolved names bare, in DT_NEEDED order",
         prog({"/abs/libz.so", "libmissing.so.3", "sub/libq.so", "libt.so.1"}),
         {{"default/libt.so.1"}},
         {},
         {"/abs/libz.so", "libmissing.so.3", "sub/libq.so", "@/default/libt.so.1"}},
        {"-z nodeflib skips the cache and the system directories",
         nodeflib,
         {{"run/libu.so.1"}, {"cached/libt.so.1"}, {"conf/libt.so.1"}, {"default/libt.so.1"}},
         {{0x0303, "libt.so.1", "@/cached/libt.so.1"}},
         {"libt.so.1", "@/run/libu.so.1"}},
        {"a 32-bit program takes 32-bit libraries",
         prog32,
         {{"c64/libt.so.1"}, {"c32/libt.so.1", Placed::elf, i386}, {"cached64/libt.so.1"}},
         {{0x0303, "libt.so.1", "@/cached64/libt.so.1"}, {0x0003, "libt.so.1", "@/c32/libt.so.1"}},
         {"@/c32/libt.so.1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new tree for each case keeps one case's libraries and cache out of the next one's
        // search.
        System sys;
        const std::string& root = sys.dir.path();
        for (const Placed& f : c.files) {
            if (f.kind == Placed::directory) {
                sys.dir.mkdir(f.rel);
            } else if (f.kind == Placed::text) {
                sys.dir.write(f.rel, std::string("INPUT(-lt)\n"));
            } else {
                sys.dir.write(f.rel, buildElf(f.layout));
            }
        }
        // Cases without entries run with the cache file missing, not with an empty one.
        if (!c.cache.empty()) {
            sys.cache(c.cache);
        }
        ElfLayout program = c.program;
        if (program.rpath) {
            // Each element may start with "@".
            std::string fixed;
            for (std::size_t i = 0; i < program.rpath->size(); ++i) {
                // Replaces an '@' wherever it stands, so "@/none:@/rp" gets the root in both
                // elements; at() would change the first alone.
                fixed += (*program.rpath)[i] == '@' ? root : std::string(1, (*program.rpath)[i]);
            }
            program.rpath = fixed;
        }
        if (program.runpath) {
            // The run paths of the cases have at most one '@', at the very start, so at() is
            // enough; "$ORIGIN/../lib" has none and passes unchanged.
            program.runpath = at(root, *program.runpath);
        }
        OpenFile file(sys.dir.write("app/bin/prog", buildElf(program)));
        LibraryResolver resolver(sys.config);
        std::vector<std::string> expected;
        for (const std::string& e : c.expected) {
            expected.push_back(at(root, e));
        }
        // c.programPath may end in " (deleted)", as /proc shows the path of an unlinked program,
        // although the file opened here still exists under its plain name. It is the path that
        // $ORIGIN is taken from.
        EXPECT_EQ(resolver.librariesOf(file.fd, file.st, at(root, c.programPath)), expected);
        // A library that is not found is no problem of the program file, so the cases that expect
        // bare names also expect none here.
        EXPECT_EQ(resolver.lastProblem(), ElfError::none);
    }
}

// Overwrites the placeholder DT_RPATH string of a copy of the real program.
void patchRpath(Bytes& program, const std::string& rpath) {
    std::string_view placeholder = KORV_RPATH_PLACEHOLDER;
    // The string is replaced in place so that no offset inside the ELF file moves. A longer path
    // would run over the bytes behind the placeholder.
    ASSERT_LE(rpath.size(), placeholder.size());
    auto it = std::search(program.begin(), program.end(), placeholder.begin(), placeholder.end());
    ASSERT_NE(it, program.end());
    // Clearing the whole placeholder first ends the new string: a 25-byte path in a 40-byte
    // placeholder is followed by 15 zero bytes instead of the old text's tail.
    std::fill_n(it, placeholder.size(), 0);
    std::copy(rpath.begin(), rpath.end(), it);
}

TEST(LibraryResolver, ResolvesARealProgramsRpathAndTheSystemsLibraries) {
    TempDir dir;
    Bytes program = readFile(KORV_FIXTURE_RPATH_PROG);
    patchRpath(program, dir.path() + "/rlib");
    OpenFile file(dir.write("bin/prog", program));
    std::string lib =
        dir.write(std::string("rlib/") + KORV_FIXTURE_SONAME, readFile(KORV_FIXTURE_LIB));

    LibraryResolver resolver; // the machine's own ld.so.cache and ld.so.conf
    const std::vector<std::string>& libs =
        resolver.librariesOf(file.fd, file.st, dir.path() + "/bin/prog");
    // The fixture library's own name is not in the system cache, so only the
    // DT_RPATH directory can have given this path.
    EXPECT_NE(std::find(libs.begin(), libs.end(), lib), libs.end());
    // A bare name in this list would mean a library that was not found, so the leading slash is
    // checked as well as the file.
    for (const std::string& l : libs) {
        // libc, libstdc++ and the rest come from the system and exist.
        EXPECT_EQ(l.front(), '/') << l;
        EXPECT_TRUE(std::filesystem::is_regular_file(l)) << l;
    }
    // The directory of libc differs between distributions, so the end of the path is all that is
    // compared.
    EXPECT_TRUE(std::any_of(libs.begin(), libs.end(),
                            [](const std::string& l) { return l.ends_with("/libc.so.6"); }));
}

TEST(LibraryResolver, ResolvesARealProgramsOriginRunpath) {
    TempDir dir;
    OpenFile file(dir.write("app/bin/prog", readFile(KORV_FIXTURE_RUNPATH_PROG)));
    dir.write(std::string("app/lib/") + KORV_FIXTURE_SONAME, readFile(KORV_FIXTURE_LIB));
    LibraryResolver resolver;
    // The suffix has to be cut off before the program's directory is taken for $ORIGIN. The answer
    // keeps the "/../" of the run path as written, which is why the expected path has it too.
    const auto& libs =
        resolver.librariesOf(file.fd, file.st, dir.path() + "/app/bin/prog (deleted)");
    EXPECT_NE(
        std::find(libs.begin(), libs.end(), dir.path() + "/app/bin/../lib/" + KORV_FIXTURE_SONAME),
        libs.end());
}

TEST(LibraryResolver, AnUnchangedFileIsParsedOnce) {
    System sys;
    sys.dir.write("default/libt.so.1", buildElf(library()));
    ElfLayout layout;
    layout.needed = {"libt.so.1"};
    std::string path = sys.dir.write("app/bin/prog", buildElf(layout));
    // The same contents under another inode: this must count as a second parse, since files are
    // told apart by identity and not by what they hold.
    std::string other = sys.dir.write("app/bin/other", buildElf(layout));
    LibraryResolver resolver(sys.config);
    const std::vector<std::string> expected = {sys.dir.path() + "/default/libt.so.1"};
    {
        OpenFile f(path);
        EXPECT_EQ(resolver.librariesOf(f.fd, f.st, path), expected);
        EXPECT_EQ(resolver.librariesOf(f.fd, f.st, path), expected);
        EXPECT_EQ(resolver.parseCount(), 1u);
    }
    {
        OpenFile f(path); // opened again: same device, inode, size and mtime
        EXPECT_EQ(resolver.librariesOf(f.fd, f.st, path), expected);
        EXPECT_EQ(resolver.parseCount(), 1u);
    }
    {
        OpenFile f(other);
        EXPECT_EQ(resolver.librariesOf(f.fd, f.st, other), expected);
        EXPECT_EQ(resolver.parseCount(), 2u);
    }
    // Touching the file gives it a new mtime: it is read again.
    struct timespec times[2] = {{0, UTIME_OMIT}, {12345, 678}};
    // UTIME_OMIT leaves the access time alone. A fixed modification time, unlike the current time,
    // can be set to the very same value again after the rewrite below.
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    {
        OpenFile f(path);
        EXPECT_EQ(resolver.librariesOf(f.fd, f.st, path), expected);
        EXPECT_EQ(resolver.parseCount(), 3u);
    }
    // Rewritten in place with other contents and the same mtime: the size differs.
    layout.needed = {"libt.so.1", "libv.so.2"};
    sys.dir.write("app/bin/prog", buildElf(layout));
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    {
        OpenFile f(path);
        // libv.so.2 exists nowhere in the tree, but its bare name still counts, which makes two
        // entries.
        EXPECT_EQ(resolver.librariesOf(f.fd, f.st, path).size(), 2u);
        EXPECT_EQ(resolver.parseCount(), 4u);
    }
}

TEST(LibraryResolver, DamagedAndForeignFilesAreRememberedToo) {
    System sys;
    std::string path = sys.dir.write("prog.sh", std::string("#!/bin/sh\necho hi\n"));
    ElfLayout layout;
    layout.needed = {"libt.so.1"};
    Bytes damaged = buildElf(layout);
    // Byte 4 of an ELF file holds its class. The magic number in bytes 0 to 3 stays intact, so the
    // file is taken for ELF and then fails on the class, unlike the script.
    damaged[4] = 9; // no such ELF class
    std::string bad = sys.dir.write("bad", damaged);
    LibraryResolver resolver(sys.config);
    // Four calls on two files must parse each file once, so the count ends at 2. As the files
    // alternate, the second round also shows that lastProblem belongs to the latest call and is
    // remembered with the file, not left over from the latest parse.
    for (int round = 0; round < 2; ++round) {
        OpenFile script(path);
        EXPECT_TRUE(resolver.librariesOf(script.fd, script.st, path).empty());
        EXPECT_NE(
            std::string(korv::messages::elfError(resolver.lastProblem())).find("not an ELF file"),
            std::string::npos);
        OpenFile b(bad);
        EXPECT_TRUE(resolver.librariesOf(b.fd, b.st, bad).empty());
        EXPECT_NE(std::string(korv::messages::elfError(resolver.lastProblem())).find("class"),
                  std::string::npos);
    }
    EXPECT_EQ(resolver.parseCount(), 2u);

    struct ::stat dirStat {};
    ASSERT_EQ(::stat(sys.dir.path().c_str(), &dirStat), 0);
    // A directory is refused without being parsed: the descriptor is -1 and the count stays at 2.
    EXPECT_TRUE(resolver.librariesOf(-1, dirStat, sys.dir.path()).empty());
    EXPECT_NE(resolver.lastProblem(), ElfError::none);
    EXPECT_EQ(resolver.parseCount(), 2u);
}

TEST(LibraryResolver, ANewLdCacheChangesTheAnswerWithoutParsingAgain) {
    System sys;
    sys.dir.write("old/libt.so.1", buildElf(library()));
    sys.dir.write("new/libt.so.1", buildElf(library()));
    sys.cache({{0x0303, "libt.so.1", "@/old/libt.so.1"}});
    ElfLayout layout;
    layout.needed = {"libt.so.1"};
    std::string path = sys.dir.write("prog", buildElf(layout));
    OpenFile f(path);
    LibraryResolver resolver(sys.config);
    EXPECT_EQ(resolver.librariesOf(f.fd, f.st, path).at(0), sys.dir.path() + "/old/libt.so.1");

    sys.cache({{0x0303, "libt.so.1", "@/new/libt.so.1"}});
    struct timespec times[2] = {{0, UTIME_OMIT}, {1000, 0}};
    // "old" and "new" are equally long, so both caches have the same size, and they may be written
    // within one tick of the file system's clock. The explicit mtime gives the resolver a
    // difference to see.
    ASSERT_EQ(::utimensat(AT_FDCWD, sys.config.ldCachePath.c_str(), times, 0), 0);
    EXPECT_EQ(resolver.librariesOf(f.fd, f.st, path).at(0), sys.dir.path() + "/new/libt.so.1");

    // A damaged cache counts as none: ld.so.conf still answers.
    sys.dir.write("conf/libt.so.1", buildElf(library()));
    // The text begins with the real format's magic string but ends before a full header, so
    // recognising the magic alone must not be enough to accept the file.
    sys.dir.write("etc/ld.so.cache", std::string("glibc-ld.so.cache1.1 but cut short"));
    EXPECT_EQ(resolver.librariesOf(f.fd, f.st, path).at(0), sys.dir.path() + "/conf/libt.so.1");
    // The answer changed twice, yet the program was parsed once: its DT_NEEDED list is kept and
    // the search alone is repeated.
    EXPECT_EQ(resolver.parseCount(), 1u);
}

// A run path is searched with each directory once and at most kMaxRunPathDirs
// of them, and each directory is listed once per snapshot: a library put
// there later is seen only after beginSnapshot.
TEST(LibraryResolver, RunPathsAreBoundedAndDirectoriesListedOncePerSnapshot) {
    System sys;
    // The first directory twenty times: the repeats do not count against the bound.
    std::string runpath;
    for (int i = 0; i < 20; ++i) {
        runpath += "$ORIGIN/r0:";
    }
    // r0 comes once more here, and the distinct directories run up to r(kMaxRunPathDirs + 9). With
    // a bound of 64, say, r63 is the last one searched: libb.so lies there and is found, while
    // libc.so in r64 is not.
    for (std::size_t i = 0; i < kMaxRunPathDirs + 10; ++i) {
        runpath += "$ORIGIN/r" + std::to_string(i) + ":";
    }
    // Removes the last colon, which would otherwise add an empty element to the path.
    runpath.pop_back();
    sys.dir.write("r3/liba.so", buildElf(library()));
    sys.dir.write("r" + std::to_string(kMaxRunPathDirs - 1) + "/libb.so", buildElf(library()));
    sys.dir.write("r" + std::to_string(kMaxRunPathDirs) + "/libc.so", buildElf(library()));
    ElfLayout prog = library();
    prog.type = 2; // ET_EXEC
    prog.runpath = runpath;
    prog.needed = {"liba.so", "libb.so", "libc.so", "libd.so"};
    const std::string path = sys.dir.write("prog", buildElf(prog));
    LibraryResolver resolver(sys.config);
    resolver.beginSnapshot();
    const std::vector<std::string> expected = {
        sys.dir.path() + "/r3/liba.so",
        sys.dir.path() + "/r" + std::to_string(kMaxRunPathDirs - 1) + "/libb.so",
        "libc.so", // past the bound
        "libd.so",
    };
    {
        const OpenFile f(path);
        EXPECT_EQ(resolver.librariesOf(f.fd, f.st, path), expected);
    }
    // Appears after r5 was listed; the program is touched so that it is resolved again.
    sys.dir.write("r5/libd.so", buildElf(library()));
    // Gives the program a new mtime before opening it again, so that the resolver searches afresh
    // instead of repeating its remembered answer. Each call therefore needs an mtime that differs
    // from the one before.
    const auto resolveTouched = [&](time_t mtime) {
        const struct timespec times[2] = {{0, UTIME_NOW}, {mtime, 0}};
        ::utimensat(AT_FDCWD, path.c_str(), times, 0);
        const OpenFile f(path);
        return resolver.librariesOf(f.fd, f.st, path);
    };
    // The program is resolved again, but r5 is still known by the listing made before libd.so
    // arrived, so the name stays bare until the next snapshot.
    EXPECT_EQ(resolveTouched(1).back(), "libd.so");
    resolver.beginSnapshot();
    EXPECT_EQ(resolveTouched(2).back(), sys.dir.path() + "/r5/libd.so");
}

// Directories, cache entries and configuration files that the check refuses
// (on a mount that may not answer) are passed over as if absent: the loader's
// next choice is taken, and nothing below them is asked about.
TEST(LibraryResolver, WhatMayNotBeReadIsPassedOver) {
    System sys;
    const std::string root = sys.dir.path();
    // Replaces the configuration that System wrote. The include stands before the plain directory,
    // so refusing it must not stop the lines after it from being used.
    sys.dir.write("etc/ld.so.conf", "include " + root + "/remote-conf/*.conf\n" + root + "/conf\n");
    sys.dir.write("remote-conf/a.conf", root + "/from-remote\n");
    // The files in the refused places are valid libraries too, so the refusal alone explains why
    // they are not chosen.
    for (const char* rel : {"remote-run/liba.so", "run/liba.so", "remote-cache/libb.so",
                            "default/libb.so", "from-remote/libc.so"}) {
        sys.dir.write(rel, buildElf(library()));
    }
    sys.cache({{0x0303, "libb.so", "@/remote-cache/libb.so"}});
    std::vector<std::string> asked;
    sys.config.mayRead = [&](const korv::os::FileTree&, const std::string& path) {
        asked.push_back(path);
        // "/from-remote" does not contain "/remote" and would be allowed. libc.so stays bare
        // because a.conf, which names that directory, is itself not read.
        return path.find("/remote") == std::string::npos;
    };
    ElfLayout program;
    program.needed = {"liba.so", "libb.so", "libc.so"};
    program.runpath = root + "/remote-run:" + root + "/run";
    OpenFile file(sys.dir.write("app/bin/prog", buildElf(program)));
    LibraryResolver resolver(sys.config);
    EXPECT_EQ(
        resolver.librariesOf(file.fd, file.st, root + "/app/bin/prog"),
        (std::vector<std::string>{root + "/run/liba.so", root + "/default/libb.so", "libc.so"}));
    // One refused place from each source: a run path directory, the file of a cache entry, and the
    // directory of an include pattern. The last is asked about without its "*.conf", since
    // matching the pattern would already read the directory.
    for (const std::string& wanted :
         {root + "/remote-run", root + "/remote-cache/libb.so", root + "/remote-conf"}) {
        EXPECT_NE(std::find(asked.begin(), asked.end(), wanted), asked.end()) << wanted;
    }
}

// A root anyone can make (a user namespace allows chroot): a loader
// configuration of a megabyte naming 110,000 directories and programs naming
// 1,024 libraries each. The work per program and per snapshot stays bounded,
// every name is still given, and the problem says which bound was reached; a
// new snapshot may look again.
TEST(LibraryResolver, LoaderWorkIsBoundedPerProgramAndPerSnapshot) {
    System sys;
    std::string conf;
    for (int i = 0; i < 110'000; ++i) {
        conf += "/d" + std::to_string(i) + "\n"; // no such directories: quick to try
    }
    sys.dir.write("etc/ld.so.conf", conf);
    sys.dir.write("default/liblast.so", buildElf(library()));
    ElfLayout prog = library();
    prog.type = 2; // ET_EXEC
    // Fills every place but one with libraries that exist nowhere, so that each has to be tried in
    // directory after directory. The one that exists takes the last place and makes
    // kMaxNeededEntries in all.
    for (std::size_t i = 0; i + 1 < kMaxNeededEntries; ++i) {
        prog.needed.push_back("lib" + std::to_string(i) + ".so");
    }
    prog.needed.push_back("liblast.so");
    LibraryResolver resolver(sys.config);
    resolver.beginSnapshot();
    const auto resolveCopy = [&](int n) {
        const ElfLayout& copy = prog; // each at a path of its own: another file, another parse
        const std::string path = sys.dir.write("p" + std::to_string(n), buildElf(copy));
        const OpenFile f(path);
        // The list is returned by value, so first keeps its contents while later calls run.
        return resolver.librariesOf(f.fd, f.st, path);
    };
    const std::vector<std::string> first = resolveCopy(0);
    ASSERT_EQ(first.size(), kMaxNeededEntries);
    EXPECT_EQ(first.front(), "lib0.so");
    EXPECT_EQ(first.back(), "liblast.so"); // not looked for: the program's bound came first
    // Reaching a bound is told through lastBound and is no error of the file.
    EXPECT_EQ(resolver.lastProblem(), ElfError::none);
    EXPECT_EQ(resolver.lastBound(), (LoaderBound{LoaderBound::Kind::searchDirs, kMaxSearchDirs}));
    EXPECT_EQ(korv::messages::loaderBound(resolver.lastBound()),
              "Not every library was looked for: one program's search directories (run paths, "
              "loader configuration, system directories) are bounded at " +
                  std::to_string(kMaxSearchDirs) + ", and the rest were not searched.");

    // Program after program, until the snapshot's bound of look-ups is met.
    const LoaderBound ofSnapshot{LoaderBound::Kind::snapshotLookups, kMaxSnapshotLookups};
    // The limit of 40 ends the loop even if the bound is never met; the check after it then fails.
    for (int n = 1; n < 40 && resolver.lastBound() != ofSnapshot; ++n) {
        EXPECT_EQ(resolveCopy(n).size(), kMaxNeededEntries);
    }
    EXPECT_EQ(resolver.lastBound(), ofSnapshot);
    resolver.beginSnapshot();
    resolveCopy(100);
    // The program's own bound may be met again, as it was for the first copy, so the check is just
    // that the snapshot's bound no longer applies.
    EXPECT_FALSE(resolver.lastBound().ofSnapshot());
}

// The configuration's own bounds: the directories kept and the bytes read
// of all its files together.
TEST(LibraryResolver, LoaderConfigurationIsReadWithinItsBounds) {
    TempDir dir;
    std::string many;
    for (std::size_t i = 0; i < kMaxLdConfDirs + 5; ++i) {
        many += "/d" + std::to_string(i) + "\n";
    }
    dir.write("many.conf", many);
    const LdConfResult dirs = readLdConf(dir.path() + "/many.conf");
    EXPECT_EQ(dirs.dirs.size(), kMaxLdConfDirs);
    EXPECT_EQ(dirs.bound, (LoaderBound{LoaderBound::Kind::configDirs, kMaxLdConfDirs}));

    // Files of nearly a megabyte each, all included: the total bound stops
    // the reading before the files' count does.
    std::string includes = "include " + dir.path() + "/big/*.conf\n";
    dir.write("top.conf", includes);
    // A single comment line. The 100 bytes left over make room for the directory line before it,
    // so each file stays just below the limit for one file and still yields one directory.
    const std::string filler(kMaxLdConfBytes - 100, '#');
    for (int i = 0; i < 10; ++i) {
        dir.write("big/" + std::to_string(i) + ".conf", "/b" + std::to_string(i) + "\n" + filler);
    }
    const LdConfResult bytes = readLdConf(dir.path() + "/top.conf");
    EXPECT_LE(bytes.bytesRead, kMaxLdConfTotalBytes);
    // If the total were four times the limit for one file, four files would fit and the fifth
    // would exceed it. The few bytes of top.conf fit into the slack that the files leave.
    EXPECT_EQ(bytes.dirs.size(), kMaxLdConfTotalBytes / kMaxLdConfBytes);
    EXPECT_EQ(bytes.bound, (LoaderBound{LoaderBound::Kind::configBytes, kMaxLdConfTotalBytes}));
}

} // namespace
} // namespace korv::os::elf::test
