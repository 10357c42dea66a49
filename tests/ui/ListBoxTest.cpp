// List boxes as a user meets them: a selection that stays, keys that move it,
// long lines that scroll instead of being cut.
#include "UiFixture.hpp"
#include "ui/ICanvas.hpp"
#include "ui/IListBox.hpp"
#include "ui/IPushButton.hpp"

#include <functional>
#include <string>

namespace {

namespace uitest = korv::uitest;
using Log = std::vector<std::string>;

// A shown canvas with one list box of `lines` lines "line 0", "line 1", ...
struct ListOnCanvas {
    explicit ListOnCanvas(int lines, const IRectangle& rect = IRectangle(0, 0, 200, 160))
        : canvas(1001, IWindow::desktopWindow(), nullptr, IRectangle(0, 0, 300, 300)),
          list(1004, &canvas, &canvas, rect), selections(log) {
        for (int i = 0; i < lines; ++i) {
            list.addAsLast(("line " + std::to_string(i)).c_str());
        }
        selections.handleEventsFor(&canvas);
        canvas.show();
        uitest::processEvents();
    }
    ICanvas canvas;
    IListBox list;
    Log log;
    LoggingSelections selections;
};

TEST_F(UiTest, TheUserNeverClearsASingleSelection) {
    const struct {
        const char* what;
        std::function<void(IListBox&)> act;
    } cases[] = {
        {"click below the last line", [](IListBox& l) { uitest::clickBelowItems(l); }},
        {"Ctrl+click on the selected line",
         [](IListBox& l) { uitest::clickItem(l, 2, uitest::control); }},
        {"Ctrl+Space", [](IListBox& l) { uitest::sendKey(l, ' ', uitest::control); }},
        {"Space", [](IListBox& l) { uitest::sendKey(l, ' '); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ListOnCanvas w(4);
        uitest::clickItem(w.list, 2);
        ASSERT_EQ(w.list.selection(), 2);
        c.act(w.list);
        EXPECT_EQ(w.list.selection(), 2);
        EXPECT_TRUE(w.list.isSelected(2));
    }
    // Ctrl+click on another line moves the selection, as a click does.
    ListOnCanvas w(4);
    uitest::clickItem(w.list, 2);
    uitest::clickItem(w.list, 0, uitest::control);
    EXPECT_EQ(w.list.selection(), 0);
    EXPECT_FALSE(w.list.isSelected(2));
}

TEST_F(UiTest, KeysMoveTheSelectionAndReportIt) {
    const struct {
        unsigned key;
        long from;
        std::function<bool(long)> landsOn;
    } cases[] = {
        {uitest::keyDown, 5, [](long i) { return i == 6; }},
        {uitest::keyUp, 5, [](long i) { return i == 4; }},
        {uitest::keyHome, 5, [](long i) { return i == 0; }},
        {uitest::keyEnd, 5, [](long i) { return i == 39; }},
        {uitest::keyPageDown, 5, [](long i) { return i > 6 && i < 39; }},
        {uitest::keyPageUp, 39, [](long i) { return i > 0 && i < 38; }},
        {uitest::keyUp, 0, [](long i) { return i == 0; }},     // stays at the top
        {uitest::keyDown, 39, [](long i) { return i == 39; }}, // and at the bottom
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("key " + std::to_string(c.key) + " from line " + std::to_string(c.from));
        ListOnCanvas w(40);
        w.list.select(static_cast<unsigned long>(c.from));
        w.log.clear();
        uitest::sendKey(w.list, c.key);
        const long now = w.list.selection();
        EXPECT_TRUE(c.landsOn(now)) << "the selection is on line " << now;
        if (now != c.from) {
            EXPECT_EQ(w.log, (Log{"selected:1004"}));
        }
    }
}

TEST_F(UiTest, EnterInAListReportsEnterAndGoesNoFurther) {
    for (unsigned key : {static_cast<unsigned>('\r'), uitest::keyPadEnter}) {
        SCOPED_TRACE(key);
        ListOnCanvas w(3);
        IPushButton deflt(1001, &w.canvas, &w.canvas, IRectangle(210, 10, 260, 30),
                          IPushButton::defaultStyle() | IPushButton::defaultButton);
        LoggingCommands commands("canvas", w.log);
        commands.handleEventsFor(&w.canvas);
        uitest::clickItem(w.list, 1);
        w.log.clear();
        uitest::sendKey(w.list, key);
        uitest::processEvents();
        EXPECT_EQ(w.log, (Log{"enter:1004"}));
    }
}

// The widest line can be reached with the scroll bar: the range ends where
// that line ends, give or take the few pixels of the line's frame.
void expectWidestReachable(const IListBox& list, unsigned long widest) {
    const uitest::ScrollBarState bar = uitest::horizontalScrollBar(list);
    const int width = uitest::lineWidth(list, widest);
    EXPECT_TRUE(bar.shown);
    EXPECT_GE(bar.maximum + bar.pageStep, width);
    EXPECT_LE(bar.maximum + bar.pageStep, width + 24);
}

TEST_F(UiTest, LongLinesScrollAcrossAndStayWhole) {
    const std::string path = "/opt/some/rather/long/installation/path/of/a/program/bin/prog";
    const struct {
        const char* what;
        std::vector<std::string> lines;
        unsigned long widest;
    } cases[] = {
        {"a long path", {"/sbin/init", "  " + path, "    /bin/sh"}, 1},
        // A line 5,000 levels deep: its blanks alone are far wider than the list.
        {"a deep line", {"/sbin/init", std::string(10000, ' ') + "/bin/sh", "  " + path}, 1},
        // Many lines longer in bytes but narrower: the wide one is measured
        // once it is drawn (it is the first line, so in view).
        {"narrow letters outnumber a wide line",
         [] {
             std::vector<std::string> v{std::string(60, 'W')};
             for (int i = 0; i < 40; ++i) {
                 v.push_back(std::string(70, 'i') + std::to_string(i));
             }
             return v;
         }(),
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ListOnCanvas w(0);
        for (const std::string& l : c.lines) {
            w.list.addAsLast(l.c_str());
        }
        uitest::processEvents();
        uitest::processEvents();
        for (unsigned long i = 0; i < c.lines.size(); ++i) {
            ASSERT_EQ(w.list.itemText(i), c.lines[i]);
        }
        expectWidestReachable(w.list, c.widest);
    }
}

TEST_F(UiTest, LeftRightAndTheWheelScrollAcross) {
    ListOnCanvas w(0);
    w.list.addAsLast(std::string(400, 'x').c_str());
    uitest::processEvents();
    const auto value = [&] { return uitest::horizontalScrollBar(w.list).value; };
    ASSERT_EQ(value(), 0);
    uitest::sendKey(w.list, uitest::keyRight);
    const int oneStep = value();
    EXPECT_GT(oneStep, 0);
    uitest::sendKey(w.list, uitest::keyRight);
    EXPECT_GT(value(), oneStep);
    uitest::sendKey(w.list, uitest::keyLeft);
    uitest::sendKey(w.list, uitest::keyLeft);
    EXPECT_EQ(value(), 0);
    uitest::turnWheel(w.list, 1, 0);
    EXPECT_GT(value(), 0);
    uitest::turnWheel(w.list, -1, 0);
    EXPECT_EQ(value(), 0);
}

// The bar is always shown; with no line wider than the list it has nothing
// to scroll.
void expectNothingToScroll(const IListBox& list) {
    const uitest::ScrollBarState bar = uitest::horizontalScrollBar(list);
    EXPECT_TRUE(bar.shown);
    EXPECT_EQ(bar.maximum, 0);
    EXPECT_EQ(bar.value, 0);
}

TEST_F(UiTest, TheScrollBarIsAlwaysThereAndFollowsTheLinesOfEachFill) {
    ListOnCanvas w(0);
    expectNothingToScroll(w.list);
    w.list.addAsLast("short");
    expectNothingToScroll(w.list);
    // Indented lines given as a count of blanks read as the blanks themselves.
    w.list.addAsLast("/bin/deep", 300);
    EXPECT_EQ(w.list.itemText(1), std::string(300, ' ') + "/bin/deep");
    expectWidestReachable(w.list, 1);
    w.list.removeAll();
    w.list.addAsLast("short again");
    expectNothingToScroll(w.list);
    // A line inserted in front is measured too.
    w.list.add(0, std::string(300, 'm').c_str());
    expectWidestReachable(w.list, 0);
}

// The menu key and Shift+F10 open the context menu beside the selected line,
// inside the part of the list in view: also when the line is far wider than
// the list, when it was scrolled out of sight, and when the view was scrolled
// across past its end.
TEST_F(UiTest, TheMenuKeysMenuOpensBesideTheSelectedLineInView) {
    const auto select = [](unsigned long line) {
        return [line](IListBox& list) { uitest::clickItem(list, line); };
    };
    const struct {
        const char* what;
        std::function<void(IListBox&)> prepare;
        unsigned long line;
        unsigned key, modifiers;
    } cases[] = {
        {"a line far wider than the list", select(0), 0, uitest::keyMenu, uitest::none},
        {"Shift+F10 on the wide line", select(0), 0, uitest::keyF10, uitest::shift},
        {"the last line, scrolled out of sight",
         [](IListBox& list) {
             uitest::clickItem(list, 0);
             uitest::sendKey(list, uitest::keyEnd);
             uitest::turnWheel(list, 0, 40); // back to the top; the selection stays
         },
         39, uitest::keyMenu, uitest::none},
        {"a short line, the view scrolled across past its end",
         [](IListBox& list) {
             uitest::clickItem(list, 1);
             for (int i = 0; i < 60; ++i) {
                 uitest::sendKey(list, uitest::keyRight);
             }
         },
         1, uitest::keyMenu, uitest::none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ListOnCanvas w(0);
        w.list.addAsLast(("/opt/" + std::string(300, 'w') + "/bin/prog").c_str());
        for (int i = 1; i < 40; ++i) {
            w.list.addAsLast(("line " + std::to_string(i)).c_str());
        }
        EventLog menus(kMsgContextMenu);
        menus.handleEventsFor(&w.canvas);
        c.prepare(w.list);
        ASSERT_EQ(w.list.selection(), static_cast<long>(c.line));
        uitest::sendKey(w.list, c.key, c.modifiers);
        ASSERT_EQ(menus.points.size(), 1u);
        const IPoint at = menus.points.front();
        const ISize size = w.list.size();
        EXPECT_GE(at.x(), 0);
        EXPECT_LT(at.x(), size.width());
        EXPECT_GE(at.y(), 0);
        EXPECT_LT(at.y(), size.height());
        const std::vector<unsigned long> seen = uitest::visibleLines(w.list);
        EXPECT_NE(std::find(seen.begin(), seen.end(), c.line), seen.end());
        menus.stopHandlingEventsFor(&w.canvas);
    }
}

// The focus shows on every control in every style, also when it was set by
// the program (some styles mark it only after the keyboard moved it).
TEST_F(UiTest, TheFocusShowsOnButtonsAndListsInEveryStyle) {
    for (const std::string& style : uitest::widgetStyles()) {
        SCOPED_TRACE(style);
        uitest::useWidgetStyle(style);
        ListOnCanvas w(3);
        IPushButton button(1002, &w.canvas, &w.canvas, IRectangle(210, 10, 280, 40),
                           IPushButton::defaultStyle() | IControl::tabStop);
        IPushButton other(1003, &w.canvas, &w.canvas, IRectangle(210, 50, 280, 80),
                          IPushButton::defaultStyle() | IControl::tabStop);
        button.setText("Button");
        for (IWindow* control : {static_cast<IWindow*>(&button), static_cast<IWindow*>(&w.list)}) {
            other.setFocus();
            const std::vector<unsigned> without = uitest::drawnPixels(*control);
            control->setFocus();
            ASSERT_TRUE(control->hasFocus());
            EXPECT_TRUE(uitest::drawnPixels(*control) != without) << "no mark on " << control->id();
        }
    }
    uitest::useWidgetStyle("");
}

} // namespace

// A screen reader hears a line's own description where one was given and the
// describer's answer elsewhere; the describer is asked only when a reader asks,
// and own descriptions stay with their lines when lines come and go.
TEST_F(UiTest, ScreenReadersHearDescriptionsAskedOfTheLine) {
    ListOnCanvas w(3);
    int asked = 0;
    w.list.setItemDescriber([&asked](unsigned long i) {
        ++asked;
        return i == 1 ? std::string() : "about " + std::to_string(i);
    });
    w.list.addAsLast("line 3");
    uitest::processEvents();
    EXPECT_EQ(asked, 0);
    w.list.setItemDescription(2, "own \xff");
    w.list.add(0, "new first");
    w.list.remove(1);
    const struct {
        unsigned long line;
        const char* description;
    } cases[] = {{0, "about 0"}, {1, ""}, {2, "own \xef\xbf\xbd"}, {3, "about 3"}};
    const std::vector<uitest::AccessibleInfo> items = uitest::accessibleListItems(w.list);
    ASSERT_EQ(items.size(), 4u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(items[c.line].name, w.list.itemText(c.line));
        EXPECT_EQ(items[c.line].description, c.description);
    }
    EXPECT_GT(asked, 0);
}

// A list emptied and filled again with the same lines goes back to where it
// was, down and across; a place past the end shows the end.
TEST_F(UiTest, AListRefilledGoesBackToItsPlace) {
    ListOnCanvas w(0);
    const std::string tail(300, 'x'); // wider than the list
    const auto fill = [&] {
        w.list.removeAll();
        for (int i = 0; i < 100; ++i) {
            w.list.addAsLast(("line " + std::to_string(i) + " " + tail).c_str());
        }
    };
    fill();
    uitest::processEvents();
    EXPECT_EQ(w.list.scrollPosition().top, 0u);
    w.list.setScrollPosition({40, 25});
    uitest::processEvents();
    ASSERT_FALSE(uitest::visibleLines(w.list).empty());
    EXPECT_EQ(uitest::visibleLines(w.list).front(), 40u);
    const IListBox::ScrollPosition at = w.list.scrollPosition();
    EXPECT_EQ(at.top, 40u);
    EXPECT_EQ(at.across, 25);
    // At once after the fill, before the message loop lays the lines out.
    fill();
    w.list.setScrollPosition(at);
    uitest::processEvents();
    EXPECT_EQ(uitest::visibleLines(w.list).front(), 40u);
    EXPECT_EQ(uitest::horizontalScrollBar(w.list).value, 25);
    w.list.setScrollPosition({1000, 0});
    uitest::processEvents();
    EXPECT_EQ(uitest::visibleLines(w.list).back(), 99u);
}
