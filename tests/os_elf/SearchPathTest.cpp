/*
 * Checks on plain strings how a run path separated by colons becomes a list of absolute
 * directories. expandSearchPath takes the token values from a DynamicTokens, and originOf derives
 * the value for $ORIGIN from a program's path.
 */
#include "os/elf/SearchPath.hpp"

#include <gtest/gtest.h>

namespace korv::os::elf {
namespace {

TEST(SearchPath, ExpandsTokensAsTheLoaderDoes) {
    const DynamicTokens tokens{"/opt/app/bin", "lib/x86_64-linux-gnu", "x86_64"};
    struct Case {
        const char* value;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"/a:/b/", {"/a", "/b"}},
        {"$ORIGIN/../lib", {"/opt/app/bin/../lib"}},
        {"${ORIGIN}/lib:$ORIGIN", {"/opt/app/bin/lib", "/opt/app/bin"}},
        {"/usr/$LIB/app:/usr/${LIB}",
         {"/usr/lib/x86_64-linux-gnu/app", "/usr/lib/x86_64-linux-gnu"}},
        {"/opt/$PLATFORM/lib:/${PLATFORM}x", {"/opt/x86_64/lib", "/x86_64x"}},
        // A name character after the token makes it another, unknown token.
        {"/p/$ORIGINAL:/q/$LIBS", {"/p/$ORIGINAL", "/q/$LIBS"}},
        {"/cost$:/a$b", {"/cost$", "/a$b"}},
        {"${ORIGIN", {}},
        // Empty and relative elements name the process's working directory.
        {"::/x:lib:./y", {"/x"}},
        {"", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(expandSearchPath(c.value, tokens), c.expected) << c.value;
    }
}

TEST(SearchPath, ElementsWithUnknownTokensAreDropped) {
    const DynamicTokens noOrigin{"", "lib64", ""};
    // An empty token value counts as unknown and drops its whole element. Put in as it is, it
    // would turn $ORIGIN/lib into /lib, a directory the program did not name.
    EXPECT_EQ(expandSearchPath("$ORIGIN/lib:/a:/$PLATFORM:/$LIB", noOrigin),
              (std::vector<std::string>{"/a", "/lib64"}));
}

TEST(SearchPath, OriginIsTheProgramsDirectory) {
    EXPECT_EQ(originOf("/usr/bin/prog"), "/usr/bin");
    EXPECT_EQ(originOf("/usr/bin/prog (deleted)"), "/usr/bin");
    // The suffix is cut at the very end of the path; the same text inside a directory name stays.
    EXPECT_EQ(originOf("/opt/my (deleted) dir/prog (deleted)"), "/opt/my (deleted) dir");
    EXPECT_EQ(originOf("/init"), "/");
    // Without a slash there is no directory to give, and the empty result makes expandSearchPath
    // drop the $ORIGIN elements.
    EXPECT_EQ(originOf("prog"), "");
    EXPECT_EQ(originOf(""), "");
}

} // namespace
} // namespace korv::os::elf
