// Refresh in the window over the live system with 20,000 extra processes and
// with a chain of 10,000 (fewer with KORV_STRESS_PROCESSES): the process list is the table, line
// for line, and no process the helper made is missing.
#include "ProcessActions.hpp"
#include "ProcessInfo.hpp"
#include "StressSupport.hpp"
#include "Words.hpp"
#include "korvdialog.hpp"
#include "korvelin.h"

#include "os/StatusBuffer.hpp"
#include "os/linux/LinuxProcessSource.hpp"
#include "ui/IApplication.hpp"
#include "ui/IFrameWindow.hpp"
#include "ui/IListBox.hpp"
#include "ui/IPushButton.hpp"
#include "ui/testing/UiTesting.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <unordered_set>

namespace uitest = korv::uitest;

namespace {

struct Shape {
    const char* mode;
    long stress::StressCounts::*count;
};

void PrintTo(const Shape& s, std::ostream* os) {
    *os << s.mode;
}

class WindowScale : public ::testing::TestWithParam<Shape> {};

TEST_P(WindowScale, RefreshListsEveryProcess) {
    const Shape& shape = GetParam();
    long count = 0;
    stress::processesToStart(shape.count, count);
    if (IsSkipped() || HasFatalFailure()) {
        return;
    }
    korv::os::LinuxProcessSource source;
    PI_Info.SetSource(source);
    uitest::MessageBoxAnswers boxes; // no help file here: its warning is answered
    std::unique_ptr<IFrameWindow> frame(new IFrameWindow(IResourceId(9999)));
    KorvdialogPnl panel(frame.get(), frame.get(), PI_Info);

    stress::HelperGroup group(KORV_STRESS_HELPER, shape.mode, count);
    ASSERT_EQ(group.error(), "");
    uitest::click(*uitest::findChild(panel, PB_REFRESH));

    auto& list = dynamic_cast<IListBox&>(*uitest::findChild(panel, LB_PROCESSES));
    ASSERT_EQ(list.count(), static_cast<unsigned long>(PI_Info.GetNumber()));
    std::unordered_set<std::uint32_t> listed;
    for (int i = 0; i < PI_Info.GetNumber(); ++i) {
        // A process of the machine that someone paused is marked as such.
        const bool paused = (PI_Info.ProcFlags(i) & korv::os::sb::kFlagStopped) != 0;
        ASSERT_EQ(list.itemText(static_cast<unsigned long>(i)),
                  std::string(PI_Info.ProcName(i)) + (paused ? korv::words::tr(kPausedMark) : ""))
            << i;
        listed.insert(PI_Info.ProcId(i));
    }
    for (std::uint32_t pid : group.pids()) {
        ASSERT_TRUE(listed.contains(pid)) << "process " << pid << " is missing";
    }
    EXPECT_TRUE(boxes.shown().empty() || boxes.shown().back().title != "KORVELIN - Refresh");
    PI_Info.SetSource(korv::os::defaultProcessSource());
}

INSTANTIATE_TEST_SUITE_P(Shapes, WindowScale,
                         ::testing::Values(Shape{"flat", &stress::StressCounts::flat},
                                           Shape{"chain", &stress::StressCounts::chain}),
                         [](const auto& testInfo) { return std::string(testInfo.param.mode); });

} // namespace
