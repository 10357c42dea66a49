// Find, type-ahead, tips, the context menu and copy in the window.
#include "WindowFixture.hpp"

namespace {

using namespace korv::test;

// --- Find, type-ahead, tips, context menu, copy and force end ------------------

// Answers the next Find frame: records what it showed, then types `text` into
// its field and presses Ok (or Cancel).
struct FindAnswer {
    bool opened = false;
    std::string title;
    std::string shownText;
    std::string selectedText;
    IRectangle rect;
};
void answerFind(FindAnswer& a, std::string text, bool ok = true) {
    uitest::onNextModal([&a, text, ok](IFrameWindow& f) {
        a.opened = true;
        a.title = f.titleText();
        a.rect = f.rect();
        auto& field = child<IEntryField>(*f.client(), EF_FIND);
        a.shownText = field.text();
        a.selectedText = field.selectedText();
        field.setText(text.c_str());
        uitest::click(child<IPushButton>(*f.client(), ok ? PB_FIND_OK : PB_FIND_CANCEL));
    });
}

TEST_F(AppTest, FindSearchesAfterTheSelectionWrapsAndShowsTheDetails) {
    KorvelinWin win(IWindow::desktopWindow(), nullptr);
    win.show();
    auto& list = child<IListBox>(*win.panel(), LB_PROCESSES);
    auto& details = child<IListBox>(*win.panel(), LB_PROCINFO);

    FindAnswer first;
    answerFind(first, "BIN/S");
    uitest::sendKey(win, 'f', uitest::control);
    ASSERT_TRUE(first.opened);
    EXPECT_EQ(first.title, "KORVELIN - Find");
    EXPECT_EQ(first.shownText, "");
    // Centred on the main window.
    EXPECT_LE(std::abs(first.rect.center().x() - win.rect().center().x()), 1);
    EXPECT_EQ(list.selection(), 1); // "  /bin/sh": case ignored, indentation not searched
    ASSERT_GT(details.count(), 2u);
    EXPECT_EQ(details.itemText(1), "  /bin/sh");
    EXPECT_EQ(child<IPushButton>(*win.panel(), PB_KILL).color(IButton::foreground),
              IColor(0, 0, 0)); // armed, as after the user's selection

    // Find next repeats the search without the frame: after the selection,
    // then round to the top.
    uitest::sendKey(win, uitest::keyF3);
    EXPECT_EQ(list.selection(), 3); // /usr/bin/sleep
    uitest::chooseMenuItem(win, MI_FINDNEXT);
    EXPECT_EQ(list.selection(), 1);

    // The frame shows the last text, selected; a decimal number is an id.
    FindAnswer byId;
    answerFind(byId, "70023");
    uitest::chooseMenuItem(win, MI_FIND);
    EXPECT_EQ(byId.shownText, "BIN/S");
    EXPECT_EQ(byId.selectedText, "BIN/S");
    EXPECT_EQ(list.selection(), 2);

    // Cancel leaves everything as it was.
    FindAnswer cancelled;
    answerFind(cancelled, "init", false);
    uitest::sendKey(win, 'f', uitest::control);
    EXPECT_TRUE(cancelled.opened);
    EXPECT_EQ(list.selection(), 2);
    for (const auto& box : boxes_.shown()) {
        EXPECT_NE(box.title, "KORVELIN - Find");
    }
}

TEST_F(AppTest, FindWithoutAMatchSaysSoAndKeepsTheSelection) {
    KorvelinWin win(IWindow::desktopWindow(), nullptr);
    win.show();
    auto& list = child<IListBox>(*win.panel(), LB_PROCESSES);
    uitest::clickItem(list, 2);
    for (const std::string text : {"nothing", "\x01\x7f", "\xff\xfe"}) {
        SCOPED_TRACE(text);
        FindAnswer a;
        answerFind(a, text);
        uitest::sendKey(win, 'f', uitest::control);
        ASSERT_FALSE(boxes_.shown().empty());
        EXPECT_EQ(boxes_.shown().back().title, "KORVELIN - Find");
        // The text as typed; invalid UTF-8 cannot be typed and reaches the
        // field as U+FFFD.
        EXPECT_EQ(boxes_.shown().back().text,
                  "No process matches \"" + win.panel()->findText() + "\".");
        EXPECT_EQ(list.selection(), 2);
    }
    // Find next with nothing found before still repeats the search.
    const std::size_t before = boxes_.shown().size();
    uitest::sendKey(win, uitest::keyF3);
    EXPECT_EQ(boxes_.shown().size(), before + 1);
}

TEST_F(AppTest, FindNextBeforeAnySearchOpensFind) {
    KorvelinWin win(IWindow::desktopWindow(), nullptr);
    win.show();
    FindAnswer a;
    answerFind(a, "sleep");
    uitest::sendKey(win, uitest::keyF3);
    EXPECT_TRUE(a.opened);
    EXPECT_EQ(child<IListBox>(*win.panel(), LB_PROCESSES).selection(), 3);
}

TEST_F(AppTest, TheFindFrameWorksFromTheKeyboard) {
    KorvelinWin win(IWindow::desktopWindow(), nullptr);
    win.show();
    auto& list = child<IListBox>(*win.panel(), LB_PROCESSES);
    // Letters typed into the field, then Enter: the default button Ok.
    uitest::onNextModal([](IFrameWindow& f) {
        f.setFocus();
        child<IEntryField>(*f.client(), EF_FIND).setFocus();
        for (const char c : std::string("edit")) {
            uitest::sendKey(f, static_cast<unsigned>(c));
        }
        uitest::sendKey(f, '\r');
    });
    uitest::sendKey(win, 'f', uitest::control);
    EXPECT_EQ(list.selection(), 2);
    // Esc closes the frame and searches nothing.
    uitest::onNextModal([](IFrameWindow& f) {
        child<IEntryField>(*f.client(), EF_FIND).setFocus();
        uitest::sendKey(f, 's');
        uitest::sendKey(f, 0x1B);
    });
    uitest::sendKey(win, 'f', uitest::control);
    EXPECT_EQ(list.selection(), 2);
    EXPECT_EQ(win.panel()->findText(), "edit");
}

TEST_F(AppTest, TypedLettersSelectByTheProgramsFileName) {
    KorvelinWin win(IWindow::desktopWindow(), nullptr);
    win.show();
    auto& list = child<IListBox>(*win.panel(), LB_PROCESSES);
    list.setFocus();
    uitest::sendKey(win, 'S'); // "  /bin/sh", without typing its blanks; case ignored
    EXPECT_EQ(list.selection(), 1);
    EXPECT_EQ(child<IListBox>(*win.panel(), LB_PROCINFO).itemText(1), "  /bin/sh");
    uitest::sendKey(win, 'l'); // "sl": /usr/bin/sleep
    EXPECT_EQ(list.selection(), 3);
    uitest::sendKey(win, 'x'); // "slx": no match, the selection stays
    EXPECT_EQ(list.selection(), 3);
}

TEST_F(AppTest, ALineTipDescribesTheProcessAsItIsNow) {
    korv::os::ProcessFacts facts;
    facts.state = 'T';
    facts.uid = 1000;
    facts.user = "alice";
    facts.commandLine = "/usr/bin/edit notes.txt";
    fake().setFacts(70023, 0, facts);
    KorvelinWin win(IWindow::desktopWindow(), nullptr);
    auto& list = child<IListBox>(*win.panel(), LB_PROCESSES);
    const std::string tip = list.tipText(2);
    EXPECT_EQ(tip.substr(0, tip.find('\n')), "Process ID : 70023");
    EXPECT_NE(tip.find("\nOwner : alice (1000)\nState : paused\n"), std::string::npos) << tip;
    EXPECT_NE(tip.find("\nCommand line : /usr/bin/edit notes.txt"), std::string::npos) << tip;
    // Another process has the id now.
    fake().setFacts(70023, 99, facts);
    EXPECT_EQ(list.tipText(2), "This process has ended.");
}

TEST_F(AppTest, ADetailsLineWiderThanTheListShowsItsTextAsATip) {
    fake().clear();
    const std::string longPath = "/opt/" + std::string(300, 'x') + "/tool";
    fake().addProcess(5, 0, longPath);
    KorvelinWin win(IWindow::desktopWindow(), nullptr);
    win.show();
    uitest::clickItem(child<IListBox>(*win.panel(), LB_PROCESSES), 0);
    auto& details = child<IListBox>(*win.panel(), LB_PROCINFO);
    EXPECT_EQ(details.tipText(1), "  " + longPath);
    EXPECT_EQ(details.tipText(0), ""); // "Process Name :" fits
}

TEST_F(AppTest, ContextMenuSelectsTheLineAndCopyTakesItsPath) {
    KorvelinWin win(IWindow::desktopWindow(), nullptr);
    win.show();
    auto& list = child<IListBox>(*win.panel(), LB_PROCESSES);
    uitest::rightClickItem(list, 2);
    EXPECT_EQ(list.selection(), 2);
    ASSERT_TRUE(uitest::choosePopupMenuItem(MI_COPY));
    EXPECT_EQ(IClipboard::text(), "/usr/bin/edit"); // without its indentation

    // Ctrl+C in the details list copies all its lines.
    auto& details = child<IListBox>(*win.panel(), LB_PROCINFO);
    win.setFocus();
    details.setFocus();
    uitest::processEvents();
    ASSERT_TRUE(details.hasFocus());
    uitest::sendKey(win, 'c', uitest::control);
    std::string all;
    for (const std::string& line : uitest::listItems(details)) {
        all += line + "\n";
    }
    EXPECT_EQ(IClipboard::text(), all);

    // Kill from the context menu asks about the line under the pointer.
    uitest::rightClickItem(list, 3);
    ASSERT_TRUE(uitest::choosePopupMenuItem(PB_KILL));
    ASSERT_FALSE(boxes_.shown().empty());
    EXPECT_EQ(boxes_.shown().back().text, "Your really want to kill the process with ID 400000 ?");
    uitest::rightClickItem(list, 0);
    ASSERT_TRUE(uitest::choosePopupMenuItem(PB_REFRESH));
    EXPECT_EQ(list.selection(), -1);
}

} // namespace
