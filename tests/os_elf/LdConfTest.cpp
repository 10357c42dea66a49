#include "ElfTestSupport.hpp"

#include "os/elf/LdConf.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

namespace korv::os::elf::test {
namespace {

using Kind = LdConfLine::Kind;

TEST(LdConf, ParsesLinesAsLdconfigDoes) {
    struct Case {
        const char* name;
        const char* text;
        std::vector<std::pair<Kind, std::string>> expected;
    };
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
    dir.write("etc/conf.d/b.conf", std::string("/from-b\n/first\n"));
    dir.write("etc/conf.d/a.conf", std::string("/from-a\ninclude ../nested.conf\n"));
    dir.write("etc/conf.d/ignored.txt", std::string("/not-read\n"));
    dir.write("etc/nested.conf", std::string("relative/dir\n/nested\n"));
    LdConfResult result = readLdConf(conf);
    EXPECT_EQ(result.dirs,
              (std::vector<std::string>{"/first", "/from-a", "/nested", "/from-b", "/last"}));
    ASSERT_EQ(result.problems.size(), 1u) << "the relative directory";
    EXPECT_NE(result.problems[0].find("relative/dir"), std::string::npos);
}

TEST(LdConf, IncludeCyclesStop) {
    TempDir dir;
    std::string conf = dir.write("a.conf", std::string("/a\ninclude b.conf\n"));
    dir.write("b.conf", std::string("/b\ninclude a.conf\ninclude b.conf\n"));
    // A symbolic link is the same file under another name.
    ASSERT_EQ(::symlink((dir.path() + "/a.conf").c_str(), (dir.path() + "/c.conf").c_str()), 0);
    dir.write("d.conf", std::string("include c.conf\n/d\n"));
    EXPECT_EQ(readLdConf(conf).dirs, (std::vector<std::string>{"/a", "/b"}));
    EXPECT_EQ(readLdConf(dir.path() + "/d.conf").dirs,
              (std::vector<std::string>{"/a", "/b", "/d"}));
}

TEST(LdConf, AMissingFileGivesNoDirectoriesAndSaysWhy) {
    LdConfResult result = readLdConf("/nonexistent/ld.so.conf");
    EXPECT_TRUE(result.dirs.empty());
    ASSERT_EQ(result.problems.size(), 1u);
    EXPECT_NE(result.problems[0].find("does not exist"), std::string::npos);
}

} // namespace
} // namespace korv::os::elf::test
