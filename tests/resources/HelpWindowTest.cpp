// The help window over the program's help table and help file, with a frame
// that serves help as the main window does.
#include "korvelin.h"

#include "ui/IApplication.hpp"
#include "ui/ICanvas.hpp"
#include "ui/IEvent.hpp"
#include "ui/IFrameWindow.hpp"
#include "ui/IHandler.hpp"
#include "ui/IListBox.hpp"
#include "ui/help/IHelpWindow.hpp"
#include "ui/testing/UiTesting.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

// The program's help files, as the program names them to the library at start.
void readTheProgramsHelp() {
    IApplication::current().setProgram({.name = "KORVELIN", .helpSignature = ".korvhelp"});
}

// Reads a help file into `help`. A file that does not read fails the test at
// once with its fault: the box that tells it is answered here, where no user
// is there to close it.
testing::AssertionResult readHelp(IHelpWindow& help, const char* file) {
    korv::uitest::MessageBoxAnswers boxes;
    const std::string before = help.lastError();
    help.addLibraries(file);
    if (!boxes.shown().empty() || !help.hasLibraries()) {
        return testing::AssertionFailure()
               << file << " was not read: "
               << (help.lastError() != before ? help.lastError() : std::string("no help"));
    }
    return testing::AssertionSuccess();
}

// The main window's help handler: the keys help is panel 1000 whoever asks.
class KeysHelp : public IHelpHandler {
public:
    Boolean keysHelpId(IEvent& event) override {
        event.setResult(HP_KEYS);
        return true;
    }
};

class HelpWindow : public testing::Test {
protected:
    void SetUp() override {
        readTheProgramsHelp();
        korv::uitest::init();
        frame_ = std::make_unique<IFrameWindow>(IResourceId(WND_KORVELIN), IWindow::desktopWindow(),
                                                nullptr, IRectangle(0, 0, 400, 300),
                                                IFrameWindow::titleBar);
        panel_ = new ICanvas(ID_PROCESS_PANEL, frame_.get(), frame_.get());
        frame_->setClient(panel_);
        list_ = new IListBox(LB_PROCESSES, panel_, panel_, IRectangle(10, 10, 100, 100));
        keys_.handleEventsFor(frame_.get());
        help_ = std::make_unique<IHelpWindow>(IResourceId(HT_KORVELIN), frame_.get());
        help_->setTitle("Halvane - KORVELIN Help");
    }
    void TearDown() override {
        help_.reset();
        delete list_;
        delete panel_;
        frame_.reset();
    }
    void loadProgramHelp() { ASSERT_TRUE(readHelp(*help_, KORV_HELP_SOURCE)); }

    std::unique_ptr<IFrameWindow> frame_;
    ICanvas* panel_ = nullptr;
    IListBox* list_ = nullptr;
    KeysHelp keys_;
    std::unique_ptr<IHelpWindow> help_;
};

} // namespace

TEST_F(HelpWindow, KeysHelpShowsThePanelTheHandlerNames) {
    loadProgramHelp();
    // The Keys help menu item: a system command the frame hands to its hook.
    frame_->sendEvent(kMsgSysCommand, kScHelpKeys);
    EXPECT_EQ(help_->currentPanel(), HP_KEYS);
    EXPECT_EQ(help_->currentHeading(), "Keys");
    EXPECT_TRUE(help_->isVisible());
    EXPECT_EQ(help_->title(), "Halvane - KORVELIN Help");
}

TEST_F(HelpWindow, GeneralHelpIsTheExtendedPanelOfTheHelpTable) {
    loadProgramHelp();
    help_->show(IHelpWindow::general);
    EXPECT_EQ(help_->currentPanel(), HP_GENERAL);
    EXPECT_EQ(help_->currentHeading(), "KORVELIN");
}

TEST_F(HelpWindow, F1ShowsThePanelOfTheFocusedControl) {
    loadProgramHelp();
    frame_->show();
    list_->setFocus();
    korv::uitest::processEvents();
    korv::uitest::sendKey(*frame_, korv::uitest::keyF1);
    EXPECT_EQ(help_->currentPanel(), HP_PROCESSES);

    // A window the subtable does not name gets the frame's extended help.
    help_->helpRequested(*frame_, IHelpHook::Request::contextual, 4711);
    EXPECT_EQ(help_->currentPanel(), HP_GENERAL);
}

TEST_F(HelpWindow, IndexLinksAndBack) {
    loadProgramHelp();
    frame_->sendEvent(kMsgSysCommand, kScHelpIndex);
    EXPECT_TRUE(help_->isShowingIndex());
    EXPECT_EQ(help_->currentPanel(), 0u);
    ASSERT_TRUE(help_->followLink(HP_KILL));
    EXPECT_EQ(help_->currentPanel(), HP_KILL);
    EXPECT_EQ(help_->currentHeading(), "Kill");
    // Panel 103 has no link to panel 1000.
    EXPECT_FALSE(help_->followLink(HP_KEYS));
    ASSERT_TRUE(help_->back());
    EXPECT_TRUE(help_->isShowingIndex());
    EXPECT_FALSE(help_->back());
}

TEST_F(HelpWindow, PanelByNumberAndAMissingPanel) {
    loadProgramHelp();
    help_->show(IResourceId(HP_PROCINFO));
    EXPECT_EQ(help_->currentPanel(), HP_PROCINFO);
    help_->show(IResourceId(999));
    EXPECT_EQ(help_->currentPanel(), 0u);
    EXPECT_EQ(help_->currentHeading(), "Help not found");
}

TEST_F(HelpWindow, WithoutALibraryEveryRequestSaysNoHelpIsAvailable) {
    for (IHelpHook::Request r : {IHelpHook::Request::general, IHelpHook::Request::keys,
                                 IHelpHook::Request::index, IHelpHook::Request::contextual}) {
        EXPECT_TRUE(help_->helpRequested(*frame_, r, LB_PROCESSES));
        EXPECT_EQ(help_->currentPanel(), 0u);
        EXPECT_EQ(help_->currentHeading(), "No help available");
    }
}

TEST_F(HelpWindow, NoHelpPageSaysWhatWasLookedForOrWhatFailed) {
    // Where the program looked, markup characters of a path shown as they are.
    const std::string where = "KORVELIN.HLP was looked for in the current directory (/tmp/<a&b>)";
    help_->setNoLibraryText(where.c_str());
    help_->show(IHelpWindow::general);
    EXPECT_EQ(help_->currentText(), "No help available\nNo help can be shown: " + where);

    // A file that was found but is malformed is named, with its fault.
    namespace fs = std::filesystem;
    const fs::path bad = fs::path(testing::TempDir()) / "bad_help_page.hlp";
    std::ofstream(bad) << ".korvhelp 1\n.panel 100 A\n.item stray\n";
    korv::uitest::MessageBoxAnswers boxes;
    help_->addLibraries(bad.c_str());
    help_->show(IHelpWindow::index);
    EXPECT_NE(help_->currentText().find("could not be read, so no help can be shown: " +
                                        bad.string() + ":3: \".item\" outside a list"),
              std::string::npos)
        << help_->currentText();
}

TEST_F(HelpWindow, MalformedFileIsReportedAndTheProgramGoesOn) {
    namespace fs = std::filesystem;
    const fs::path bad = fs::path(testing::TempDir()) / "bad_help.hlp";
    std::ofstream(bad) << ".korvhelp 1\n.panel 100 A\n.item stray\n";
    korv::uitest::MessageBoxAnswers boxes;
    help_->addLibraries(bad.c_str());
    EXPECT_FALSE(help_->hasLibraries());
    const std::string message = bad.string() + ":3: \".item\" outside a list";
    EXPECT_EQ(help_->lastError(), message);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_NE(boxes.shown()[0].text.find(message), std::string::npos);
    EXPECT_EQ(boxes.shown()[0].owner, frame_.get());

    // A good file added afterwards serves help.
    loadProgramHelp();
    help_->show(IHelpWindow::general);
    EXPECT_EQ(help_->currentPanel(), HP_GENERAL);
}

// A broken help file (here a link wrapped onto the next line) fails the read
// at once, naming the file, the line and the fault, instead of leaving the
// tests waiting on its box.
TEST_F(HelpWindow, ABrokenHelpFileFailsTheReadAtOnceWithItsFault) {
    namespace fs = std::filesystem;
    const fs::path bad = fs::path(testing::TempDir()) / "split_link.hlp";
    std::ofstream(bad) << ".korvhelp 1\n.panel 100 A\nSee {100|this\npanel}.\n";
    const testing::AssertionResult read = readHelp(*help_, bad.c_str());
    EXPECT_FALSE(read);
    EXPECT_EQ(std::string(read.message()),
              bad.string() + " was not read: " + bad.string() +
                  ":3: the mark '{100|' is not closed on this line: a mark must end on the line "
                  "it begins on");
    EXPECT_TRUE(readHelp(*help_, KORV_HELP_SOURCE));
}

TEST_F(HelpWindow, DeletingTheHelpWindowUnhooksIt) {
    EXPECT_EQ(frame_->helpHook(), help_.get());
    help_.reset();
    EXPECT_EQ(frame_->helpHook(), nullptr);
    // Help requests now find no hook and are not served.
    EXPECT_EQ(frame_->sendEvent(kMsgSysCommand, kScHelpKeys), 0u);
}

TEST(HelpWindowLifetime, AutoDeletedWithItsFrame) {
    readTheProgramsHelp();
    korv::uitest::init();
    auto* frame = new IFrameWindow(IResourceId(WND_KORVELIN), IWindow::desktopWindow(), nullptr,
                                   IRectangle(0, 0, 200, 100), IFrameWindow::titleBar);
    auto* help = new IHelpWindow(IResourceId(HT_KORVELIN), frame);
    ASSERT_TRUE(readHelp(*help, KORV_HELP_SOURCE));
    help->setAutoDeleteObject(true);
    help->show(IHelpWindow::general);
    EXPECT_TRUE(help->isVisible());
    // The leak checker of the sanitizer build tells whether help went with it.
    delete frame;
}
