/*
 * Runs the loader-configuration reader on text in memory and on small file trees built in
 * temporary directories. parseLdConf is checked alone, line by line. readLdConf is checked from a
 * starting file through its includes: the directories are compared in order, and the problems as
 * the finished messages. The trees bring in glob order, cycles, a symbolic link, a FIFO, a missing
 * file and the limits on files and problems.
 */
#include "ElfTestSupport.hpp"
#include "Messages.hpp"

#include "os/elf/LdConf.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace korv::os::elf::test {
namespace {

using Kind = LdConfLine::Kind;

TEST(LdConf, ParsesLinesAsLdconfigDoes) {
    struct Case {
        const char* name;
        const char* text;
        std::vector<std::pair<Kind, std::string>> expected;
    };
    // From "/opt/lib # trailing comment\r" everything after the '#' goes, then the blank, which
    // leaves /opt/lib. Trailing slashes go too, except that "/" keeps its one. The word include is
    // a keyword when a pattern follows it; alone on a line it is a directory.
    const Case cases[] = {
        {"directories with blanks, comments and CRLF",
         "  /usr/local/lib  \n# a comment\n\n/opt/lib # trailing comment\r\n/lib64///\n",
         {{Kind::directory, "/usr/local/lib"},
          {Kind::directory, "/opt/lib"},
          {Kind::directory, "/lib64"}}},
        {"include with several patterns and a tab",
         "include\t/etc/ld.so.conf.d/*.conf  other.conf\n",
         {{Kind::include, "/etc/ld.so.conf.d/*.conf"}, {Kind::include, "other.conf"}}},
        {"a directory named like the keyword",
         "includes\n/include\ninclude\n",
         {{Kind::directory, "includes"},
          {Kind::directory, "/include"},
          {Kind::directory, "include"}}},
        {"hwcap lines in any case are ignored",
         "hwcap 1 nosegneg\nHWCAP 0 x\n/lib\n",
         {{Kind::directory, "/lib"}}},
        {"old library type suffix",
         "/usr/lib/libc5-compat=libc5\n",
         {{Kind::directory, "/usr/lib/libc5-compat"}}},
        {"the root directory keeps its slash", "/\n", {{Kind::directory, "/"}}},
        {"no final newline", "/a", {{Kind::directory, "/a"}}},
        {"only comments", "#x\n   # y\n", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::pair<Kind, std::string>> got;
        for (const LdConfLine& l : parseLdConf(c.text)) {
            got.emplace_back(l.kind, l.text);
        }
        EXPECT_EQ(got, c.expected);
    }
}

TEST(LdConf, IncludesAreReadInGlobOrderRelativeToTheIncludingFile) {
    TempDir dir;
    std::string conf = dir.write("etc/ld.so.conf", std::string("/first\ninclude conf.d/*.conf\n"
                                                               "include /nonexistent/*.conf\n"
                                                               "/last\n"));
    // Written before a.conf, so that /from-a ahead of /from-b in the result comes from sorted
    // names and not from the order of creation. The second /first must not appear again.
    dir.write("etc/conf.d/b.conf", std::string("/from-b\n/first\n"));
    // The pattern is relative to etc/conf.d, where a.conf lies, and so names etc/nested.conf. An
    // include is expanded where it stands, which puts /nested between /from-a and /from-b.
    dir.write("etc/conf.d/a.conf", std::string("/from-a\ninclude ../nested.conf\n"));
    dir.write("etc/conf.d/ignored.txt", std::string("/not-read\n"));
    dir.write("etc/nested.conf", std::string("relative/dir\n/nested\n"));
    LdConfResult result = readLdConf(conf);
    EXPECT_EQ(result.dirs,
              (std::vector<std::string>{"/first", "/from-a", "/nested", "/from-b", "/last"}));
    ASSERT_EQ(result.problems.size(), 1u) << "the relative directory";
    EXPECT_EQ(korv::messages::ldConfProblem(result.problems[0]),
              dir.path() +
                  "/etc/conf.d/../nested.conf:1: the directory \"relative/dir\" is not an absolute "
                  "path and is skipped.");
}

TEST(LdConf, IncludeCyclesStop) {
    TempDir dir;
    std::string conf = dir.write("a.conf", std::string("/a\ninclude b.conf\n"));
    dir.write("b.conf", std::string("/b\ninclude a.conf\ninclude b.conf\n"));
    // A symbolic link is the same file under another name.
    ASSERT_EQ(::symlink((dir.path() + "/a.conf").c_str(), (dir.path() + "/c.conf").c_str()), 0);
    dir.write("d.conf", std::string("include c.conf\n/d\n"));
    // From d.conf the link c.conf brings in a.conf and then b.conf, whose include of a.conf
    // reaches the same file by its other name. /d comes last because its line follows the include.
    EXPECT_EQ(readLdConf(conf).dirs, (std::vector<std::string>{"/a", "/b"}));
    EXPECT_EQ(readLdConf(dir.path() + "/d.conf").dirs,
              (std::vector<std::string>{"/a", "/b", "/d"}));
}

// Files that all include the whole set: each is read once, the file limit
// holds, and the problems stay few however often the limit is met.
TEST(LdConf, FilesThatIncludeEachOtherAreReadOnceAndProblemsAreBounded) {
    TempDir dir;
    constexpr std::size_t kFiles = 2 * kMaxLdConfFiles;
    const std::string conf = dir.write("ld.so.conf", std::string("include d/*.conf\n"));
    for (std::size_t i = 0; i < kFiles; ++i) {
        char name[32];
        // Four padded digits make the glob order equal to the numeric order, on which the checks
        // of the first and last directory rest.
        std::snprintf(name, sizeof name, "d/%04zu.conf", i);
        dir.write(name, "/lib" + std::to_string(i) + "\ninclude *.conf\ninclude " + dir.path() +
                            "/d/*.conf\nrelative" + std::to_string(i) + "\n");
    }
    const LdConfResult r = readLdConf(conf);
    // ld.so.conf itself is one of the files read.
    ASSERT_EQ(r.dirs.size(), kMaxLdConfFiles - 1);
    EXPECT_EQ(r.dirs.front(), "/lib0");
    // ld.so.conf takes one place of the limit. With 256 files that leaves 255 from d/, giving
    // /lib0 to /lib254.
    EXPECT_EQ(r.dirs.back(), "/lib" + std::to_string(kMaxLdConfFiles - 2));
    // The two extra entries are the note that further problems are not listed and, at the very
    // end, the one about the file limit.
    ASSERT_EQ(r.problems.size(), kMaxLdConfProblems + 2);
    EXPECT_EQ(korv::messages::ldConfProblem(r.problems[kMaxLdConfProblems]),
              "Further problems of the loader configuration are not listed.");
    EXPECT_NE(korv::messages::ldConfProblem(r.problems.back())
                  .find("more than 256 configuration files; the rest is not read."),
              std::string::npos);
}

// A FIFO matched by an include is refused, not waited for.
TEST(LdConf, AFifoAmongTheIncludesIsSkippedWithAReason) {
    TempDir dir;
    const std::string conf = dir.write("ld.so.conf", std::string("include d/*.conf\n/last\n"));
    dir.write("d/b.conf", std::string("/from-b\n"));
    // The name sorts before b.conf, so a blocking open of this FIFO, which has no writer, would
    // hang before /from-b is reached.
    ASSERT_EQ(::mkfifo((dir.path() + "/d/a.conf").c_str(), 0600), 0);
    const LdConfResult r = readLdConf(conf);
    EXPECT_EQ(r.dirs, (std::vector<std::string>{"/from-b", "/last"}));
    ASSERT_EQ(r.problems.size(), 1u);
    EXPECT_EQ(korv::messages::ldConfProblem(r.problems[0]),
              dir.path() + "/d/a.conf: this is not a regular file.");
}

TEST(LdConf, AMissingFileGivesNoDirectoriesAndSaysWhy) {
    LdConfResult result = readLdConf("/nonexistent/ld.so.conf");
    EXPECT_TRUE(result.dirs.empty());
    ASSERT_EQ(result.problems.size(), 1u);
    EXPECT_NE(korv::messages::ldConfProblem(result.problems[0]).find("does not exist"),
              std::string::npos);
}

} // namespace
} // namespace korv::os::elf::test
