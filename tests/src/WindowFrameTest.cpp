// The main window and the frames around the panel: geometry, commands and
// accelerators, colours, screen readers, product information, the logo,
// exceptions, help.
#include "WindowFixture.hpp"

namespace {

using namespace korv::test;

// --- Geometry ---------------------------------------------------------------

TEST_F(AppTest, ProcessPanelGeometryInDialogUnits) {
    // The unique_ptr owns the frame that hostFrame() makes with new. The panel is declared after
    // it, so it is destroyed first, while its parent still exists.
    std::unique_ptr<IFrameWindow> frame(hostFrame());
    KorvdialogPnl panel(frame.get(), frame.get(), PI_Info);
    // At the 6 x 16 font from SetUp a horizontal unit is 6/4 = 1.5 pixels and a vertical one 16/8
    // = 2 pixels. The rectangles here read left, bottom, right, top, with the origin at the lower
    // left.
    EXPECT_EQ(panel.size(), ISize(550, 470));
    const struct {
        unsigned long id;
        IRectangle rect;
    } cases[] = {
        {PB_KILL, {76, 194, 136, 222}},    {LB_PROCESSES, {10, 232, 537, 438}},
        {LB_PROCINFO, {10, 10, 537, 158}}, {ST_PROCESSES, {10, 448, 88, 464}},
        {PB_REFRESH, {10, 194, 70, 222}},  {PB_HELP, {481, 194, 541, 222}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(uitest::findChild(panel, c.id)->rect(), c.rect) << "control " << c.id;
    }
    // Fractions are cut, not rounded: x 1 gives 1.5, kept as 1, and x 3 gives 4.5, kept as 4,
    // while y 1 gives exactly 2.
    EXPECT_EQ(panel.mapDialogRect(IRectangle(1, 1, 3, 1)), IRectangle(1, 2, 4, 2));
    // The corners go in right and top first and still come out in order: 7 * 1.5 = 10.5 becomes
    // 10, 116 * 2 = 232, 358 * 1.5 = 537, 219 * 2 = 438. This is the rectangle that LB_PROCESSES
    // has above.
    EXPECT_EQ(panel.mapDialogRect(IRectangle(358, 219, 7, 116)), IRectangle(10, 232, 537, 438));
}

TEST_F(AppTest, ProductPanelGeometryInDialogUnits) {
    // Replaces the 6 x 16 of SetUp before the panel is built. At a height of 15 a vertical unit is
    // 15/8 = 1.875 pixels, so cutting shows vertically too, which a height of 16 would hide.
    uitest::setSystemFontMetrics(7, 15);
    std::unique_ptr<IFrameWindow> frame(hostFrame());
    Pi_dialogPnl panel(frame.get(), frame.get());
    EXPECT_EQ(panel.size(), ISize(525, 281));
    EXPECT_EQ(uitest::findChild(panel, ST_PRODUCT)->rect(), IRectangle(1, 241, 523, 273));
    EXPECT_EQ(uitest::findChild(panel, PB_OK)->rect(), IRectangle(234, 5, 304, 31));
    EXPECT_EQ(child<IStaticText>(panel, ST_PRODUCT).text(), "KORVELIN v1.2");
    EXPECT_EQ(child<IPushButton>(panel, PB_OK).text(), "Ok");
}

TEST_F(AppTest, MainWindowPlacementTitleAndClient) {
    uitest::setSystemFontMetrics(8, 16);
    KorvelinWin win(IWindow::desktopWindow(), nullptr);
    // That is 742 wide and 520 high at this font. The same rectangle serves as the starting frame
    // in several rows of the KeepOnWorkArea test.
    EXPECT_EQ(win.rect(), IRectangle(36, 8, 778, 528));
    EXPECT_EQ(win.titleText(), "Halvane - KORVELIN v1.2");
    EXPECT_EQ(win.client(), win.panel());
    EXPECT_EQ(win.panel()->id(), static_cast<unsigned long>(ID_PROCESS_PANEL));
    // Pins the number behind PB_HELP, not just the lookup: a renumbered constant would still find
    // the button but fail here.
    EXPECT_EQ(uitest::findChild(*win.panel(), PB_HELP)->id(), 1001u);
}

// --- The main window ------------------------------------------------------------

TEST_F(AppTest, MainWindowCommandTable) {
    KorvelinWin win(IWindow::desktopWindow(), nullptr);
    // command() is called directly, without any dispatch, so false means that the window itself
    // leaves these ids to whoever comes next.
    for (unsigned long id : {5000ul, 5002ul, 5007ul, 1003ul, 1008ul, 4005ul}) {
        ICommandEvent e(IEvent(&win, kMsgCommand, id, kCmdSrcOther));
        EXPECT_FALSE(win.command(e)) << id;
    }
}

TEST_F(AppTest, AcceleratorsReachThePanel) {
    KorvelinWin win(IWindow::desktopWindow(), nullptr);
    win.show();
    auto& list = child<IListBox>(*win.panel(), LB_PROCESSES);
    // Added after the window has read its processes, so the list can only reach five items if
    // Alt+R really takes a new snapshot.
    fake().addProcess(500000, 1, "/usr/bin/new");
    uitest::sendKey(win, 'R', uitest::alt);
    EXPECT_EQ(list.count(), 5u);
    uitest::clickItem(list, 4); // /usr/bin/sleep, below the new child of init
    // The answer has to be in place before the key is sent, because the question is asked while
    // Alt+L is being handled.
    boxes_.answer(IMessageBox::enter);
    uitest::sendKey(win, 'l', uitest::alt);
    // standardSnapshot() emptied kills, so a single entry shows that one kill was sent and that it
    // went to the process clicked above.
    EXPECT_EQ(fake().kills, (std::vector<korv::os::ProcessKey>{{400000, 0}}));
}

// The main window's grey is forced; under a dark palette what sits on it must
// still read (WCAG AA: 4.5:1), while the lists keep the palette's colours.
// Under the light palette the window keeps its own grey and Kill its own
// colours; under a dark one they are moved onto the palette, so that the
// labels, the panel and the action bar share the palette's window colour.
// In both every text reads on what it sits on (4.5:1), and Kill's greyed and
// armed looks stay apart. Under the light palette the greyed Kill keeps its
// own grey text, which reads less (it marks a button with nothing to act on).
TEST_F(AppTest, UnderADarkPaletteTheWindowTakesThePaletteAndEveryTextReads) {
    // The palette outlives the windows of this test. Restoring it in a destructor puts the default
    // back even if the test is left by an exception.
    struct Restore {
        ~Restore() { uitest::useDarkPalette(false); }
    } restore;
    // Each round builds its own window after the palette is set, so the colours chosen at
    // construction are covered as well as those at painting.
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark palette" : "default palette");
        uitest::useDarkPalette(dark);
        KorvelinWin win(IWindow::desktopWindow(), nullptr);
        win.show();
        uitest::processEvents();
        const IColor window = dark ? IColor(53, 53, 53) : IColor(200, 200, 200);
        EXPECT_EQ(uitest::renderedLooks(*uitest::findChild(*win.panel(), ST_PROCESSES)).background,
                  window);
        EXPECT_EQ(uitest::renderedLooks(win).background, window) << "the action bar";

        IWindow& kill = *uitest::findChild(*win.panel(), PB_KILL);
        // Taken while nothing is selected yet. The looks are held by value, so they can be
        // compared with the armed ones after the click has changed the button.
        const uitest::RenderedLooks greyed = uitest::renderedLooks(kill);
        uitest::clickItem(*dynamic_cast<IListBox*>(uitest::findChild(*win.panel(), LB_PROCESSES)),
                          1);
        const uitest::RenderedLooks armed = uitest::renderedLooks(kill);
        EXPECT_NE(greyed.text, armed.text);
        // A contrast that is higher by more than 2 keeps the two states apart for someone who
        // can't tell the hues, not only by a differing colour value.
        EXPECT_GT(armed.contrast, greyed.contrast + 2);
        if (dark) {
            EXPECT_GE(greyed.contrast, 4.5);
        }
        // Kill is armed by now, so the loop measures its armed colours. Its greyed look was
        // measured above and is held to 4.5 only under the dark palette.
        for (const unsigned long id : {ST_PROCESSES, ST_PROCINFO, PB_KILL, PB_EXIT, PB_HELP,
                                       PB_REFRESH, LB_PROCESSES, LB_PROCINFO}) {
            SCOPED_TRACE(id);
            EXPECT_GE(uitest::textContrast(*uitest::findChild(*win.panel(), id)), 4.5);
        }
        EXPECT_GE(uitest::textContrast(win), 4.5) << "the action bar";
        win.hide();
    }
}

// What a screen reader learns of the main window through the toolkit's
// accessibility interfaces.
TEST_F(AppTest, ScreenReadersLearnRolesNamesAndDescriptions) {
    using Info = uitest::AccessibleInfo;
    KorvelinWin win(IWindow::desktopWindow(), nullptr);
    win.show();
    EXPECT_EQ(uitest::accessibleInfo(win), (Info{"frame", "Halvane - KORVELIN v1.2", ""}));
    EXPECT_EQ(uitest::accessibleInfo(*win.panel()).role, "panel");
    auto& list = child<IListBox>(*win.panel(), LB_PROCESSES);
    EXPECT_EQ(uitest::accessibleInfo(list), (Info{"list", "Processes", ""}));
    EXPECT_EQ(uitest::accessibleInfo(child<IListBox>(*win.panel(), LB_PROCINFO)),
              (Info{"list", "Process Info", ""}));

    // The tree depth, shown as blanks, is said in words.
    const std::vector<Info> lines = uitest::accessibleListItems(list);
    // An ASSERT, since the lines below index up to 3 and would read past the end of a shorter
    // list.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], (Info{"list item", "/sbin/init", "Depth 0, process ID 1, /sbin/init"}));
    // The depth counts the parents: 70023 is a child of 17, which is a child of 1. Process 400000
    // has parent 0, so it starts a tree of its own at depth 0.
    EXPECT_EQ(lines[2].description, "Depth 2, process ID 70023, /usr/bin/edit");
    EXPECT_EQ(lines[3].description, "Depth 0, process ID 400000, /usr/bin/sleep");

    // The greyed Kill says why; armed it needs no word.
    IWindow& kill = *uitest::findChild(*win.panel(), PB_KILL);
    EXPECT_EQ(uitest::accessibleInfo(kill),
              (Info{"push button", "Kill", "No process is selected: Kill has nothing to act on"}));
    uitest::clickItem(list, 1);
    EXPECT_EQ(uitest::accessibleInfo(kill).description, "");
    // Refresh drops the selection, which greys Kill again and has to bring the explanation back.
    uitest::click(*uitest::findChild(*win.panel(), PB_REFRESH));
    EXPECT_EQ(uitest::accessibleInfo(kill).description,
              "No process is selected: Kill has nothing to act on");

    // Menu items are named without the accelerator hint.
    std::vector<std::string> names;
    // Separators are written as "-" here, so that the comparison below also fixes where the groups
    // of the menus begin and end.
    for (const Info& item : uitest::accessibleMenuItems(win)) {
        names.push_back(item.role == "separator" ? "-" : item.name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{
                         "Process", "End tree...", "Find...", "Find next", "Busiest", "Largest",
                         "Pause", "Continue", "Lower priority", "Refresh every 2 seconds",
                         "Connect to...", "-", "Exit", "Help", "General help...", "Keys help...",
                         "Help index...", "-", "Product information..."}));
}

TEST_F(AppTest, TheProductInformationFrameIsAFrameWithItsTitle) {
    KorvelinWin win(IWindow::desktopWindow(), nullptr);
    win.show();
    // Stays empty if the modal frame never comes up, which the ASSERT below tells apart from a
    // frame with wrong details.
    std::optional<uitest::AccessibleInfo> info;
    // Has to be set before the key: the callback runs while the modal frame is up, inside sendKey.
    // Its click on Ok ends the frame and so lets sendKey return.
    uitest::onNextModal([&](IFrameWindow& frame) {
        info = uitest::accessibleInfo(frame);
        uitest::click(*uitest::findChild(*frame.client(), PB_OK));
    });
    uitest::sendKey(win, 'P', uitest::alt);
    ASSERT_TRUE(info);
    EXPECT_EQ(*info, (uitest::AccessibleInfo{"frame", "Halvane - KORVELIN v1.2 Product Info", ""}));
}

TEST(KeepOnWorkArea, MovesAFrameOnlyAsFarAsItMustToShowItWithItsTitleBarAndBorders) {
    // A 1366 x 768 screen at scale 2 is a desktop of 683 x 384; a panel of 27
    // at its top leaves (0, 0) - (683, 357).
    const IRectangle small(0, 0, 683, 357);
    // Rectangles are left, bottom, right, top, with y growing upwards. In the decoration the
    // second number is the title bar and the last the bottom border; both lie outside the frame's
    // rectangle.
    const struct {
        const char* what;
        IRectangle frame, area;
        IFrameDecoration decoration;
        IRectangle want;
    } rows[] = {
        {"fits: left as it is",
         {36, 8, 778, 528},
         {0, 0, 1280, 997},
         {0, 20, 0, 0},
         {36, 8, 778, 528}},
        {"fits exactly with its title bar",
         {0, 0, 100, 80},
         {0, 0, 100, 100},
         {0, 20, 0, 0},
         {0, 0, 100, 80}},
        {"title bar under a top panel",
         {36, 8, 778, 528},
         {0, 0, 1280, 540},
         {0, 20, 0, 0},
         {36, 0, 778, 520}},
        {"larger than the small screen: top left kept in",
         {36, 8, 778, 528},
         small,
         {0, 20, 0, 0},
         {0, -183, 742, 337}},
        {"off the right edge", {900, 100, 1200, 300}, {0, 0, 1024, 768}, {}, {724, 100, 1024, 300}},
        {"below a dock at the bottom",
         {10, 0, 210, 100},
         {0, 40, 1024, 768},
         {},
         {10, 40, 210, 140}},
        {"on a second screen to the right",
         {100, 10, 400, 300},
         {1366, 0, 2646, 1024},
         {},
         {1366, 10, 1666, 300}},
        {"its borders too: up by the one at its bottom, in by the one at its side",
         {0, 0, 200, 100},
         {0, 0, 1024, 768},
         {2, 20, 2, 1},
         {2, 1, 202, 101}},
        {"a title bar taller than the room above it",
         {36, 8, 778, 528},
         {0, 0, 1280, 540},
         {1, 30, 1, 1},
         {36, -10, 778, 510}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // The size is kept in every row; only the position changes. For the top panel, 528 + 20 =
        // 548 is 8 above 540, so the frame goes down by 8. Where not everything fits, the top left
        // wins: on the small screen the top becomes 357 - 20 = 337 and the bottom 337 - 520 =
        // -183. With the title bar of 30, 558 is 18 too high, and the bottom ends at -10 although
        // that is off the area.
        EXPECT_EQ(KeepOnWorkArea(row.frame, row.area, row.decoration), row.want);
    }
}

TEST_F(AppTest, MainWindowOnASmallScaledScreenShowsItsTitleBar) {
    uitest::setSystemFontMetrics(8, 16);
    // The desktop and the work area are both set before the window is made, since it is placed
    // during construction.
    uitest::setDesktopSize(ISize(683, 384));
    uitest::setWorkArea(IRectangle(0, 0, 683, 357));
    KorvelinWin win(IWindow::desktopWindow(), nullptr);
    // Fitted to the work area, title bar included (ScreenFitTest has more).
    const IRectangle r = win.rect();
    // At this font the window is 742 wide on a roomy desktop. A left edge at 0 and a right edge
    // within 683 therefore mean that it was made smaller, which KeepOnWorkArea alone doesn't do.
    EXPECT_EQ(r.left(), 0);
    EXPECT_LE(r.right(), 683);
    EXPECT_GE(r.bottom(), 0);
    // The title bar lies above the frame's rectangle, so its height is added to reach the upper
    // edge of the work area, 357.
    EXPECT_EQ(r.top() + win.decorationHeight(), 357);
    // TearDown clears the work area but not the desktop size, so the size goes back here to the
    // value SetUp gives it.
    uitest::setDesktopSize(ISize(1024, 768));
}

TEST_F(AppTest, ProductInformationIsCentredOnTheWorkArea) {
    // A panel of 28 at the top and a dock of 40 at the bottom.
    uitest::setWorkArea(IRectangle(0, 40, 1024, 740));
    KorvelinWin win(IWindow::desktopWindow(), nullptr);
    win.show();
    std::optional<IRectangle> rect;
    uitest::onNextModal([&](IFrameWindow& frame) {
        rect = frame.rect();
        uitest::click(*uitest::findChild(*frame.client(), PB_OK));
    });
    uitest::sendKey(win, 'P', uitest::alt);
    ASSERT_TRUE(rect);
    EXPECT_NEAR(rect->center().x(), 512, 1);
    // The middle of the work area is (40 + 740) / 2 = 390, that of the whole desktop 384. The
    // tolerance of 1 allows for halving an odd size and still tells the two apart.
    EXPECT_NEAR(rect->center().y(), 390, 1);
}

TEST_F(AppTest, ProductInformationTwiceEachCentredAndGone) {
    KorvelinWin win(IWindow::desktopWindow(), nullptr);
    win.show();
    std::vector<IRectangle> rects;
    std::vector<std::string> titles;
    // Rectangles, titles and handles are copied out during the callback, because each frame is
    // gone once its round is over.
    std::vector<IWindowHandle> handles;
    for (int round = 0; round < 2; ++round) {
        // One callback serves one modal frame, so it is set anew in each round.
        uitest::onNextModal([&](IFrameWindow& frame) {
            rects.push_back(frame.rect());
            titles.push_back(frame.titleText());
            handles.push_back(frame.handle());
            uitest::click(*uitest::findChild(*frame.client(), PB_OK));
        });
        uitest::sendKey(win, 'P', uitest::alt);
    }
    ASSERT_EQ(rects.size(), 2u);
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(titles[k], "Halvane - KORVELIN v1.2 Product Info");
        EXPECT_NEAR(rects[k].center().x(), 512, 1);
        EXPECT_NEAR(rects[k].center().y(), 384, 1);
        // A handle that no longer leads to a window shows that the frame was destroyed and not
        // merely hidden.
        EXPECT_EQ(IWindow::windowWithHandle(handles[k]), nullptr);
    }
}

TEST_F(AppTest, MouseOverThePanelShowsTheArrow) {
    KorvelinWin win(IWindow::desktopWindow(), nullptr);
    win.show();
    // Starts from another pointer, so that the arrow can only come from the mouse moving over the
    // panel.
    WinSetPointer(HWND_DESKTOP, ISystemPointerHandle(ISystemPointerHandle::wait));
    uitest::moveMouse(*win.panel(), IPoint(3, 3));
    EXPECT_EQ(uitest::currentPointer(), ISystemPointerHandle(ISystemPointerHandle::arrow));
}

TEST_F(AppTest, DestroyingTheMainWindowDeletesThePanelOnce) {
    // Made with new because the test itself decides when the window is deleted and looks at what
    // is left afterwards.
    auto* win = new KorvelinWin(IWindow::desktopWindow(), nullptr);
    // The handle is kept instead of the pointer: after the delete it can still be looked up, while
    // the panel may not be touched.
    const IWindowHandle panel = win->panel()->handle();
    ASSERT_NE(IWindow::windowWithHandle(panel), nullptr);
    delete win;
    EXPECT_EQ(IWindow::windowWithHandle(panel), nullptr);
    // The exception function is set for IWindow as a whole, not for one window, so one left behind
    // would outlast the window deleted here.
    EXPECT_EQ(IWindow::exceptionFunction(), nullptr);
}

// --- The logo ------------------------------------------------------------------

TEST_F(AppTest, LogoEndsByOkTimerOrClose) {
    // The result tells how the panel ended: 0 for Ok, 1 for the timer, 2 for closing the frame.
    const struct {
        const char* what;
        std::function<void(IFrameWindow&)> act;
        int result;
    } cases[] = {
        {"ok", [](IFrameWindow& f) { uitest::click(*uitest::findChild(*f.client(), PB_OK)); }, 0},
        {"timer", [](IFrameWindow& f) { ASSERT_TRUE(uitest::fireTimer(f, 1)); }, 1},
        {"close", [](IFrameWindow& f) { uitest::closeWindow(f); }, 2},
    };
    for (const auto& c : cases) {
        std::vector<uitest::TimerRecord> running;
        std::string title;
        uitest::onNextModal([&](IFrameWindow& f) {
            // Read while the panel is up, since the timer is expected to be gone once
            // ShowLogoPanel returns.
            running = uitest::timers();
            title = f.titleText();
            // A timer of another id is not the logo's.
            f.sendEvent(WM_TIMER, 2);
            // Still modal after the foreign timer event; otherwise the action below would not be
            // what ends the panel.
            EXPECT_TRUE(f.isModal());
            c.act(f);
        });
        EXPECT_EQ(ShowLogoPanel(), c.result) << c.what;
        ASSERT_EQ(running.size(), 1u) << c.what;
        EXPECT_EQ(running[0].id, 1u);
        // The default time in milliseconds: the fixture points USER_INI at a file that doesn't
        // exist.
        EXPECT_EQ(running[0].milliseconds, 25000u);
        EXPECT_EQ(title, "Halvane - KORVELIN v1.2 Product Info");
        EXPECT_TRUE(uitest::timers().empty()) << c.what << ": the timer was not stopped";
    }
}

TEST_F(AppTest, LogoTimeFromTheProfile) {
    const struct {
        const char* file; // nullptr: no profile file
        long expected;
    } cases[] = {
        {nullptr, 25000},
        {"[PM_ControlPanel]\nOther=1\n", 25000},
        {"[PM_ControlPanel]\nLogoDisplayTime=1500\n", 1500},
        {"[PM_ControlPanel]\nLogoDisplayTime=abc\n", 25000},
        {"[PM_ControlPanel]\nLogoDisplayTime=12s\n", 25000},
        {"[PM_ControlPanel]\nLogoDisplayTime=0\n", 0},
        {"[PM_ControlPanel]\nLogoDisplayTime=-5\n", -5},
        {"[Other]\nLogoDisplayTime=1500\n", 25000},
    };
    for (const auto& c : cases) {
        // A new directory in each round keeps the file of one case from being found by the next,
        // above all by one that wants no file.
        TempDir d;
        std::string path = (d.path() / "user.ini").string();
        if (c.file != nullptr) {
            d.write("user.ini", c.file);
        }
        // Lives for one round; its destructor puts back the path that the fixture had set.
        Env e("USER_INI", path.c_str());
        // A value counts only if all of it is a number: "12s" gives the default 25000, not 12.
        // Zero and negative numbers are returned as they stand, and a key under another section is
        // not seen.
        EXPECT_EQ(LogoDisplayTime(), c.expected) << (c.file ? c.file : "(no file)");
    }
}

TEST_F(AppTest, LogoWithoutTimeStartsNoTimer) {
    dir_.write("user.ini", "[PM_ControlPanel]\nLogoDisplayTime=0\n");
    Env e("USER_INI", (dir_.path() / "user.ini").c_str());
    // A number that no correct run gives, so the check for 0 below fails if the callback was never
    // called.
    std::size_t running = 99;
    uitest::onNextModal([&](IFrameWindow& f) {
        // Counted while the panel is up. Afterwards there would be no timer in either case, and
        // the count would prove nothing.
        running = uitest::timers().size();
        uitest::click(*uitest::findChild(*f.client(), PB_OK));
    });
    EXPECT_EQ(ShowLogoPanel(), 0);
    EXPECT_EQ(running, 0u);
}

// --- Exceptions ------------------------------------------------------------------

// Raises the exception it was made with (by its own type) on command 7777.
class Thrower : public ICommandHandler {
public:
    // Captures the exception as its own type E, so throw e raises an IAccessError as such and does
    // not slice it to IException. The titles expected below depend on this.
    template <class E> explicit Thrower(E e) : raise_([e] { throw e; }) {}
    Boolean command(ICommandEvent& event) override {
        if (event.commandId() == 7777) {
            raise_();
        }
        // Reached for other commands, which go on to the next handler; for 7777 raise_ leaves by
        // its exception.
        return false;
    }

private:
    // Hides the type E behind one signature, so that Thrower need not be a template itself.
    std::function<void()> raise_;
};

TEST_F(AppTest, ExceptionAnsweredOkGoesOn) {
    KorvelinWin win(IWindow::desktopWindow(), nullptr);
    win.show();
    IException e("oldest");
    // Two texts are added after the first, yet the box is expected to show only "oldest".
    e.addText("middle").addText("newest");
    Thrower thrower(e);
    thrower.handleEventsFor(win.panel());
    boxes_.answer(IMessageBox::ok);
    // Building the main window may already have shown the warning about the missing help file, so
    // boxes are counted from here.
    const std::size_t before = boxes_.shown().size();
    // Posted, not sent: the command waits in the queue, and the exception is raised while
    // processEvents delivers it.
    win.panel()->postEvent(kMsgCommand, 7777);
    uitest::processEvents();
    ASSERT_EQ(boxes_.shown().size(), before + 1);
    EXPECT_EQ(boxes_.shown().back().title, "IException");
    EXPECT_EQ(boxes_.shown().back().text, "Encountered an exception:\n\noldest");
    EXPECT_TRUE(win.isVisible());
}

TEST_F(AppTest, ExceptionAnsweredCancelLeavesTheLoop) {
    KorvelinWin win(IWindow::desktopWindow(), nullptr);
    win.show();
    Thrower thrower{IAccessError()};
    thrower.handleEventsFor(win.panel());
    boxes_.answer(IMessageBox::cancel);
    // The outer post runs only once run() has started and then queues the command, so the
    // exception arises inside the loop.
    uitest::post([&] { win.panel()->postEvent(kMsgCommand, 7777); });
    // Cancel lets the exception out of run() with its own type, where Ok in the test above let the
    // program go on.
    EXPECT_THROW(IApplication::current().run(), IAccessError);
    ASSERT_FALSE(boxes_.shown().empty());
    EXPECT_EQ(boxes_.shown().back().title, "IAccessError");
    // IAccessError is made without any text here, so the box shows the substitute text.
    EXPECT_EQ(boxes_.shown().back().text, "Encountered an exception:\n\nNo error text available");
}

// --- Help ------------------------------------------------------------------------

const char* kHelpFile = "KORVELIN.HLP";

TEST_F(AppTest, HelpFileMissingEverywhereWarnsOnce) {
    const IProgramIdentity& program = KorvelinProgram();
    // The fixture keeps the current directory and HELP free of help files but has no hold over the
    // installed directories, so a file found there makes the test skip.
    if (korv::help::findHelpIn(
            korv::help::installedHelpDirs(program.helpDir, program.helpDirInPrefix), kHelpFile)) {
        GTEST_SKIP() << "an installed help file exists on this machine";
    }
    // The constructor looks for the help file and gives the warning, so the count has to be taken
    // before the window exists.
    const std::size_t before = boxes_.shown().size();
    KorvelinWin win(IWindow::desktopWindow(), nullptr);
    ASSERT_EQ(boxes_.shown().size(), before + 1);
    EXPECT_EQ(boxes_.shown().back().title, "KORVELIN - ERROR");
    EXPECT_EQ(boxes_.shown().back().text, "Help file not found ! No help available !");

    // The help window then says which file it looked for, and where.
    Env help("HELP", "/no/such/help");
    KorvelinWin again(IWindow::desktopWindow(), nullptr);
    again.showHelp();
    EXPECT_EQ(again.helpWindow()->currentHeading(), "No help available");
    const std::string text = again.helpWindow()->currentText();
    // The second part names the temporary directory that SetUp made current, the third the value
    // of HELP set for this window.
    for (const std::string& part : {std::string("KORVELIN.HLP was looked for"),
                                    "current directory (" + fs::current_path().string() + ")",
                                    std::string("environment variable HELP (/no/such/help)")}) {
        EXPECT_NE(text.find(part), std::string::npos) << part << " in: " << text;
    }
    again.helpWindow()->hide();
}

TEST_F(AppTest, HelpFileInTheCurrentDirectoryWinsOverHelpPath) {
    TempDir other;
    dir_.write(kHelpFile, ".korvhelp 1\n.panel 100 From the current directory\nText.\n");
    other.write(kHelpFile, ".korvhelp 1\n.panel 100 From the HELP path\nText.\n");
    TempDir empty;
    // The directory without a file comes first, so the search has to go on to the next entry of
    // the path.
    const std::string path = empty.path().string() + ":" + other.path().string();
    const struct {
        bool inCurrent;
        std::string heading;
    } cases[] = {{true, "From the current directory"}, {false, "From the HELP path"}};
    // The order of the cases matters: the first needs the file in the current directory and the
    // second removes it, leaving only the one on the path.
    for (const auto& c : cases) {
        if (!c.inCurrent) {
            fs::remove(dir_.path() / kHelpFile);
        }
        Env help("HELP", path.c_str());
        const std::size_t before = boxes_.shown().size();
        KorvelinWin win(IWindow::desktopWindow(), nullptr);
        // No new box means that the file was found, so the window gave no warning.
        EXPECT_EQ(boxes_.shown().size(), before);
        ASSERT_NE(win.helpWindow(), nullptr);
        EXPECT_EQ(win.helpWindow()->title(), "Halvane - KORVELIN Help");
        win.showHelp();
        // Both files bear the same name and panel number, so only the heading tells which one was
        // opened.
        EXPECT_EQ(win.helpWindow()->currentHeading(), c.heading);
        win.helpWindow()->hide();
    }
}

TEST_F(AppTest, KeysHelpShowsPanel1000) {
    // Panel 100 is what general help opens and 1000 what keys help opens. The file must exist
    // before the window is built.
    dir_.write(kHelpFile, ".korvhelp 1\n.panel 100 General\nThe program.\n"
                          ".panel 1000 Keys\nThe keys.\n");
    KorvelinWin win(IWindow::desktopWindow(), nullptr);
    win.show();
    IHelpWindow* help = win.helpWindow();
    ASSERT_NE(help, nullptr);
    uitest::sendKey(win, 'K', uitest::alt);
    EXPECT_EQ(help->currentPanel(), 1000u);
    uitest::sendKey(win, 'G', uitest::alt);
    EXPECT_EQ(help->currentPanel(), 100u);
    help->hide();
    // Help was hidden just before and already stood at panel 100, so it is the visibility below
    // that shows the key opened it again.
    uitest::sendKey(win, 'h', uitest::alt);
    EXPECT_EQ(help->currentPanel(), 100u);
    EXPECT_TRUE(help->isVisible());
    uitest::sendKey(win, 'I', uitest::alt);
    EXPECT_TRUE(help->isShowingIndex());
    help->hide();
}

} // namespace
