// Finding the help file: the current directory, then the HELP path, then the
// installed help directory.
#include "ui/help/HelpSearch.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace korv::help;

namespace {

constexpr const char* kName = "KORVELIN.HLP";
// A variable used for these tests in place of HELP, so the user's own help path has no say in the
// results.
constexpr const char* kVar = "KORV_TEST_HELP";

// A scratch tree with a working directory, two HELP directories and an
// installed directory; the test runs inside "work".
class HelpSearch : public testing::Test {
protected:
    void SetUp() override {
        // The process number and the test name keep tests that run at the same time in separate
        // trees.
        root_ = fs::path(testing::TempDir()) /
                ("help_search_" + std::to_string(::getpid()) + "_" +
                 testing::UnitTest::GetInstance()->current_test_info()->name());
        // A tree left by an earlier run with the same process number could hold help files that
        // change which one is found.
        fs::remove_all(root_);
        for (const char* d : {"work", "helpA", "helpB", "inst"}) {
            fs::create_directories(root_ / d);
        }
        // Must be read before the next line changes it, as TearDown returns there.
        old_ = fs::current_path();
        fs::current_path(root_ / "work");
        ::unsetenv(kVar);
    }
    void TearDown() override {
        // Goes back before the tree is removed. Otherwise the process would be left in a deleted
        // directory, and the next SetUp could not read its current one.
        fs::current_path(old_);
        ::unsetenv(kVar);
        fs::remove_all(root_);
    }
    // The stream is a temporary, so the file is written and closed by the end of the statement. It
    // holds a header and no panels, which would not parse; the search does not look at that.
    void put(const char* dir) { std::ofstream(root_ / dir / kName) << ".korvhelp 1\n"; }
    std::string at(const char* dir) const { return (root_ / dir / kName).string(); }
    std::string dir(const char* d) const { return (root_ / d).string(); }
    void setPath(const std::string& value) { ::setenv(kVar, value.c_str(), 1); }
    // The full search, with "inst" as the sole installed directory. DosSearchPath by itself covers
    // only the first two stages.
    std::optional<std::string> locate() const { return locateHelpFile(kName, kVar, {dir("inst")}); }

    fs::path root_, old_;
};

} // namespace

TEST_F(HelpSearch, CurrentDirectoryWinsOverHelpPath) {
    put("work");
    put("helpA");
    setPath(dir("helpA"));
    char result[256];
    // With 3, the current directory is searched first and the second argument is the name of a
    // variable holding the path.
    ASSERT_EQ(DosSearchPath(3, kVar, kName, result, sizeof result), kNoError);
    EXPECT_EQ(std::string(result), at("work"));
    EXPECT_EQ(locate(), at("work"));
}

TEST_F(HelpSearch, HelpPathIsSearchedInOrderWithEitherSeparator) {
    put("helpA");
    put("helpB");
    put("inst");
    // An empty entry and a missing directory are passed over.
    setPath(dir("nowhere") + ";;" + dir("helpB") + ":" + dir("helpA"));
    char result[256];
    // The path reads nowhere;;helpB:helpA. helpB wins because it is listed before helpA, and the
    // copy in "inst" is never reached.
    ASSERT_EQ(DosSearchPath(3, kVar, kName, result, sizeof result), kNoError);
    EXPECT_EQ(std::string(result), at("helpB"));
    EXPECT_EQ(locate(), at("helpB"));
}

TEST_F(HelpSearch, InstalledDirectoryComesLast) {
    put("inst");
    setPath(dir("helpA"));
    char result[256];
    // The installed directory is unknown to DosSearchPath, so it fails here while locate goes on
    // and finds the file.
    EXPECT_EQ(DosSearchPath(3, kVar, kName, result, sizeof result), kErrorFileNotFound);
    EXPECT_EQ(locate(), at("inst"));
}

TEST_F(HelpSearch, NoneFound) {
    // A directory of that name is not a help file.
    fs::create_directories(root_ / "work" / kName);
    // Filled beforehand to show that a failed search empties the buffer instead of leaving an old
    // path in it.
    char result[256] = "stale";
    EXPECT_EQ(DosSearchPath(3, kVar, kName, result, sizeof result), kErrorEnvvarNotFound);
    EXPECT_STREQ(result, "");
    setPath(dir("helpA"));
    // The variable is now set, so the error changes from a missing variable to a missing file.
    EXPECT_EQ(DosSearchPath(3, kVar, kName, result, sizeof result), kErrorFileNotFound);
    EXPECT_EQ(locate(), std::nullopt);
}

TEST_F(HelpSearch, DescriptionNamesTheFileAndEveryPlaceLookedIn) {
    const std::string here = "KORVELIN.HLP was looked for in the current directory (" +
                             fs::current_path().string() + ")";
    const std::string inst = " and in " + dir("inst") + "; none of them holds it.";
    struct Row {
        const char* what;
        // No value means the variable is unset, which the description words differently from one
        // that is set but empty.
        std::optional<std::string> path;
        std::string dirs;
    };
    // A value made up of separators alone counts as empty, and empty entries between directories
    // are left out of the list.
    for (const Row& row : {
             Row{"unset", std::nullopt, "not set"},
             Row{"empty", "", "empty"},
             Row{"only separators", ":;", "empty"},
             Row{"two and an empty entry", dir("helpA") + "::" + dir("helpB"),
                 dir("helpA") + ", " + dir("helpB")},
         }) {
        SCOPED_TRACE(row.what);
        if (row.path) {
            setPath(*row.path);
        } else {
            ::unsetenv(kVar);
        }
        EXPECT_EQ(describeHelpSearch(kName, kVar, {dir("inst")}),
                  here + ", in the directories of the environment variable " + kVar + " (" +
                      row.dirs + ")" + inst);
    }
}

TEST_F(HelpSearch, ResultThatDoesNotFitIsRefused) {
    put("work");
    // One more than the length, for the terminating NUL. A buffer one byte smaller would hold the
    // characters but not the NUL, and is refused.
    const std::size_t need = at("work").size() + 1;
    std::string result(need, 'x');
    EXPECT_EQ(DosSearchPath(3, kVar, kName, result.data(), need - 1), kErrorBufferOverflow);
    EXPECT_EQ(DosSearchPath(3, kVar, kName, result.data(), need), kNoError);
    EXPECT_EQ(DosSearchPath(3, kVar, nullptr, result.data(), need), kErrorInvalidParameter);
}

TEST_F(HelpSearch, WithoutFlagTwoTheCurrentDirectoryIsNotSearched) {
    // This copy would win if the current directory were searched, so finding the one in helpA
    // proves that it is not.
    put("work");
    put("helpA");
    char result[256];
    // Flag 0: the argument is the path itself.
    ASSERT_EQ(DosSearchPath(0, dir("helpA").c_str(), kName, result, sizeof result), kNoError);
    EXPECT_EQ(std::string(result), at("helpA"));
}

// The directories are the program's own: beside the executable, below the
// prefix it lies in, and where it was configured to install its help.
TEST(InstalledHelpDirs, BesideTheExecutableThenTheProgramsOwnDirectories) {
    // On Linux this link leads to the running test program, whose location decides the first two
    // directories.
    const fs::path exeDir = fs::read_symlink("/proc/self/exe").parent_path();
    const std::vector<std::string> dirs =
        installedHelpDirs("/opt/acme/share/acme-help", "share/acme-help");
    // For a program in /x/bin the list would be /x/bin, /x/share/acme-help and then the configured
    // directory, in the order they are to be tried.
    EXPECT_EQ(dirs, (std::vector<std::string>{exeDir.string(),
                                              (exeDir.parent_path() / "share/acme-help").string(),
                                              "/opt/acme/share/acme-help"}));
    // The configured directory is not listed twice when the executable's
    // prefix leads there too.
    const std::string same = (exeDir.parent_path() / "share/acme-help").string();
    EXPECT_EQ(installedHelpDirs(same, "share/acme-help"),
              (std::vector<std::string>{exeDir.string(), same}));
}
