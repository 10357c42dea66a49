// Routing of events to handlers, timers, the pointer and the help seam.
#include "UiFixture.hpp"
#include "ui/ICanvas.hpp"
#include "ui/IException.hpp"
#include "ui/IFrameWindow.hpp"
#include "ui/IHelpHandler.hpp"
#include "ui/IHelpHook.hpp"
#include "ui/IListBox.hpp"
#include "ui/IMenuBar.hpp"
#include "ui/IPointerHandle.hpp"
#include "ui/IPushButton.hpp"
#include "ui/IThread.hpp"
#include "ui/WinServices.hpp"

#include <memory>

namespace {

using korv::uitest::click;
using Log = std::vector<std::string>;

// Builds a top-level frame from the test library's frame resource: the desktop is its parent, it
// has no owner, and it measures 300 by 200. The default style leaves out
// IFrameWindow::accelerator, so tests that need an accelerator command send it themselves. Callers
// keep the result in their first local, so handlers, controls and hooks declared later are
// destroyed before the frame they refer to.
std::unique_ptr<IFrameWindow> makeFrame(unsigned long style = IFrameWindow::titleBar |
                                                              IFrameWindow::systemMenu |
                                                              IFrameWindow::dialogBorder) {
    return std::make_unique<IFrameWindow>(
        IResourceId(uitest_data::kFrameId, uitest_data::library()), IWindow::desktopWindow(),
        nullptr, IRectangle(0, 0, 300, 200), style);
}

// A log entry reads name:command:source, so "c:42:0" is handler c seeing command 42 with source 0.
// In the second case c answers false and b answers true: the log holds c and then b, and a is
// never asked although it would have taken the command.
TEST_F(UiTest, HandlersAreAskedLastAttachedFirstAndFalsePassesOn) {
    struct Case {
        const char* what;
        bool first, second, third; // answers, in the order of attaching
        Log expected;
    };
    const Case cases[] = {
        {"the last attached takes it", true, true, true, {"c:42:0"}},
        {"false passes to the one before", true, true, false, {"c:42:0", "b:42:0"}},
        {"all false reach the first", false, false, false, {"c:42:0", "b:42:0", "a:42:0"}},
    };
    for (const Case& c : cases) {
        // A new canvas and log for each case keep one case's handlers and entries out of the next.
        ICanvas canvas(1, IWindow::desktopWindow(), nullptr, IRectangle(0, 0, 10, 10));
        Log log;
        LoggingCommands a("a", log, c.first), b("b", log, c.second), h3("c", log, c.third);
        a.handleEventsFor(&canvas);
        b.handleEventsFor(&canvas);
        h3.handleEventsFor(&canvas);
        // If a second attachment counted, the two cases where c answers false would log "c:42:0"
        // twice.
        h3.handleEventsFor(&canvas); // twice attached is attached once
        canvas.sendEvent(kMsgCommand, 42, 0);
        EXPECT_EQ(log, c.expected) << c.what;
    }
}

TEST_F(UiTest, AHandlerThatStopsOrDiesNoLongerSeesEvents) {
    ICanvas canvas(1, IWindow::desktopWindow(), nullptr, IRectangle(0, 0, 10, 10));
    Log log;
    LoggingCommands a("a", log, false);
    a.handleEventsFor(&canvas);
    {
        // This handler answers true, so if it were still attached after its scope ended it would
        // log "s:1:0" and keep command 1 from a. The single entry "a:1:0" therefore shows that
        // destruction detaches a handler.
        LoggingCommands shortLived("s", log, true);
        shortLived.handleEventsFor(&canvas);
    }
    canvas.sendEvent(kMsgCommand, 1, 0);
    // Detaching by hand while the handler is still alive; command 2 must then leave no entry, and
    // the canvas must hold no handlers.
    a.stopHandlingEventsFor(&canvas);
    canvas.sendEvent(kMsgCommand, 2, 0);
    EXPECT_EQ(log, (Log{"a:1:0"}));
    EXPECT_TRUE(canvas.handlers().empty());
}

TEST_F(UiTest, FrameHandsUnhandledCommandsToItsClientAndControlsReportToTheirOwner) {
    auto frame = makeFrame();
    ICanvas client(1001, frame.get(), frame.get(), IRectangle(0, 0, 300, 200));
    frame->setClient(&client);
    // A button whose parent is the client but whose owner is the frame, and
    // one owned by the client.
    IPushButton frameOwned(1002, &client, frame.get(), IRectangle(0, 0, 40, 20));
    IPushButton clientOwned(1003, &client, &client, IRectangle(50, 0, 90, 20));
    Log log;
    // The frame's handler answers false, so commands it sees go on to the client, whose handler
    // takes them.
    LoggingCommands onFrame("frame", log, false), onClient("client", log, true);
    onFrame.handleEventsFor(frame.get());
    onClient.handleEventsFor(&client);

    click(frameOwned);  // to the frame, which passes it on to the client
    click(clientOwned); // to the client only
    // An accelerator command takes the same route from frame to client. The last number in the log
    // is the source: 1 for a button click, 3 for an accelerator.
    frame->sendEvent(kMsgCommand, 1008, kCmdSrcAccelerator);
    EXPECT_EQ(log, (Log{"frame:1002:1", "client:1002:1", "client:1003:1", "frame:1008:3",
                        "client:1008:3"}));

    // When the frame's handler takes it, the client never sees it.
    log.clear();
    onFrame.answer = true;
    click(frameOwned);
    EXPECT_EQ(log, (Log{"frame:1002:1"}));
}

TEST_F(UiTest, ListBoxesReportSelectionsToTheirOwner) {
    ICanvas owner(1001, IWindow::desktopWindow(), nullptr, IRectangle(0, 0, 300, 300));
    owner.show();
    IListBox list(1004, &owner, &owner, IRectangle(0, 0, 300, 300));
    Log log;
    LoggingSelections sel(log);
    sel.handleEventsFor(&owner);
    for (const char* t : {"one", "two", "three"}) {
        list.addAsLast(t);
    }
    // Items are counted from zero, so this clicks "two".
    korv::uitest::clickItem(list, 1);
    EXPECT_EQ(list.selection(), 1);
    korv::uitest::clickItem(list, 1); // the same line again reports again
    list.select(2);                   // a selection by program reports too
    list.removeAll();                 // emptying reports nothing
    // The list is empty here, so there is no item 0 to enter. The real double click follows once
    // "x" has been added.
    korv::uitest::doubleClickItem(list, 0);
    list.addAsLast("x");
    korv::uitest::doubleClickItem(list, 0);
    // The size is asserted first because the next checks read three entries from the front and one
    // from the back. Entries in between are not compared, which leaves room for a selection
    // reported by the double click itself.
    ASSERT_GE(log.size(), 4u);
    EXPECT_EQ((Log{log.begin(), log.begin() + 3}),
              (Log{"selected:1004", "selected:1004", "selected:1004"}));
    EXPECT_EQ(log.back(), "enter:1004");
}

TEST_F(UiTest, TimersDeliverTheirIdToTheWindowsHandlers) {
    auto frame = makeFrame();
    EventLog ticks(kMsgTimer);
    ticks.handleEventsFor(frame.get());
    const HAB hab = IThread::current().anchorBlock();
    // The call returns the timer's id on success and 0 on failure. At 25 seconds the timer will
    // not run out by itself during the test, so the one tick seen is the one fired by hand below.
    EXPECT_EQ(WinStartTimer(hab, frame->handle(), 1, 25000), 1u);
    const auto running = korv::uitest::timers();
    ASSERT_EQ(running.size(), 1u);
    EXPECT_EQ(running[0].window, frame.get());
    EXPECT_EQ(running[0].id, 1u);
    EXPECT_EQ(running[0].milliseconds, 25000u);

    EXPECT_TRUE(korv::uitest::fireTimer(*frame, 1));
    // Timer 2 was never started, so nothing is delivered and the log still holds a single tick.
    EXPECT_FALSE(korv::uitest::fireTimer(*frame, 2));
    ASSERT_EQ(ticks.seen.size(), 1u);
    // Compares with the bare message number rather than the constant, so a changed value of
    // kMsgTimer would be noticed. The first parameter carries the timer id.
    EXPECT_EQ(ticks.seen[0].msg, 0x24u);
    EXPECT_EQ(ticks.seen[0].p1, 1u);

    EXPECT_TRUE(WinStopTimer(hab, frame->handle(), 1));
    EXPECT_FALSE(WinStopTimer(hab, frame->handle(), 1)); // stopping again is harmless
    EXPECT_TRUE(korv::uitest::timers().empty());
    EXPECT_EQ(WinStartTimer(hab, 0xDEAD, 1, 10), 0u); // no such window
}

TEST_F(UiTest, ARealTimerTickEndsAModalLoop) {
    auto frame = makeFrame();
    // Ends the modal loop on timer 7 and passes every other event on. The cast to IFrameWindow
    // holds because the handler is attached to a frame and to nothing else; attaching it to
    // another kind of window would break it.
    struct Ender : IHandler {
        Boolean dispatchHandlerEvent(IEvent& e) override {
            if (e.eventId() != WM_TIMER || e.parameter1().asUnsignedLong() != 7) {
                return false;
            }
            static_cast<IFrameWindow*>(e.window())->dismiss(1);
            return true;
        }
    } ender;
    ender.handleEventsFor(frame.get());
    // The timer must run before showModally, which does not return until the frame is dismissed.
    // The 1 given to dismiss comes back as its result.
    WinStartTimer(IThread::current().anchorBlock(), frame->handle(), 7, 5);
    EXPECT_EQ(frame->showModally(), 1u);
    WinStopTimer(IThread::current().anchorBlock(), frame->handle(), 7);
}

TEST_F(UiTest, MouseMovesSetThePointerThroughAHandler) {
    ICanvas canvas(1001, IWindow::desktopWindow(), nullptr, IRectangle(0, 0, 100, 100));
    canvas.show();
    struct Pointer : IHandler {
        Boolean dispatchHandlerEvent(IEvent& e) override {
            if (e.eventId() != WM_MOUSEMOVE) {
                return false;
            }
            // The result of WinSetPointer doubles as the handler's answer, so a pointer that was
            // set also marks the mouse move as handled.
            return WinSetPointer(HWND_DESKTOP, ISystemPointerHandle(ISystemPointerHandle::wait));
        }
    } pointer;
    pointer.handleEventsFor(&canvas);
    korv::uitest::moveMouse(canvas, IPoint(50, 50));
    EXPECT_EQ(korv::uitest::currentPointer(),
              ISystemPointerHandle(ISystemPointerHandle::wait).asUnsigned());
    // Handle 0 is accepted and read back as it is, while a number that belongs to no pointer, such
    // as 12345, is refused.
    EXPECT_TRUE(WinSetPointer(HWND_DESKTOP, ISystemPointerHandle(0UL)));
    EXPECT_EQ(WinQueryPointer(HWND_DESKTOP), ISystemPointerHandle(0UL).asUnsigned());
    EXPECT_FALSE(WinSetPointer(HWND_DESKTOP, 12345));
}

// Keeps a record of each help request and reports it as handled. The frame pointer is stored for
// comparison and is not owned.
struct RecordingHook : IHelpHook {
    bool helpRequested(IFrameWindow& frame, Request request, unsigned long focusedId) override {
        calls.push_back({&frame, request, focusedId});
        return true;
    }
    struct Call {
        IFrameWindow* frame;
        Request request;
        unsigned long focused;
    };
    std::vector<Call> calls;
};

TEST_F(UiTest, HelpRequestsReachTheHookUnlessAHandlerTakesThem) {
    auto frame = makeFrame();
    IMenuBar bar(IResourceId(1002, uitest_data::library()), frame.get());
    ICanvas client(1001, frame.get(), frame.get(), IRectangle(0, 0, 300, 200));
    IPushButton button(1008, &client, &client, IRectangle(0, 0, 40, 20),
                       IPushButton::defaultStyle() | IControl::tabStop);
    frame->setClient(&client);
    RecordingHook hook;
    frame->setHelpHook(&hook);
    EXPECT_EQ(frame->helpHook(), &hook);
    Log log;
    LoggingCommands commands("frame", log, false);
    commands.handleEventsFor(frame.get());

    // The menu item with MIS_SYSCOMMAND posts SC_HELPKEYS; the handler sees
    // it first and lets it pass.
    EXPECT_TRUE(korv::uitest::chooseMenuItem(*frame, 0x8012));
    // Asserted rather than expected, since the next line indexes the entry. The logged 32786 is
    // 0x8012 in decimal.
    ASSERT_EQ(hook.calls.size(), 1u);
    EXPECT_EQ(hook.calls[0].request, IHelpHook::Request::keys);
    EXPECT_EQ(log, (Log{"frame:sys:32786"}));

    // SC_HELPINDEX that a handler takes never reaches the hook.
    commands.sysAnswer = true;
    // The count stays at 1 while sysAnswer is true. The same command sent again with false raises
    // it to 2, so the handler's answer alone decides whether the hook is called.
    frame->sendEvent(kMsgSysCommand, 0x8013, 0);
    EXPECT_EQ(hook.calls.size(), 1u);
    commands.sysAnswer = false;
    frame->sendEvent(kMsgSysCommand, 0x8013, 0);
    ASSERT_EQ(hook.calls.size(), 2u);
    EXPECT_EQ(hook.calls[1].request, IHelpHook::Request::index);

    // F1 asks for help on the focused control.
    frame->setFocus();
    frame->show();
    // Focus goes to the button last, because the hook is given the id of the focused control, 1008
    // here.
    button.setFocus();
    korv::uitest::sendKey(button, korv::uitest::keyF1);
    ASSERT_EQ(hook.calls.size(), 3u);
    EXPECT_EQ(hook.calls[2].request, IHelpHook::Request::contextual);
    EXPECT_EQ(hook.calls[2].frame, frame.get());
    EXPECT_EQ(hook.calls[2].focused, 1008u);
    // The hook is declared after the frame and so is destroyed before it; clearing it keeps the
    // frame from holding a pointer to a dead object.
    frame->setHelpHook(nullptr);
}

TEST_F(UiTest, HelpHandlerAnswersTheKeysHelpQuery) {
    auto frame = makeFrame();
    struct KeysHelp : IHelpHandler {
        Boolean keysHelpId(IEvent& e) override {
            e.setResult(1000);
            return true;
        }
    } keys;
    // With no handler attached the query yields 0, which makes the 1000 below the handler's doing.
    // The command sent at the end still yields 0, so the handler answers the query and not other
    // messages.
    EXPECT_EQ(frame->sendEvent(kMsgQueryKeysHelp), 0u);
    keys.handleEventsFor(frame.get());
    EXPECT_EQ(frame->sendEvent(kMsgQueryKeysHelp), 1000u);
    EXPECT_EQ(frame->sendEvent(kMsgCommand, 1, 0), 0u);
}

TEST_F(UiTest, MenuBarIsBuiltFromTheResource) {
    auto frame = makeFrame();
    IMenuBar bar(IResourceId(1002, uitest_data::library()), frame.get());
    EXPECT_EQ(frame->actionBar(), &bar);
    EXPECT_EQ(bar.itemText(5000), "~Process");
    EXPECT_EQ(bar.itemText(5006), "~Product information...\tAlt+P");
    EXPECT_TRUE(bar.isItemEnabled(5003));
    EXPECT_FALSE(bar.isItemEnabled(5007));
    EXPECT_FALSE(bar.hasItem(0xFFFF));
    EXPECT_FALSE(bar.selectItem(5007)); // disabled items cannot be chosen
    Log log;
    LoggingCommands commands("frame", log, true);
    commands.handleEventsFor(frame.get());
    EXPECT_TRUE(korv::uitest::chooseMenuItem(*frame, 5006));
    // Source 2 marks a command chosen from the menu.
    EXPECT_EQ(log, (Log{"frame:5006:2"}));
    // The menu takes room above the client.
    EXPECT_GT(frame->frameRectFor(IRectangle(0, 0, 10, 10)).height(), 10);
    // A menu id that the library does not have makes the constructor throw instead of leaving an
    // empty bar.
    EXPECT_THROW(IMenuBar(IResourceId(999, uitest_data::library()), frame.get()), IAccessError);
}

// A toggle: the program sets the mark; choosing the item only tells it.
TEST_F(UiTest, MenuBarCheckMarkIsTheProgramsToSet) {
    auto frame = makeFrame();
    IMenuBar bar(IResourceId(1002, uitest_data::library()), frame.get());
    // The check mark has three states: nullopt for an item that was never a toggle, then false or
    // true. Unchecking item 5001 is enough to turn it into a toggle, although isItemChecked
    // returns false before and after.
    EXPECT_EQ(korv::uitest::menuItemCheckMark(*frame, 5001), std::nullopt); // no toggle yet
    EXPECT_FALSE(bar.isItemChecked(5001));
    bar.uncheckItem(5001);
    EXPECT_EQ(korv::uitest::menuItemCheckMark(*frame, 5001), false);
    // The handler turns the mark over, as a program's toggle command does.
    Log log;
    struct Toggle : ICommandHandler {
        Toggle(IMenuBar& b, Log& l) : bar(b), log(l) {}
        Boolean command(ICommandEvent& e) override {
            // The mark is logged before it is turned over. Two choices must give ":off" and then
            // ":on"; if the menu changed the mark itself before calling the handler, the first
            // entry would be ":on".
            log.push_back(std::to_string(e.commandId()) +
                          (bar.isItemChecked(5001) ? ":on" : ":off"));
            bar.checkItem(5001, !bar.isItemChecked(5001));
            return true;
        }
        IMenuBar& bar;
        Log& log;
    } toggle(bar, log);
    toggle.handleEventsFor(frame.get());
    EXPECT_TRUE(korv::uitest::chooseMenuItem(*frame, 5001));
    EXPECT_TRUE(bar.isItemChecked(5001));
    EXPECT_EQ(korv::uitest::menuItemCheckMark(*frame, 5001), true);
    EXPECT_TRUE(korv::uitest::chooseMenuItem(*frame, 5001));
    EXPECT_EQ(log, (Log{"5001:off", "5001:on"}));
    EXPECT_FALSE(bar.isItemChecked(5001));
    EXPECT_EQ(korv::uitest::menuItemCheckMark(*frame, 5001), false);
    // A handler that leaves the mark alone leaves it as it was.
    toggle.stopHandlingEventsFor(frame.get());
    Log other;
    LoggingCommands commands("frame", other, true);
    commands.handleEventsFor(frame.get());
    bar.checkItem(5001);
    EXPECT_TRUE(korv::uitest::chooseMenuItem(*frame, 5001));
    EXPECT_EQ(korv::uitest::menuItemCheckMark(*frame, 5001), true);
    // A submenu and an unknown id take no mark.
    bar.checkItem(5000).checkItem(4242);
    EXPECT_FALSE(bar.isItemChecked(5000));
    EXPECT_FALSE(bar.isItemChecked(4242));
}

} // namespace
