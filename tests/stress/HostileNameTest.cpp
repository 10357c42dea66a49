// A real program at a path with blanks, parentheses, control characters and
// bytes that are not UTF-8, renamed ") 1 2 (R" (which a parser that takes the
// first ')' of /proc/PID/stat misreads as state '1', parent 2), with a zombie
// child of the same name: the list and the details show them right, in the
// table and in korvelin-snapshot's output alike.
#include "ProcessDetails.hpp"
#include "ProcessInfo.hpp"
#include "StressSupport.hpp"

#include "../common/TempDir.hpp"

#include "os/linux/LinuxProcessSource.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A directory and a file name a user (or an attacker) may choose: blanks,
// parentheses, newline, tab, an escape sequence, and three bytes that are no
// UTF-8 (a lone continuation byte is among them).
const std::string kDirName = "dir (x) y\nz\t\033[31m \xff\xfe";
const std::string kFileName = "prog ) 1 2 (R \xe9t\xe9 \x80";

// Control characters and the bytes that are no UTF-8 (every byte above 0x7f
// in the names above) as \ooo, everything else as it is.
std::string escaped(const std::string& raw) {
    std::string out;
    for (const char c : raw) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u >= 0x7f) {
            char buf[5];
            std::snprintf(buf, sizeof buf, "\\%03o", u);
            out += buf;
        } else {
            out += c;
        }
    }
    return out;
}

std::size_t blanks(const std::string& s) {
    const std::size_t n = s.find_first_not_of(' ');
    return n == std::string::npos ? s.size() : n;
}

std::string trimmed(const std::string& s) {
    return s.substr(blanks(s));
}

class HostileName : public ::testing::Test {
protected:
    void SetUp() override {
        // The zombie's orphan comes here when the helper is killed, and is reaped.
        prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
        const fs::path dir = root_.path() / kDirName;
        fs::create_directory(dir);
        program_ = (dir / kFileName).string();
        fs::copy_file(KORV_STRESS_HELPER, program_);
        fs::permissions(program_, fs::perms::owner_all);
        shown_ = escaped(program_);
        ASSERT_NE(shown_.find("\\012"), std::string::npos);

        int fds[2];
        ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
        helper_ = fork();
        if (helper_ == 0) {
            dup2(fds[1], 1);
            execl(program_.c_str(), program_.c_str(), "hostile", static_cast<char*>(nullptr));
            std::_Exit(127);
        }
        close(fds[1]);
        char buf[64] = {};
        const ssize_t n = read(fds[0], buf, sizeof buf - 1);
        close(fds[0]);
        ASSERT_GT(n, 6) << "the helper did not start";
        ASSERT_EQ(std::string(buf, 6), "ready ");
        zombie_ = static_cast<std::uint32_t>(std::strtoul(buf + 6, nullptr, 10));
        ASSERT_GT(zombie_, 0u);
    }
    void TearDown() override {
        if (helper_ > 0) {
            kill(helper_, SIGKILL);
            waitpid(helper_, nullptr, 0);
            // Its zombie is this process's child now.
            waitpid(static_cast<pid_t>(zombie_), nullptr, 0);
        }
    }

    int indexOf(PI_Object& table, std::uint32_t pid) {
        for (int i = 0; i < table.GetNumber(); ++i) {
            if (table.ProcId(i) == pid) {
                return i;
            }
        }
        return -1;
    }

    // Checks the helper's and the zombie's entries in `table`.
    void checkTable(PI_Object& table, const std::string& name) {
        table.Refresh();
        ASSERT_EQ(table.LastError(), "");
        const int me = indexOf(table, static_cast<std::uint32_t>(getpid()));
        const int h = indexOf(table, static_cast<std::uint32_t>(helper_));
        const int z = indexOf(table, zombie_);
        ASSERT_GE(me, 0);
        ASSERT_GE(h, 0);
        ASSERT_GE(z, 0);
        const std::string meName = table.ProcName(me);
        const std::string hName = table.ProcName(h);
        const std::string zName = table.ProcName(z);
        EXPECT_EQ(trimmed(hName), name);
        EXPECT_EQ(blanks(hName), blanks(meName) + 2);
        EXPECT_EQ(table.ProcParId(h), static_cast<std::uint32_t>(getpid()));
        EXPECT_EQ(table.ThreadCount(h), 1u);
        EXPECT_EQ(trimmed(zName), "~ ) 1 2 (R <defunct>");
        EXPECT_EQ(blanks(zName), blanks(hName) + 2);
        EXPECT_EQ(table.ProcParId(z), static_cast<std::uint32_t>(helper_));

        const std::vector<std::string> lines = ProcDetailLines(table, h);
        ASSERT_GE(lines.size(), 9u);
        EXPECT_EQ(lines[1], "  " + name);
        EXPECT_EQ(lines[2], "Process ID : " + std::to_string(helper_));
        EXPECT_EQ(lines[4], "Parent Process : " + meName + ", ID : " + std::to_string(getpid()));
        EXPECT_EQ(lines[7], "  Number : 1");
        // The program file is read through /proc/PID/exe, whatever its name
        // and even once it is deleted, so its libraries are listed.
        bool libc = false;
        for (const std::string& l : lines) {
            libc = libc || l.find("libc.so") != std::string::npos;
        }
        EXPECT_TRUE(libc) << "no libc among the modules of " << name;

        const std::vector<std::string> zLines = ProcDetailLines(table, z);
        ASSERT_GE(zLines.size(), 5u);
        EXPECT_EQ(zLines[1], "  ~ ) 1 2 (R <defunct>");
        EXPECT_EQ(zLines[4], "Parent Process : " + hName + ", ID : " + std::to_string(helper_));
        EXPECT_EQ(
            zLines[0],
            "Process Name : (its command name, which the process chose; not its program file)");
        EXPECT_NE(std::find(zLines.begin(), zLines.end(),
                            "  Its modules are not known: the process has ended."),
                  zLines.end());
    }

    // Checks korvelin-snapshot's list and details for the same two processes.
    void checkSnapshot(const std::string& name) {
        const stress::RunResult list = stress::run({KORV_SNAPSHOT});
        ASSERT_EQ(list.status, 0) << list.err;
        const std::vector<std::string> lines = stress::splitLines(list.out);
        std::size_t at = lines.size();
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (trimmed(lines[i]) == name) {
                at = i;
            }
        }
        ASSERT_LT(at, lines.size()) << "no line shows " << name;
        ASSERT_LT(at + 1, lines.size());
        EXPECT_EQ(lines[at + 1], std::string(blanks(lines[at]) + 2, ' ') + "~ ) 1 2 (R <defunct>");

        const stress::RunResult details = stress::run({KORV_SNAPSHOT, "--details"});
        ASSERT_EQ(details.status, 0) << details.err;
        bool helperSeen = false;
        bool zombieSeen = false;
        for (const stress::DetailEntry& e : stress::parseDetails(details.out)) {
            if (e.pid == static_cast<std::uint32_t>(helper_)) {
                helperSeen = true;
                EXPECT_EQ(e.name, name);
                EXPECT_EQ(e.parent, static_cast<std::uint32_t>(getpid()));
            } else if (e.pid == zombie_) {
                zombieSeen = true;
                EXPECT_EQ(e.name, "~ ) 1 2 (R <defunct>");
                EXPECT_EQ(e.parent, static_cast<std::uint32_t>(helper_));
            }
        }
        EXPECT_TRUE(helperSeen);
        EXPECT_TRUE(zombieSeen);
    }

    korv::test::TempDir root_{"korv-hostile"};
    std::string program_;
    std::string shown_;
    pid_t helper_ = -1;
    std::uint32_t zombie_ = 0;
};

TEST_F(HostileName, ShowsInTheTableAndItsDetails) {
    korv::os::LinuxProcessSource source;
    PI_Object table(source);
    checkTable(table, shown_);
    // Refreshing again over the same system changes nothing.
    checkTable(table, shown_);
}

TEST_F(HostileName, ShowsInTheSnapshotsListAndDetails) {
    checkSnapshot(shown_);
}

TEST_F(HostileName, DeletedProgramFileIsMarked) {
    ASSERT_TRUE(fs::remove(program_));
    korv::os::LinuxProcessSource source;
    PI_Object table(source);
    checkTable(table, shown_ + " (deleted)");
    checkSnapshot(shown_ + " (deleted)");
}

} // namespace
