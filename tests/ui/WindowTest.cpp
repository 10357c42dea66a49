// Geometry, controls and their texts.
#include "UiFixture.hpp"
#include "ui/ICanvas.hpp"
#include "ui/IFrameWindow.hpp"
#include "ui/IListBox.hpp"
#include "ui/IPushButton.hpp"
#include "ui/IStaticText.hpp"
#include "ui/ITitle.hpp"

namespace {

using korv::uitest::moveMouse;

// A canvas laid out like a panel: its controls are placed in dialog units
// while the canvas is still empty-sized, and the canvas is sized after them.
struct Panel {
    // The canvas is declared first among the members, so it exists before the controls that take
    // its address as their parent, and is destroyed after them.
    explicit Panel(IWindow* parent)
        : canvas(1001, parent, parent, IRectangle(), IWindow::noStyle),
          kill(1003, &canvas, &canvas, dialogRect(51, 97, 91, 111), IPushButton::defaultStyle()),
          help(1001, &canvas, &canvas, dialogRect(321, 97, 361, 111),
               IPushButton::defaultStyle() | IControl::tabStop | IPushButton::defaultButton),
          label(1006, &canvas, &canvas, dialogRect(7, 224, 59, 232),
                IStaticText::defaultStyle() | IStaticText::top | IStaticText::left),
          list(1004, &canvas, &canvas, dialogRect(7, 116, 358, 219),
               IListBox::defaultStyle() | IControl::tabStop) {
        // 367 by 235 dialog units become 367 * 6 / 4 = 550 and 235 * 16 / 8 = 470 pixels, with the
        // half pixel cut off.
        const IRectangle size = dialogRect(0, 0, 367, 235);
        canvas.sizeTo(ISize(size.width(), size.height()));
    }
    ICanvas canvas;
    IPushButton kill;
    IPushButton help;
    IStaticText label;
    IListBox list;
};

TEST_F(UiTest, ChildrenKeepTheirPlaceFromTheLowerLeftWhenTheParentIsSizedAfterThem) {
    IFrameWindow frame(IResourceId(0), IWindow::desktopWindow(), nullptr, IRectangle(),
                       IFrameWindow::titleBar | IFrameWindow::dialogBorder, "layout");
    Panel p(&frame);
    // With W = 6 and H = 16: the panel is 550 x 470 and the controls sit
    // where their dialog-unit rectangles say, measured from the lower left.
    EXPECT_EQ(p.canvas.size(), ISize(550, 470));
    // The canvas has grown from nothing to 470 pixels in height since the controls were placed.
    // Positions kept from its upper edge would be off by that much now.
    EXPECT_EQ(p.kill.rect(), IRectangle(76, 194, 136, 222));
    // From the units (7, 116, 358, 219): 7 * 6 / 4 is cut to 10, 116 * 2 = 232, 358 * 6 / 4 = 537
    // and 219 * 2 = 438.
    EXPECT_EQ(p.list.rect(), IRectangle(10, 232, 537, 438));
    EXPECT_EQ(p.label.rect(), IRectangle(10, 448, 88, 464));

    // Growing the panel later moves nothing relative to its lower-left corner.
    p.canvas.sizeTo(ISize(600, 500));
    EXPECT_EQ(p.kill.rect(), IRectangle(76, 194, 136, 222));
    EXPECT_EQ(p.label.rect(), IRectangle(10, 448, 88, 464));

    // The flip from y-up to the window system's y-down is right: a mouse move
    // at a point of the kill button reaches the button, one just below it
    // reaches the canvas.
    frame.setClient(&p.canvas);
    // frameRectFor goes from the client's rectangle to the frame's, so the canvas keeps its 600 x
    // 500 inside the title bar and border.
    frame.sizeTo(frame.frameRectFor(p.canvas.rect()).size());
    frame.show();
    // Two logs watch the same message on different windows, which shows which of them received
    // each move.
    EventLog onKill(kMsgMouseMove), onCanvas(kMsgMouseMove);
    onKill.handleEventsFor(&p.kill);
    onCanvas.handleEventsFor(&p.canvas);
    // Points are given relative to the canvas. The button's lower edge is at 194, so 196 lies
    // inside it and 190 four pixels below.
    moveMouse(p.canvas, IPoint(80, 196));
    moveMouse(p.canvas, IPoint(80, 190));
    ASSERT_EQ(onKill.seen.size(), 1u);
    // The first parameter carries y in the upper 16 bits and x in the lower 16, measured from the
    // lower left of the window that receives the event.
    EXPECT_EQ(onKill.seen[0].p1, (2UL << 16) | 4UL); // (80 - 76, 196 - 194)
    // One entry and not two: the move over the button, which its handler answered with true, did
    // not go on to the canvas.
    ASSERT_EQ(onCanvas.seen.size(), 1u);
    EXPECT_EQ(onCanvas.seen[0].p1, (190UL << 16) | 80UL);
    EXPECT_EQ(onCanvas.seen[0].window, &p.canvas);
}

TEST_F(UiTest, TopLevelWindowsUseDesktopCoordinatesFromTheLowerLeft) {
    EXPECT_EQ(IWindow::desktopWindow()->rect(), IRectangle(0, 0, 1024, 768));
    IFrameWindow frame(IResourceId(0), IWindow::desktopWindow(), nullptr, IRectangle(),
                       IFrameWindow::titleBar | IFrameWindow::dialogBorder, "desktop");
    frame.moveSizeTo(IRectangle(36, 8, 778, 528));
    EXPECT_EQ(frame.rect(), IRectangle(36, 8, 778, 528));
    // Centring as the hosts do it: move by the difference of the centres.
    frame.sizeTo(ISize(301, 200));
    frame.moveTo(IPoint(0, 0));
    // With the frame at the origin its centre is (150, 100), the half pixel of the odd width being
    // cut. The desktop's is (512, 384), so the difference (362, 284) is also the position expected
    // below.
    const IPoint d = IWindow::desktopWindow()->rect().center() - frame.rect().center();
    frame.moveTo(frame.rect().movedBy(d).bottomLeft());
    EXPECT_EQ(frame.position(), IPoint(362, 284));
}

TEST_F(UiTest, FrameTakesTitleAndAcceleratorsFromItsResourceIdAndFitsItsClient) {
    // No title is passed, unlike in the other frames here, so string 1002 supplies it. The same id
    // serves for the accelerator table and the icon.
    IFrameWindow frame(IResourceId(uitest_data::kFrameId, uitest_data::library()),
                       IWindow::desktopWindow(), nullptr, IRectangle(),
                       IFrameWindow::systemMenu | IFrameWindow::titleBar |
                           IFrameWindow::accelerator | IFrameWindow::minimizedIcon |
                           IFrameWindow::dialogBorder);
    EXPECT_EQ(frame.titleText(), "Test frame \xC3\xBC"
                                 "ber");
    // Stops the test on a null pointer, because the next line reads through it.
    ASSERT_NE(frame.acceleratorTable(), nullptr);
    EXPECT_EQ(frame.acceleratorTable()->count, 6u);
    EXPECT_TRUE(frame.hasIcon());
    {
        // Constructing an ITitle is enough to change the frame's title; the object, the view and
        // the number are joined as "Object - View:3".
        ITitle title(&frame, "Object", "View", 3);
        EXPECT_EQ(frame.titleText(), "Object - View:3");
        // View id 0 and number 0 mean that there is neither, so no separator is added to the
        // object's text.
        ITitle plain(&frame, IResourceId(1002, uitest_data::library()), IResourceId(0), 0);
        EXPECT_EQ(plain.text(), "Test frame \xC3\xBC"
                                "ber");
    }
    // The client keeps its size at setClient; the frame sized from
    // frameRectFor then holds it exactly.
    ICanvas client(1000, &frame, &frame, IRectangle(0, 0, 525, 281), IWindow::noStyle);
    frame.setClient(&client);
    EXPECT_EQ(client.size(), ISize(525, 281));
    EXPECT_TRUE(client.isVisible());
    frame.sizeTo(frame.frameRectFor(client.rect()).size());
    EXPECT_EQ(client.size(), ISize(525, 281));
    EXPECT_EQ(client.position(), IPoint(0, 0));
    EXPECT_EQ(frame.client(), &client);
}

TEST_F(UiTest, ButtonsAndTextsShowTheirTexts) {
    ICanvas canvas(1, IWindow::desktopWindow(), nullptr, IRectangle(0, 0, 200, 100));
    IPushButton b(2, &canvas, &canvas, IRectangle(0, 0, 50, 20));
    b.setText(IResourceId(10010, uitest_data::library()));
    EXPECT_EQ(b.text(), "Ki~ll");
    IStaticText t(3, &canvas, &canvas, IRectangle(0, 30, 200, 50),
                  IStaticText::defaultStyle() | IStaticText::top | IStaticText::center);
    // The style bits top and center come back as the one alignment topCenter.
    EXPECT_EQ(t.alignment(), IStaticText::topCenter);
    t.setText(IResourceId(1002, uitest_data::library()));
    EXPECT_EQ(t.text(), "Test frame \xC3\xBC"
                        "ber");
    // Text passed directly is taken as UTF-8, not as code page 850 like the resource strings, so
    // the lone byte E9 becomes U+FFFD.
    t.setText("/opt/caf\xE9");
    EXPECT_EQ(t.text(), "/opt/caf\xEF\xBF\xBD");

    // Colours of the button areas, and tab stops.
    b.setColor(IButton::foreground, IColor(140, 140, 140));
    b.setColor(IButton::border, IColor(180, 180, 180));
    EXPECT_EQ(b.color(IButton::foreground), IColor(140, 140, 140));
    EXPECT_EQ(b.color(IButton::border), IColor(180, 180, 180));
    // An area that was given no colour reports that it has none, not some default colour.
    EXPECT_FALSE(b.color(IButton::background).has_value());
    // The button was built without a style argument; this and the check of isDefault() below show
    // that it then is neither a tab stop nor the default button.
    EXPECT_FALSE(b.isTabStop());
    b.enableTabStop(true);
    EXPECT_TRUE(b.isTabStop());
    b.disableTabStop();
    EXPECT_FALSE(b.isTabStop());
    EXPECT_FALSE(b.isDefault());
}

TEST_F(UiTest, ListBoxKeepsItemsSelectionAndSystemTexts) {
    ICanvas canvas(1, IWindow::desktopWindow(), nullptr, IRectangle(0, 0, 300, 200));
    IListBox list(1004, &canvas, &canvas, IRectangle(0, 0, 300, 200));
    EXPECT_EQ(list.selection(), -1);
    // The return value is the index of the new item, counted from 0. Leading blanks belong to the
    // text and are kept.
    EXPECT_EQ(list.addAsLast("  /sbin/init"), 0u);
    EXPECT_EQ(list.addAsLast("    /usr/bin/caf\xE9"), 1u);
    list.addAsLast("");
    EXPECT_EQ(korv::uitest::listItems(list),
              (std::vector<std::string>{"  /sbin/init", "    /usr/bin/caf\xEF\xBF\xBD", ""}));
    // Adding items selects none of them; -1 stands for no selection.
    EXPECT_EQ(list.selection(), -1);
    list.select(1);
    EXPECT_EQ(list.selection(), 1);
    list.removeAll();
    EXPECT_EQ(list.count(), 0u);
    // The selection goes with the items: the old index 1 would point at nothing in an empty list.
    EXPECT_EQ(list.selection(), -1);
    // Index 0 is out of range now, and itemText still returns a string without raising an
    // exception.
    EXPECT_EQ(list.itemText(0), "");
}

TEST_F(UiTest, WindowsSetToDeleteThemselvesGoWithTheirParent) {
    // Static because a local class cannot use the automatic variables of the function around it.
    // The value survives a repeated run of the test, so it is set to 0 again below.
    static int gone = 0;
    struct Counted : ICanvas {
        Counted(IWindow* parent) : ICanvas(7, parent, parent, IRectangle(0, 0, 10, 10)) {}
        ~Counted() override { ++gone; }
    };
    gone = 0;
    auto* frame = new IFrameWindow(IResourceId(0), IWindow::desktopWindow(), nullptr,
                                   IRectangle(0, 0, 100, 100), IFrameWindow::titleBar, "x");
    auto* child = new Counted(frame);
    // From here on the object belongs to its window and is deleted with it. It must come from new,
    // and nothing else may delete it.
    child->setAutoDeleteObject(true);
    auto* grandChild = new Counted(child);
    grandChild->setAutoDeleteObject(true);
    Counted keptByValue(frame); // not self-deleting: outlives its window
    // All Counted windows have id 7, the one inside child included; the lookup gives the direct
    // child that was created first.
    EXPECT_EQ(frame->windowWithId(7), child);
    // Read before the delete, after which child points to a destroyed object.
    const IWindowHandle h = child->handle();
    delete frame;
    // These two are child and grandChild. keptByValue still lives and is counted only when it
    // leaves the scope.
    EXPECT_EQ(gone, 2);
    EXPECT_EQ(IWindow::windowWithHandle(h), nullptr);
    EXPECT_EQ(keptByValue.parent(), nullptr);
    EXPECT_EQ(keptByValue.rect(), IRectangle());
}

TEST_F(UiTest, FontMetricsAreSetByTestsAndRealOtherwise) {
    const IFont system("System Proportional", 0);
    EXPECT_EQ(system.avgCharWidth(), 6u);
    EXPECT_EQ(system.maxCharHeight(), 16u);
    // SetUp fixed the metrics of the system font only. This face is measured for real and may
    // differ between machines, so its height is checked by inequalities and not by exact numbers.
    const IFont bold("Helvetica Bold", 18);
    EXPECT_TRUE(bold.isBold());
    EXPECT_EQ(bold.pointSize(), 18u);
    // A real font: an 18-point face is taller than its own average width.
    EXPECT_GT(bold.maxCharHeight(), bold.avgCharWidth());
    EXPECT_GT(bold.maxCharHeight(), 10u);
}

} // namespace
