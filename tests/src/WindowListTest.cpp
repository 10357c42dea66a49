// The process panel's lists: the process list in table order, the details of
// the selected process, the focus and the tab order, Refresh.
#include "WindowFixture.hpp"

namespace {

using namespace korv::test;

// --- The process list --------------------------------------------------------

TEST_F(AppTest, PanelAfterConstructionShowsTheTable) {
    std::unique_ptr<IFrameWindow> frame(hostFrame());
    KorvdialogPnl panel(frame.get(), frame.get(), PI_Info);
    auto& list = child<IListBox>(panel, LB_PROCESSES);
    // Each level of the tree adds two blanks. The last process has parent 0, so it stands at the
    // left edge.
    EXPECT_EQ(uitest::listItems(list),
              (Lines{"/sbin/init", "  /bin/sh", "    /usr/bin/edit", "/usr/bin/sleep"}));
    // The list follows the table row by row, so the index of an item is also the row of its
    // process.
    EXPECT_EQ(uitest::listItems(list), tableNames());
    // -1 means that no item is selected.
    EXPECT_EQ(list.selection(), -1);
    EXPECT_EQ(child<IListBox>(panel, LB_PROCINFO).count(), 0u);
    auto& kill = child<IPushButton>(panel, PB_KILL);
    // Greyed is told here by colours and by the missing tab stop, and both change when a process
    // is selected.
    EXPECT_EQ(kill.color(IButton::foreground), IColor(140, 140, 140));
    EXPECT_EQ(kill.color(IButton::border), IColor(180, 180, 180));
    EXPECT_FALSE(kill.isTabStop());
    EXPECT_TRUE(child<IPushButton>(panel, PB_HELP).isDefault());
    // The ~ marks the letter after it, l, the one that the main window takes with Alt.
    EXPECT_EQ(kill.text(), "Ki~ll");
    EXPECT_EQ(child<IStaticText>(panel, ST_PROCINFO).text(), "Process Info :");
}

TEST_F(AppTest, EmptySnapshotGivesAnEmptyList) {
    // SetUp has filled the source already, so it is emptied before the panel reads it.
    fake().clear();
    std::unique_ptr<IFrameWindow> frame(hostFrame());
    KorvdialogPnl panel(frame.get(), frame.get(), PI_Info);
    EXPECT_EQ(child<IListBox>(panel, LB_PROCESSES).count(), 0u);
}

TEST_F(AppTest, SelectingAProcessShowsItsDetailsAndArmsKill) {
    std::unique_ptr<IFrameWindow> frame(hostFrame());
    KorvdialogPnl panel(frame.get(), frame.get(), PI_Info);
    auto& list = child<IListBox>(panel, LB_PROCESSES);
    auto& details = child<IListBox>(panel, LB_PROCINFO);
    uitest::clickItem(list, 2);
    // The parent's name keeps the indentation it has in the list, hence the extra blanks before
    // /bin/sh. One snapshot gives no CPU share, as there is no earlier one to measure against.
    EXPECT_EQ(uitest::listItems(details),
              (Lines{"Process Name :", "  /usr/bin/edit", "Process ID : 70023",
                     "Process Priority : 120", "Parent Process :   /bin/sh, ID : 17", "",
                     "Threads :", "  Number : 2", "  ThreadId : 1, ThreadSysId : 70023, Prty 120",
                     "  ThreadId : 2, ThreadSysId : 70024, Prty 139", "",
                     "Modules :", "  /lib/x86_64-linux-gnu/libc.so.6", "", "CPU time : 12.34 s",
                     "CPU share : unknown: it is measured between two refreshes",
                     "Resident memory : 1.2 GiB", "Private memory : 300 MiB"}));
    auto& kill = child<IPushButton>(panel, PB_KILL);
    EXPECT_EQ(kill.color(IButton::foreground), IColor(0, 0, 0));
    EXPECT_EQ(kill.color(IButton::border), IColor(130, 130, 130));
    EXPECT_TRUE(kill.isTabStop());

    // A selection in the details list changes nothing.
    const Lines before = uitest::listItems(details);
    // Both lists report selections to the panel, so it has to tell them apart; otherwise row 3 of
    // the details would be taken for a process.
    uitest::clickItem(details, 3);
    EXPECT_EQ(uitest::listItems(details), before);
}

TEST_F(AppTest, TheSelectedProcessStaysSelectedAndKillStillAsks) {
    std::unique_ptr<IFrameWindow> frame(hostFrame());
    KorvdialogPnl panel(frame.get(), frame.get(), PI_Info);
    frame->show();
    auto& list = child<IListBox>(panel, LB_PROCESSES);
    auto& details = child<IListBox>(panel, LB_PROCINFO);
    uitest::clickItem(list, 2);
    const Lines shown = uitest::listItems(details);
    ASSERT_EQ(shown.at(1), "  /usr/bin/edit");
    // A click below the items and a click with Ctrl held on the selected item could each clear a
    // selection. Neither may, or Kill would be armed with nothing to act on.
    uitest::clickBelowItems(list);
    uitest::clickItem(list, 2, uitest::control);
    EXPECT_EQ(list.selection(), 2);
    EXPECT_EQ(uitest::listItems(details), shown);
    EXPECT_TRUE(child<IPushButton>(panel, PB_KILL).isTabStop());
    // Cancel is enough here: the test is about the question and the process it names.
    boxes_.answer(IMessageBox::cancel);
    uitest::click(child<IPushButton>(panel, PB_KILL));
    // The panel stands alone, without a main window and its help warning, so this box is the only
    // one.
    ASSERT_EQ(boxes_.shown().size(), 1u);
    EXPECT_EQ(boxes_.shown()[0].text, "Your really want to kill the process with ID 70023 ?");
}

// Deep in a chain a name is its indentation and its whole path, and the
// details find the modules of its program.
TEST_F(AppTest, ADeepProcessKeepsItsWholeNameAndItsModules) {
    fake().clear();
    constexpr std::uint32_t kDepth = 300;
    // Each process is the child of the one before it, and process 1 has parent 0. Process 300
    // therefore lies at depth 299.
    for (std::uint32_t pid = 1; pid <= kDepth; ++pid) {
        fake().addProcess(pid, pid - 1, "/usr/bin/sh");
    }
    fake().addModule("/usr/bin/sh", {"/lib/x86_64-linux-gnu/libc.so.6"});
    std::unique_ptr<IFrameWindow> frame(hostFrame());
    KorvdialogPnl panel(frame.get(), frame.get(), PI_Info);
    auto& list = child<IListBox>(panel, LB_PROCESSES);
    ASSERT_EQ(list.count(), kDepth);
    // The last row is 299, which gives 2 * 299 = 598 blanks before the path. A name cut to a fixed
    // length would fail here.
    EXPECT_EQ(list.itemText(kDepth - 1), std::string(2 * (kDepth - 1), ' ') + "/usr/bin/sh");
    EXPECT_EQ(uitest::listItems(list), tableNames());
    list.select(kDepth - 1);
    const Lines details = uitest::listItems(child<IListBox>(panel, LB_PROCINFO));
    ASSERT_GE(details.size(), 3u);
    // The details show the path behind two blanks, whatever the depth in the list.
    EXPECT_EQ(details[1], "  /usr/bin/sh");
    // The parent is process 299 at depth 298, so its name comes with 2 * 298 = 596 blanks.
    EXPECT_EQ(details[4], "Parent Process : " + std::string(2 * (kDepth - 2), ' ') +
                              "/usr/bin/sh, ID : " + std::to_string(kDepth - 1));
    EXPECT_NE(std::find(details.begin(), details.end(), "  /lib/x86_64-linux-gnu/libc.so.6"),
              details.end());
}

TEST_F(AppTest, SelectionNotificationsByControl) {
    std::unique_ptr<IFrameWindow> frame(hostFrame());
    KorvdialogPnl panel(frame.get(), frame.get(), PI_Info);
    auto& details = child<IListBox>(panel, LB_PROCINFO);
    const auto notify = [&](unsigned long id) {
        // The parameter holds two values: the control's id in the lower 16 bits and the kind of
        // notification above them.
        IControlEvent e(IEvent(&panel, kMsgControl, id | (kLnSelect << 16), 0));
        return panel.selected(e);
    };
    // Nothing is selected: the notification is taken and changes nothing.
    EXPECT_TRUE(notify(LB_PROCESSES));
    EXPECT_EQ(details.count(), 0u);
    EXPECT_FALSE(child<IPushButton>(panel, PB_KILL).isTabStop());
    EXPECT_TRUE(notify(LB_PROCINFO));
    // An id that is none of the panel's lists gives false, so the notification is left to others.
    EXPECT_FALSE(notify(1234));
}

TEST_F(AppTest, TabMovesThroughTheControlsInCreationOrder) {
    KorvelinWin win(IWindow::desktopWindow(), nullptr);
    win.setFocus();
    win.show();
    uitest::processEvents();
    KorvdialogPnl& panel = *win.panel();
    // Puts the focus on a control, presses Tab there and returns the id of the control that has it
    // next, or 0 if none has.
    const auto tabFrom = [&](unsigned long id) {
        uitest::findChild(panel, id)->setFocus();
        uitest::sendKey(*uitest::findChild(panel, id), '\t');
        IWindow* now = uitest::focusWindow();
        return now != nullptr ? now->id() : 0ul;
    };
    // Kill is no tab stop until a process is selected.
    EXPECT_EQ(tabFrom(PB_EXIT), static_cast<unsigned long>(PB_HELP));
    EXPECT_EQ(tabFrom(PB_HELP), static_cast<unsigned long>(LB_PROCINFO));
    EXPECT_EQ(tabFrom(LB_PROCINFO), static_cast<unsigned long>(LB_PROCESSES));
    EXPECT_EQ(tabFrom(LB_PROCESSES), static_cast<unsigned long>(PB_REFRESH));
    // This closes the circle of Help, details, process list, Refresh and Exit, with Kill left out.
    EXPECT_EQ(tabFrom(PB_REFRESH), static_cast<unsigned long>(PB_EXIT));
    uitest::clickItem(dynamic_cast<IListBox&>(*uitest::findChild(panel, LB_PROCESSES)), 0);
    // With a process selected, Kill takes its place between Refresh and Exit.
    EXPECT_EQ(tabFrom(PB_REFRESH), static_cast<unsigned long>(PB_KILL));
}

TEST_F(AppTest, TheProcessListHasTheFocusWhenTheMainWindowOpens) {
    KorvelinWin win(IWindow::desktopWindow(), nullptr);
    // The focus is asked for before the window is shown, and processEvents lets it settle before
    // it is read.
    win.setFocus();
    win.show();
    uitest::processEvents();
    IWindow* focused = uitest::focusWindow();
    ASSERT_NE(focused, nullptr);
    EXPECT_EQ(focused->id(), static_cast<unsigned long>(LB_PROCESSES));
    // The tab order is the panel's own: on from the process list to Refresh.
    uitest::sendKey(*focused, '\t');
    ASSERT_NE(uitest::focusWindow(), nullptr);
    EXPECT_EQ(uitest::focusWindow()->id(), static_cast<unsigned long>(PB_REFRESH));
}

// --- Commands ------------------------------------------------------------------

// A program at a path with blanks, parentheses, a newline (escaped by the
// source as \012) and a byte that is not UTF-8 shows as the table holds it,
// with the bad byte as a replacement character.
TEST_F(AppTest, HostileNamesShowInTheListTheDetailsAndTheKillBox) {
    fake().clear();
    // The doubled backslash puts the four characters \012 in the path, not a newline. The escape
    // \xff ends at the slash, which is no hex digit.
    const std::string path = "/tmp/a b (c)\\012) 1 2 (R\xff/prog";
    // EF BF BD is the replacement character U+FFFD in UTF-8, one for the single bad byte.
    const std::string shown = "/tmp/a b (c)\\012) 1 2 (R\xEF\xBF\xBD/prog";
    fake().addProcess(1, 0, "/sbin/init");
    fake().addProcess(4242, 1, path);
    std::unique_ptr<IFrameWindow> frame(hostFrame());
    KorvdialogPnl panel(frame.get(), frame.get(), PI_Info);
    auto& list = child<IListBox>(panel, LB_PROCESSES);
    EXPECT_EQ(list.itemText(1), "  " + shown);
    uitest::clickItem(list, 1);
    EXPECT_EQ(child<IListBox>(panel, LB_PROCINFO).itemText(1), "  " + shown);
    boxes_.answer(IMessageBox::cancel);
    uitest::click(child<IPushButton>(panel, PB_KILL));
    ASSERT_FALSE(boxes_.shown().empty());
    // The question names the process by its ID alone, so no part of the path gets into it.
    EXPECT_EQ(boxes_.shown().back().text, "Your really want to kill the process with ID 4242 ?");
}

TEST_F(AppTest, PanelCommandsOutsideItsOwnAreNotHandled) {
    std::unique_ptr<IFrameWindow> frame(hostFrame());
    KorvdialogPnl panel(frame.get(), frame.get(), PI_Info);
    for (unsigned long id : {1000ul, 1004ul, 1005ul, 1006ul, 1007ul, 1010ul, 5001ul, 65535ul}) {
        // The event goes straight to the panel's command(), so false shows that the panel itself
        // passes the id on.
        ICommandEvent e(IEvent(&panel, kMsgCommand, id, kCmdSrcOther));
        EXPECT_FALSE(panel.command(e)) << id;
    }
}

TEST_F(AppTest, RefreshTakesANewSnapshotAndGreysKill) {
    std::unique_ptr<IFrameWindow> frame(hostFrame());
    KorvdialogPnl panel(frame.get(), frame.get(), PI_Info);
    auto& list = child<IListBox>(panel, LB_PROCESSES);
    // Selects a process first, so that Refresh has a selection, details and an armed Kill to
    // clear.
    uitest::clickItem(list, 1);
    fake().addProcess(500000, 1, "/usr/bin/new");
    uitest::click(child<IPushButton>(panel, PB_REFRESH));
    // tableNames() is read after the refresh, so this compares the list with the new table, which
    // includes the added process.
    EXPECT_EQ(uitest::listItems(list), tableNames());
    EXPECT_EQ(list.count(), 5u);
    EXPECT_EQ(list.selection(), -1);
    EXPECT_EQ(child<IListBox>(panel, LB_PROCINFO).count(), 0u);
    EXPECT_FALSE(child<IPushButton>(panel, PB_KILL).isTabStop());
}

} // namespace
