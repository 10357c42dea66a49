// The windows on screens too small for their dialog-unit size: where the size
// fits it is kept exactly; where it does not, each frame fits the work area
// and every control lies inside it, the lists giving up length.
#include "PanelFit.hpp"
#include "ProcessInfo.hpp"
#include "find_dialog.hpp"
#include "korvdialog.hpp"
#include "korvelin.h"
#include "korvelin.hpp"
#include "pi_dialog.hpp"

#include "os/fake/FakeProcessSource.hpp"
#include "ui/IApplication.hpp"
#include "ui/IFrameWindow.hpp"
#include "ui/testing/UiTesting.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace uitest = korv::uitest;

namespace {

TEST(AxisFit, SpansGiveUpTheCutInProportionToWhatTheyCanSpare) {
    // Two spans: 10..110 may give up 80, 200..240 may give up 20.
    const FitSpan spans[] = {{10, 110, 20}, {200, 240, 20}};
    const struct {
        const char* what;
        long cut;
        std::vector<std::pair<long, long>> moves; // coordinate, where it goes
    } cases[] = {
        {"no cut: nothing moves", 0, {{0, 0}, {110, 110}, {240, 240}, {300, 300}}},
        {"a room larger than wanted: nothing moves", -50, {{110, 110}, {300, 300}}},
        {"half of the spare, 4 to 1",
         50,
         {{10, 10}, {60, 40}, {110, 70}, {150, 110}, {200, 160}, {240, 190}, {300, 250}}},
        {"more than they can spare: each keeps its least",
         500,
         {{10, 10}, {110, 30}, {200, 120}, {240, 140}, {300, 200}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const AxisFit fit(spans, c.cut);
        for (const auto& [from, to] : c.moves) {
            EXPECT_EQ(fit(from), to) << from;
        }
    }
}

class ScreenFit : public ::testing::Test {
protected:
    void SetUp() override {
        IApplication::current().setProgram(KorvelinProgram());
        uitest::init();
        source_.addProcess(1, 0, "/sbin/init");
        source_.addProcess(17, 1, "/bin/sh");
        PI_Info.SetSource(source_);
        setenv("USER_INI", "/nonexistent/user.ini", 1);
    }
    void TearDown() override {
        uitest::setWindowManagerDecoration(std::nullopt);
        uitest::setWorkArea(IRectangle());
        uitest::setDesktopSize(ISize(1024, 768));
        uitest::setSystemFontMetrics(6, 16);
        PI_Info.SetSource(korv::os::defaultProcessSource());
    }
    // A desktop of `desktop` (a 1366 x 768 screen at scale 2 is 683 x 384)
    // whose font is `w` by `h`.
    static void screen(const ISize& desktop, unsigned long w, unsigned long h) {
        uitest::setSystemFontMetrics(w, h);
        uitest::setDesktopSize(desktop);
        uitest::setWorkArea(IRectangle(IPoint(0, 0), desktop));
    }

    korv::os::FakeProcessSource source_;
    uitest::MessageBoxAnswers boxes_; // the help file is not found here
};

bool inside(const IRectangle& inner, const IRectangle& outer) {
    return inner.left() >= outer.left() && inner.right() <= outer.right() &&
           inner.bottom() >= outer.bottom() && inner.top() <= outer.top() && inner.width() > 0 &&
           inner.height() > 0;
}

// The frame with its decoration lies on the work area, its client panel
// inside it and each control inside the panel.
void expectOnTheWorkArea(IFrameWindow& frame, const std::vector<unsigned long>& controls) {
    const IRectangle area = frame.workArea();
    const IRectangle f = frame.rect();
    const IFrameDecoration d = frame.decoration();
    EXPECT_TRUE(inside(
        IRectangle(f.left() - d.left, f.bottom() - d.bottom, f.right() + d.right, f.top() + d.top),
        area))
        << "frame " << f.left() << "," << f.bottom() << " - " << f.right() << "," << f.top()
        << " decoration " << d.left << " " << d.top << " " << d.right << " " << d.bottom;
    IWindow& panel = *frame.client();
    const ISize p = panel.size();
    EXPECT_LE(p.width(), f.width());
    EXPECT_LE(p.height(), f.height());
    for (const unsigned long id : controls) {
        SCOPED_TRACE(id);
        const IWindow* c = uitest::findChild(panel, id);
        ASSERT_NE(c, nullptr);
        EXPECT_TRUE(inside(c->rect(), IRectangle(IPoint(0, 0), p)))
            << c->rect().left() << "," << c->rect().bottom() << " - " << c->rect().right() << ","
            << c->rect().top();
    }
}

const std::vector<unsigned long> kPanelControls = {
    PB_KILL, PB_EXIT, PB_HELP, ST_PROCESSES, ST_PROCINFO, LB_PROCINFO, LB_PROCESSES, PB_REFRESH};

TEST_F(ScreenFit, TheMainWindowKeepsItsSizeWhereItFitsAndFitsWhereItDoesNot) {
    const struct {
        const char* what;
        ISize desktop;
        unsigned long w, h;
        bool fits;
    } cases[] = {
        {"1280 x 1024", {1280, 1024}, 8, 16, true},
        {"1024 x 600", {1024, 600}, 6, 13, true},
        {"1366 x 768 at scale 2", {683, 384}, 6, 14, false},
        {"1024 x 600 with a large font", {1024, 600}, 8, 20, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        screen(c.desktop, c.w, c.h);
        KorvelinWin win(IWindow::desktopWindow(), nullptr);
        const IRectangle laidOut = DialogUnitsToWindow(IRectangle(18, 4, 389, 264));
        const ISize panel = DialogUnitsToWindow(IRectangle(0, 0, 367, 235)).size();
        if (c.fits) {
            EXPECT_EQ(win.rect(), laidOut);
            EXPECT_EQ(win.panel()->size(), panel);
            continue;
        }
        expectOnTheWorkArea(win, kPanelControls);
        // The lists gave up length; buttons and labels kept their size.
        const IWindow& list = *uitest::findChild(*win.panel(), LB_PROCESSES);
        EXPECT_LT(list.size().height(), DialogUnitsToWindow(IRectangle(7, 116, 358, 219)).height());
        EXPECT_EQ(uitest::findChild(*win.panel(), PB_KILL)->size(),
                  DialogUnitsToWindow(IRectangle(51, 97, 91, 111)).size());
        EXPECT_EQ(uitest::findChild(*win.panel(), ST_PROCESSES)->size(),
                  DialogUnitsToWindow(IRectangle(7, 224, 59, 232)).size());
        // Shown, the panel fills the frame below the menu bar.
        win.show();
        uitest::processEvents();
        expectOnTheWorkArea(win, kPanelControls);
        win.hide();
    }
}

TEST_F(ScreenFit, OnceShownTheFrameIsPlacedAgainOnlyWhereTheRealDecorationLeavesItOffTheScreen) {
    // Before a window manager has decorated a frame, its title bar is the
    // style's (24 here) and it has no borders.
    const struct {
        const char* what;
        ISize desktop;
        unsigned long w, h;
        IFrameDecoration real;
        bool kept; // the frame stays where it was placed before it was shown
    } cases[] = {
        {"1024 x 600, openbox's decoration: fits, kept", {1024, 600}, 6, 13, {1, 20, 1, 1}, true},
        {"1024 x 600, a title bar of 200: fitted once shown",
         {1024, 600},
         6,
         13,
         {4, 200, 4, 4},
         false},
        {"fitted before, fitted again for a taller title bar",
         {683, 384},
         6,
         14,
         {1, 40, 1, 1},
         false},
        {"a border of 100 at each side: moved in once shown",
         {1024, 600},
         6,
         13,
         {100, 20, 100, 1},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        screen(c.desktop, c.w, c.h);
        uitest::setWindowManagerDecoration(std::nullopt);
        KorvelinWin win(IWindow::desktopWindow(), nullptr);
        const IRectangle before = win.rect();
        uitest::setWindowManagerDecoration(c.real);
        win.show();
        uitest::processEvents();
        uitest::processEvents();
        EXPECT_EQ(win.decoration(), c.real);
        if (c.kept) {
            EXPECT_EQ(win.rect(), before);
        } else {
            EXPECT_NE(win.rect(), before);
            expectOnTheWorkArea(win, kPanelControls);
            // The second fit starts from the dialog layout, not from the
            // first fit's: the frame takes all the room there is on each axis
            // it had to give up length on.
            const IRectangle f = win.rect();
            const IRectangle laidOut = DialogUnitsToWindow(IRectangle(18, 4, 389, 264));
            const long wide = c.real.left + c.real.right, high = c.real.top + c.real.bottom;
            EXPECT_EQ(f.width() + wide, std::min(laidOut.width() + wide, c.desktop.width()));
            EXPECT_EQ(f.height() + high, std::min(laidOut.height() + high, c.desktop.height()));
            if (f.height() < laidOut.height()) {
                // Fitted in height: "Processes :" keeps its place below the
                // panel's top edge, as the dialog layout has it.
                const IWindow& label = *uitest::findChild(*win.panel(), ST_PROCESSES);
                const IRectangle labelAsLaidOut = DialogUnitsToWindow(IRectangle(7, 224, 59, 232));
                const long panelAsLaidOut =
                    DialogUnitsToWindow(IRectangle(0, 0, 367, 235)).height();
                EXPECT_EQ(win.panel()->size().height() - label.rect().top(),
                          panelAsLaidOut - labelAsLaidOut.top());
            }
        }
        win.hide();
    }
}

TEST_F(ScreenFit, TheProductInformationAndFindFramesFitAScreenTooSmallForThem) {
    // 300 x 150 dialog units of 8 by 20 are 600 x 375: more than the height of
    // a 683 x 384 desktop once the title bar is above it.
    screen(ISize(560, 300), 8, 20);
    KorvelinWin win(IWindow::desktopWindow(), nullptr);
    win.show();
    std::optional<bool> productChecked;
    uitest::onNextModal([&](IFrameWindow& frame) {
        expectOnTheWorkArea(frame, {ST_PRODUCT, PB_OK});
        productChecked = true;
        uitest::click(*uitest::findChild(*frame.client(), PB_OK));
    });
    uitest::sendKey(win, 'P', uitest::alt);
    EXPECT_TRUE(productChecked);

    // Find, on a desktop narrower than its 202 dialog units.
    screen(ISize(340, 200), 8, 20);
    std::optional<bool> findChecked;
    uitest::onNextModal([&](IFrameWindow& frame) {
        expectOnTheWorkArea(frame, {ST_FIND, EF_FIND, PB_FIND_OK, PB_FIND_CANCEL});
        findChecked = true;
        uitest::click(*uitest::findChild(*frame.client(), PB_FIND_CANCEL));
    });
    uitest::sendKey(win, 'f', uitest::control);
    EXPECT_TRUE(findChecked);
}

} // namespace
