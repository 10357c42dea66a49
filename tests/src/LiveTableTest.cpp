// The table over the live system: this test process is listed once per
// listing under its real parent, with its own thread records.
#include "ProcessInfo.hpp"

#include "os/linux/LinuxProcessSource.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

TEST(LiveTable, ThisProcessHangsUnderItsParent) {
    korv::os::LinuxProcessSource source;
    PI_Object table(source);
    table.Refresh();
    ASSERT_TRUE(table.LastError().empty()) << table.LastError();
    const auto me = static_cast<std::uint32_t>(getpid());
    const auto parent = static_cast<std::uint32_t>(getppid());
    int mine = -1;
    for (int i = 0; i < table.GetNumber(); ++i) {
        if (table.ProcId(i) == me) {
            mine = i;
            break;
        }
    }
    ASSERT_GE(mine, 0);
    EXPECT_EQ(table.ProcParId(mine), parent);
    EXPECT_GE(table.ThreadCount(mine), 1u);
    EXPECT_EQ(std::string(table.ThreadInfo(mine, 0))
                  .rfind("  ThreadId : 1, ThreadSysId : " + std::to_string(me) + ", Prty ", 0),
              0u);
    const std::string name = table.ProcName(mine);
    const std::size_t blanks = name.find_first_not_of(' ');
    // The parent is the nearest entry above with two blanks less.
    for (int k = mine - 1; k >= 0; --k) {
        const std::string above = table.ProcName(k);
        if (above.find_first_not_of(' ') + 2 == blanks) {
            EXPECT_EQ(table.ProcId(k), parent);
            break;
        }
    }
    // The program file's libraries: a dynamically linked test names libc.
    bool libc = false;
    for (int m = 0; m < table.ModuleNumber(mine); ++m) {
        libc = libc || std::string(table.ModuleName(mine, m)).find("libc.so") != std::string::npos;
    }
    EXPECT_TRUE(libc);
}
