// Message loops: modal frames, run(), and exceptions raised in handlers.
#include "UiFixture.hpp"
#include "ui/IApplication.hpp"
#include "ui/ICanvas.hpp"
#include "ui/IException.hpp"
#include "ui/IFrameWindow.hpp"
#include "ui/IMessageBox.hpp"
#include "ui/IPushButton.hpp"

#include <memory>
#include <unistd.h>

namespace {

using korv::uitest::MessageBoxAnswers;

// A frame whose client holds one "Ok" button; the client's command handler
// dismisses the frame with 0, as the product panel does.
struct OkFrame : ICommandHandler {
    // The frame starts with an empty rectangle because its size follows from the panel, so it is
    // set last, once the panel is its client.
    OkFrame()
        : frame(IResourceId(0), IWindow::desktopWindow(), nullptr, IRectangle(),
                IFrameWindow::systemMenu | IFrameWindow::titleBar | IFrameWindow::dialogBorder,
                "modal"),
          panel(1000, &frame, &frame, IRectangle(0, 0, 200, 100), IWindow::noStyle),
          ok(4005, &panel, &panel, IRectangle(80, 5, 120, 25),
             IPushButton::defaultStyle() | IControl::tabStop) {
        ok.setText("Ok");
        handleEventsFor(&panel);
        frame.setClient(&panel);
        frame.sizeTo(frame.frameRectFor(panel.rect()).size());
    }
    // Returns true when the command was dealt with and false for ids it does not know. Commands 13
    // and 14 leave by throwing instead, which is how the tests raise an exception in the middle of
    // a dispatch.
    Boolean command(ICommandEvent& e) override {
        if (e.commandId() == 4005) {
            frame.dismiss(0);
            return true;
        }
        // Tests give a button the id 13, so that clicking it raises a library exception here.
        if (e.commandId() == 13) {
            throw IAccessError("raised by the handler");
        }
        // The counterpart to 13: an exception that is not an IException, so the exception function
        // cannot be offered it.
        if (e.commandId() == 14) {
            throw std::runtime_error("not a library exception");
        }
        return false;
    }
    // Parents are declared before their children: each initialiser passes the address of the one
    // before, and destruction runs in reverse, button first and frame last.
    IFrameWindow frame;
    ICanvas panel;
    IPushButton ok;
};

TEST_F(UiTest, AModalFrameEndsByItsButtonOrByClose) {
    struct Case {
        const char* what;
        std::function<void(OkFrame&)> act;
        unsigned long result;
    };
    const Case cases[] = {
        {"the Ok button dismisses with 0", [](OkFrame& f) { korv::uitest::click(f.ok); }, 0},
        {"Close ends with 2", [](OkFrame& f) { korv::uitest::closeWindow(f.frame); }, 2},
        {"Enter presses the default button",
         [](OkFrame& f) {
             // The key goes to the panel and not to the button, so only the default button
             // mechanism can turn it into a press.
             f.ok.enableDefault();
             korv::uitest::sendKey(f.panel, '\r');
         },
         0},
    };
    for (const Case& c : cases) {
        OkFrame f;
        bool sawModal = false;
        // The hook has to be set before showModally(), which does not return until the frame has
        // ended. It reads the modal state before calling act, because act ends that state.
        korv::uitest::onNextModal([&](IFrameWindow& frame) {
            sawModal = frame.isModal() && frame.isVisible();
            c.act(f);
        });
        f.frame.setFocus();
        EXPECT_EQ(f.frame.showModally(), c.result) << c.what;
        // The value showModally() returned must also stay readable from the frame afterwards.
        EXPECT_EQ(f.frame.result(), c.result) << c.what;
        EXPECT_TRUE(sawModal) << c.what;
        EXPECT_FALSE(f.frame.isVisible()) << c.what;
        EXPECT_FALSE(f.frame.isModal()) << c.what;
    }
}

TEST_F(UiTest, CloseOnTheMainFrameEndsTheMessageLoop) {
    OkFrame f;
    f.frame.show();
    // Posted before run() starts, so the close is handled inside the loop that it has to end.
    korv::uitest::post([&] { korv::uitest::closeWindow(f.frame); });
    IApplication::current().run(); // returns: that is the test
    EXPECT_FALSE(f.frame.isVisible());
}

// The program's exception function: a box titled with the class name,
// answered by the test.
struct BoxExceptionFn : IWindow::ExceptionFn {
    // The return value decides what happens to the exception: true, for OK, means it is dealt with
    // and the loop goes on; false, for any other answer, lets it travel on out of the loop.
    Boolean handleException(IException& e, IEvent& event) override {
        ++calls;
        // The window that was handling the event owns the box. For a click on a thrower button
        // that is the panel, since the command goes there.
        IMessageBox box(event.window());
        box.setTitle(e.name());
        std::string text = "Encountered an exception:\n\n";
        // The text the handler raised is the last one, as the dispatch puts its own in front. With
        // two texts, text(0) names the window and text(1) is "raised by the handler".
        text += e.textCount() > 0 ? e.text(e.textCount() - 1) : "No error text available";
        return box.show(text.c_str(),
                        IMessageBox::okCancelButton | IMessageBox::informationIcon |
                            IMessageBox::applicationModal | IMessageBox::moveable,
                        0) == IMessageBox::ok;
    }
    int calls = 0;
};

TEST_F(UiTest, AnExceptionAnsweredOkLetsTheLoopGoOn) {
    OkFrame f;
    IPushButton thrower(13, &f.panel, &f.panel, IRectangle(0, 0, 40, 20));
    BoxExceptionFn fn;
    IWindow::setExceptionFunction(&fn);
    MessageBoxAnswers boxes;
    // The answer is queued before the loop runs, because the box asks for it while the exception
    // is being handled.
    boxes.answer(IMessageBox::ok);
    f.frame.show();
    // Both steps share one posted function: the close is reached only if the click returns
    // normally, and it is the close that ends run().
    korv::uitest::post([&] {
        korv::uitest::click(thrower);
        korv::uitest::closeWindow(f.frame);
    });
    EXPECT_NO_THROW(IApplication::current().run());
    EXPECT_EQ(fn.calls, 1);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].title, "IAccessError");
    EXPECT_EQ(boxes.shown()[0].text, "Encountered an exception:\n\nraised by the handler");
    EXPECT_EQ(boxes.shown()[0].owner, &f.panel);
}

TEST_F(UiTest, AnExceptionAnsweredCancelComesOutOfRunWithItsLocation) {
    OkFrame f;
    IPushButton thrower(13, &f.panel, &f.panel, IRectangle(0, 0, 40, 20));
    BoxExceptionFn fn;
    IWindow::setExceptionFunction(&fn);
    MessageBoxAnswers boxes;
    boxes.answer(IMessageBox::cancel);
    f.frame.show();
    bool ranOn = false;
    // Two separate posts, the click first. If run() went on to the next queued function after the
    // exception, ranOn would become true.
    korv::uitest::post([&] { korv::uitest::click(thrower); });
    korv::uitest::post([&] { ranOn = true; });
    try {
        IApplication::current().run();
        FAIL() << "run() returned";
    } catch (const IAccessError& e) {
        ASSERT_GE(e.textCount(), 1u);
        EXPECT_STREQ(e.text(e.textCount() - 1), "raised by the handler");
        EXPECT_GE(e.locationCount(), 1u);
        // 1000 is the id of the panel, whose handler threw, so the first text tells where the
        // exception passed through.
        EXPECT_NE(std::string(e.text(0)).find("window 1000"), std::string::npos) << e.text(0);
    }
    EXPECT_EQ(fn.calls, 1);
    EXPECT_FALSE(ranOn) << "a handler ran after the exception";
}

TEST_F(UiTest, WithoutAnExceptionFunctionTheExceptionLeavesShowModally) {
    OkFrame f;
    IPushButton thrower(13, &f.panel, &f.panel, IRectangle(0, 0, 40, 20));
    // No exception function is installed in this test, so nobody is asked and the exception passes
    // straight through showModally().
    korv::uitest::onNextModal([&](IFrameWindow&) { korv::uitest::click(thrower); });
    EXPECT_THROW(f.frame.showModally(), IAccessError);
    // Leaving by an exception must end the modal state just as a dismissal does.
    EXPECT_FALSE(f.frame.isModal());
}

// Two modal levels, with the program's exception function answered Cancel: a
// handler of the outer frame opens the inner frame modally, and `act` runs
// once the inner frame is modal.
struct NestedModal {
    // Handles commands of the outer frame itself, not of its panel, because start() posts 77 to
    // the frame.
    NestedModal() {
        IWindow::setExceptionFunction(&fn);
        boxes.answer(IMessageBox::cancel);
        opener.handleEventsFor(&outer.frame);
    }
    // The exception function is registered for all windows and fn dies with this object, so the
    // pointer is withdrawn first.
    ~NestedModal() { IWindow::setExceptionFunction(nullptr); }
    // Only prepares the nesting; the caller then starts run(). From there the posted 77 reaches
    // the opener, which shows the inner frame modally, and the hook calls act inside that second
    // loop.
    void start(std::function<void()> act) {
        korv::uitest::onNextModal([act = std::move(act)](IFrameWindow&) { act(); });
        outer.frame.show();
        // Posted, not sent: a sent command would open the inner loop here, before run() has
        // started, and there would be no outer loop to leave.
        outer.frame.postEvent(kMsgCommand, 77, 0);
    }

    OkFrame outer;
    OkFrame inner;
    BoxExceptionFn fn;
    MessageBoxAnswers boxes;
    struct Opener : ICommandHandler {
        explicit Opener(IFrameWindow& f) : frame(f) {}
        Boolean command(ICommandEvent& e) override {
            if (e.commandId() != 77) {
                return false;
            }
            // Blocks until the inner frame ends, so the inner loop runs inside the outer loop's
            // dispatch. An exception from the inner loop passes through this call and the return
            // below is skipped.
            frame.showModally();
            return true;
        }
        IFrameWindow& frame;
    } opener{inner.frame};
};

TEST_F(UiTest, AnExceptionInANestedModalLoopLeavesEveryLoopAndIsOfferedOnce) {
    NestedModal n;
    IPushButton thrower(13, &n.inner.panel, &n.inner.panel, IRectangle(0, 0, 40, 20));
    n.start([&] { korv::uitest::click(thrower); });
    EXPECT_THROW(IApplication::current().run(), IAccessError);
    // The exception crosses two dispatch levels, the inner panel's and the outer frame's, yet only
    // one of them may offer it.
    EXPECT_EQ(n.fn.calls, 1);
    EXPECT_EQ(n.boxes.shown().size(), 1u);
    EXPECT_FALSE(n.inner.frame.isModal());
}

// An exception is written to stderr once on its way out, however many
// dispatch levels and loops it leaves; only the library's own are offered to
// the exception function.
TEST_F(UiTest, AnEscapingExceptionIsOfferedOnlyIfOursAndWrittenOnce) {
    const struct {
        const char* what;
        unsigned long command;
        int offered;
        std::string written;
    } cases[] = {
        {"the library's", 13, 1, "IAccessError\n  raised by the handler\n"},
        {"another type", 14, 0,
         "Exception raised while a window event was handled: not a library exception\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Built anew for each case, so the call count starts at zero and a Cancel is queued.
        NestedModal n;
        // The command is sent to the inner panel from inside its modal loop.
        n.start([&] { n.inner.panel.sendEvent(kMsgCommand, c.command); });
        // Capturing starts just before run() and must be ended whichever way run() is left, so the
        // exception is caught here and not by an EXPECT_THROW on one type.
        testing::internal::CaptureStderr();
        bool left = false;
        try {
            IApplication::current().run();
        } catch (...) {
            left = true;
        }
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(left);
        EXPECT_EQ(n.fn.calls, c.offered);
        const std::size_t at = err.find(c.written);
        ASSERT_NE(at, std::string::npos) << err;
        // Searching again from one past the first match finds a second copy if there is one.
        EXPECT_EQ(err.find(c.written, at + 1), std::string::npos) << "written twice: " << err;
    }
}

TEST_F(UiTest, MessageBoxesAreRecordedWithTheirStyle) {
    ICanvas owner(1, IWindow::desktopWindow(), nullptr, IRectangle(0, 0, 10, 10));
    MessageBoxAnswers boxes;
    // One answer is queued for three boxes: the first takes it, the other two find the queue
    // empty. The last has only an OK button, so closing it answers ok.
    boxes.answer(IMessageBox::enter);
    IMessageBox box(&owner);
    box.setTitle("KORVELIN - Kill");
    EXPECT_EQ(box.show("Your really want to kill the process with ID 7 ?", IMessageBox::warning, 0),
              IMessageBox::enter);
    // With the queue empty the box answers as if it were closed.
    EXPECT_EQ(box.show("again", IMessageBox::warning, 0), IMessageBox::cancel);
    EXPECT_EQ(box.show("fyi", IMessageBox::okButton | IMessageBox::warningIcon, 0),
              IMessageBox::ok);
    ASSERT_EQ(boxes.shown().size(), 3u);
    EXPECT_EQ(boxes.shown()[0].title, "KORVELIN - Kill");
    EXPECT_EQ(boxes.shown()[0].style & 0xFF, 0x28u);
    EXPECT_EQ(boxes.shown()[0].owner, &owner);
}

} // namespace

namespace {

TEST_F(UiTest, ARealMessageBoxRunsItsOwnLoopUntilAnswered) {
    struct Case {
        IMessageBox::Style style;
        IMessageBox::Response press;
    };
    const Case cases[] = {
        {IMessageBox::warningIcon | IMessageBox::enterCancelButton, IMessageBox::enter},
        {IMessageBox::warningIcon | IMessageBox::enterCancelButton, IMessageBox::cancel},
        {IMessageBox::informationIcon | IMessageBox::okCancelButton, IMessageBox::ok},
        {IMessageBox::okButton, IMessageBox::ok},
    };
    for (const Case& c : cases) {
        IMessageBox box(nullptr);
        box.setTitle("real");
        bool pressed = false;
        // No answers are queued here, so show() opens a real box and blocks. The posted function
        // runs in the box's own loop and presses the button from there.
        korv::uitest::post([&] { pressed = korv::uitest::pressMessageBoxButton(c.press); });
        EXPECT_EQ(box.show("text", c.style, 0), c.press);
        EXPECT_TRUE(pressed);
    }
}

// The retry button comes after the style's buttons and answers retry; the
// style's own buttons answer as without it.
TEST_F(UiTest, ARealBoxWithARetryButtonAnswersEachButton) {
    const IMessageBox::Response presses[] = {IMessageBox::ok, IMessageBox::retry};
    for (const IMessageBox::Response press : presses) {
        IMessageBox box(nullptr);
        box.setTitle("real").setRetryButton("Retry as administrator");
        bool pressed = false;
        // The press must be posted beforehand, as show() returns only after it.
        korv::uitest::post([&] { pressed = korv::uitest::pressMessageBoxButton(press); });
        EXPECT_EQ(box.show("text", IMessageBox::okButton | IMessageBox::warningIcon, 0), press);
        EXPECT_TRUE(pressed);
    }
}

// A box shown until a descriptor is readable closes by itself when it is,
// and answers the user's button when that comes first.
TEST_F(UiTest, ARealBoxShownUntilReadableEndsOnTheDescriptorOrTheButton) {
    // The button case comes first, while the pipe is empty. The byte written in the second case is
    // never read, so from then on the descriptor stays readable and would end any later box.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    {
        IMessageBox box(nullptr);
        box.setTitle("wait");
        bool pressed = false;
        korv::uitest::post(
            [&] { pressed = korv::uitest::pressMessageBoxButton(IMessageBox::cancel); });
        EXPECT_EQ(box.showUntilReadable("waiting", IMessageBox::cancelButton, fds[0]),
                  IMessageBox::cancel);
        EXPECT_TRUE(pressed);
    }
    {
        IMessageBox box(nullptr);
        box.setTitle("wait");
        // Posted so that the byte arrives while the box is waiting; no button is pressed in this
        // case.
        korv::uitest::post([&] { ASSERT_EQ(::write(fds[1], "x", 1), 1); });
        EXPECT_EQ(box.showUntilReadable("waiting", IMessageBox::cancelButton, fds[0]),
                  IMessageBox::ready);
    }
    ::close(fds[0]);
    ::close(fds[1]);
}

TEST_F(UiTest, TabMovesBetweenTabStopsInCreationOrder) {
    OkFrame f;
    // Created between the two tab stops, to show that Tab passes over it.
    IPushButton notAStop(1, &f.panel, &f.panel, IRectangle(0, 30, 40, 50));
    IPushButton second(2, &f.panel, &f.panel, IRectangle(50, 30, 90, 50),
                       IPushButton::defaultStyle() | IControl::tabStop);
    f.frame.setFocus();
    f.frame.show();
    korv::uitest::processEvents();
    f.ok.setFocus();
    ASSERT_EQ(korv::uitest::focusWindow(), &f.ok);
    korv::uitest::sendKey(f.ok, '\t');
    EXPECT_EQ(korv::uitest::focusWindow(), &second);
    // A control that has lost its tab stop can still be left with Tab: the focus goes round to the
    // Ok button.
    second.disableTabStop();
    korv::uitest::sendKey(second, '\t');
    EXPECT_EQ(korv::uitest::focusWindow(), &f.ok);
}

} // namespace

namespace {

TEST_F(UiTest, AFrameDeletedDuringItsModalLoopEndsTheLoop) {
    auto* frame = new IFrameWindow(IResourceId(0), IWindow::desktopWindow(), nullptr,
                                   IRectangle(0, 0, 100, 100),
                                   IFrameWindow::titleBar | IFrameWindow::systemMenu, "gone");
    auto* client = new ICanvas(1, frame, frame, IRectangle(0, 0, 100, 100));
    client->setAutoDeleteObject(true);
    frame->setClient(client);
    // The handle is kept as a plain value, because the client object is deleted along with the
    // frame and its pointer cannot be used afterwards.
    const IWindowHandle clientHandle = client->handle();
    korv::uitest::onNextModal([](IFrameWindow& f) { delete &f; });
    // Nothing dismissed the frame, so the result is 0. From here on the frame pointer is dangling,
    // and only the saved handle is used.
    EXPECT_EQ(frame->showModally(), 0u);
    EXPECT_EQ(IWindow::windowWithHandle(clientHandle), nullptr);
}

// A box whose owner is not shown yet (a main window still being built)
// comes up in the middle of the desktop, not in a corner of it.
TEST_F(UiTest, ABoxOfAnOwnerNotYetShownIsCentredOnTheDesktop) {
    IFrameWindow owner(IResourceId(0), IWindow::desktopWindow(), nullptr, IRectangle(),
                       IFrameWindow::titleBar, "owner");
    IRectangle at;
    korv::uitest::post([&] {
        // The rectangle has to be read before the press, which ends the box.
        at = korv::uitest::shownMessageBoxRect();
        korv::uitest::pressMessageBoxButton(IMessageBox::ok);
    });
    IMessageBox box(&owner);
    box.setTitle("KORVELIN - ERROR");
    EXPECT_EQ(box.show("Help file not found ! No help available !",
                       IMessageBox::warningIcon | IMessageBox::okButton),
              IMessageBox::ok);
    // Makes sure a rectangle was really taken before its centre is compared.
    ASSERT_GT(at.width(), 0);
    // 512 and 384 are half of 1024 and 768, the size of the desktop the test expects; two pixels
    // allow for rounding.
    EXPECT_NEAR(at.center().x(), 512, 2);
    EXPECT_NEAR(at.center().y(), 384, 2);
}

} // namespace
