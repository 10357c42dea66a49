// The keyboard: accelerators before everything, then mnemonics.
#include "UiFixture.hpp"
#include "ui/ICanvas.hpp"
#include "ui/IFrameWindow.hpp"
#include "ui/IMenuBar.hpp"
#include "ui/IPushButton.hpp"

#include <memory>

namespace {

using korv::uitest::alt;
using korv::uitest::sendKey;
using korv::uitest::shift;
using Log = std::vector<std::string>;

// A main window like the program's: menu "~Process" / "~Help", accelerator
// table 1002, and a client with the buttons "Ki~ll", "~Help" and "~Zap".
struct MainWindow {
    MainWindow()
        : frame(IResourceId(uitest_data::kFrameId, uitest_data::library()),
                IWindow::desktopWindow(), nullptr, IRectangle(0, 0, 400, 300),
                IFrameWindow::systemMenu | IFrameWindow::titleBar | IFrameWindow::accelerator |
                    IFrameWindow::dialogBorder),
          bar(IResourceId(1002, uitest_data::library()), &frame),
          client(1001, &frame, &frame, IRectangle(0, 0, 400, 250), IWindow::noStyle),
          kill(1003, &client, &client, IRectangle(10, 10, 60, 30)),
          help(1001, &client, &client, IRectangle(70, 10, 120, 30),
               IPushButton::defaultStyle() | IControl::tabStop),
          zap(1009, &client, &client, IRectangle(130, 10, 180, 30),
              IPushButton::defaultStyle() | IControl::tabStop),
          onFrame("frame", log, false), onClient("client", log, true) {
        kill.setText(IResourceId(10010, uitest_data::library()));
        help.setText(IResourceId(10012, uitest_data::library()));
        zap.setText("~Zap");
        frame.setClient(&client);
        onFrame.handleEventsFor(&frame);
        onClient.handleEventsFor(&client);
        frame.setFocus();
        frame.show();
        zap.setFocus();
    }
    IFrameWindow frame;
    IMenuBar bar;
    ICanvas client;
    IPushButton kill, help, zap;
    Log log;
    LoggingCommands onFrame, onClient;
};

TEST_F(UiTest, AcceleratorsComeBeforeMenuAndButtonMnemonics) {
    struct Case {
        const char* what;
        unsigned key;
        unsigned mods;
        Log expected;
    };
    const Case cases[] = {
        // Alt+P is in the table although "~Process" has P as its mnemonic.
        {"Alt+p (lower-case entry)", 'p', alt, {"frame:5006:3", "client:5006:3"}},
        {"Alt+Shift+P (upper-case entry)", 'P', alt, {"frame:5006:3", "client:5006:3"}},
        // Only 'X' is in the table: Alt+x does not match it, Alt+Shift+X does.
        {"Alt+x has no lower-case entry", 'x', alt, {}},
        {"Alt+Shift+X", 'X', alt, {"frame:5001:3", "client:5001:3"}},
        // Alt+R is an accelerator of a client command, like the program's
        // Refresh: the frame passes it to its client.
        {"Alt+r reaches the client", 'r', alt, {"frame:1008:3", "client:1008:3"}},
        // Alt+L is no accelerator: the button mnemonic "Ki~ll" presses Kill,
        // whose command goes to its owner, the client.
        {"Alt+l presses Ki~ll", 'l', alt, {"client:1003:1"}},
        {"Alt+z presses ~Zap", 'z', alt, {"client:1009:1"}},
        // Alt+H is both the "~Help" menu and the "~Help" button: the menu bar
        // wins, every time, and the button is not pressed.
        {"Alt+h opens the Help menu only", 'h', alt, {}},
        // A plain letter is no accelerator and no mnemonic.
        {"p alone", 'p', 0, {}},
        // An accelerator entry with AF_SYSCOMMAND sends a system command.
        {"Alt+q sends a system command", 'q', alt, {"frame:sys:32787"}},
    };
    for (const Case& c : cases) {
        MainWindow w;
        sendKey(w.zap, c.key, c.mods);
        korv::uitest::processEvents();
        EXPECT_EQ(w.log, c.expected) << c.what;
    }
}

// A translation's mnemonic on a letter of another script: Alt with that
// letter, in either case, presses the button; another letter does not.
TEST_F(UiTest, AMnemonicOnANonAsciiLetterPressesItsButton) {
    for (const char32_t key : {U'\u0436', U'\u0416'}) { // ж, Ж
        MainWindow w;
        w.zap.setText("~\u0416\u0430\u0442\u044c"); // "~Жать"
        sendKey(w.zap, key, alt);
        korv::uitest::processEvents();
        EXPECT_EQ(w.log, (Log{"client:1009:1"})) << static_cast<unsigned>(key);
    }
    MainWindow w;
    w.zap.setText("~\u0416\u0430\u0442\u044c");
    sendKey(w.zap, U'\u0437', alt); // з
    korv::uitest::processEvents();
    EXPECT_TRUE(w.log.empty());
}

TEST_F(UiTest, F10OpensTheFirstMenuAndOnlyF10Alone) {
    struct Case {
        const char* what;
        unsigned mods;
        std::string open;
    };
    for (const Case& c : {Case{"F10", 0, "~Process"}, Case{"Shift+F10", shift, ""},
                          Case{"Alt+F10", alt, ""}, Case{"Ctrl+F10", korv::uitest::control, ""}}) {
        MainWindow w;
        sendKey(w.zap, korv::uitest::keyF10, c.mods);
        EXPECT_EQ(korv::uitest::openMenu(w.frame), c.open) << c.what;
        EXPECT_TRUE(w.log.empty()) << c.what;
    }
    // Alt+H, the Help menu's mnemonic, opens that menu instead.
    MainWindow w;
    sendKey(w.zap, 'h', alt);
    EXPECT_EQ(korv::uitest::openMenu(w.frame), "~Help");
}

} // namespace
