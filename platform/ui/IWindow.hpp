// The base of every window of the library.
//
// Coordinates: a window's rectangle is given in its parent's coordinates, with
// the origin at the parent's lower-left corner and y growing upward; top-level
// windows use the desktop's coordinates, origin at the desktop's lower-left
// corner. A child keeps its place relative to its parent's lower-left corner
// when the parent's size changes.
//
// Event routing: sendEvent hands an event to the window's handlers, the last
// attached first; when none answers true the window's standard handling
// (defaultProcedure) runs. Controls send their commands and notifications to
// their owner; a frame hands a command that nothing handled to its client.
//
// Exceptions: an IException raised by a handler goes to the exception
// function (setExceptionFunction). When it answers true the event counts as
// handled. When it answers false, or none is installed, the window layer adds
// the place (IException::addLocation and a text naming the window and event),
// writes the exception to stderr, leaves every running message loop and raises
// it again from ICurrentApplication::run() or from the IFrameWindow::showModally
// or IMessageBox::show that was running; it never passes through Qt's event loop.
#pragma once

#include "ui/IBase.hpp"
#include "ui/IRectangle.hpp"

#include <memory>
#include <vector>

class IHandler;

// A window handle: a number that names a live window (0 names none). The
// desktop's handle is 1 (HWND_DESKTOP).
class IWindowHandle {
public:
    constexpr IWindowHandle(unsigned long value = 0) : v_(value) {}
    constexpr operator unsigned long() const { return v_; }
    constexpr unsigned long asUnsigned() const { return v_; }
    constexpr bool isValid() const { return v_ != 0; }

private:
    unsigned long v_;
};

class IWindow {
public:
    using Style = unsigned long;
    // Style bits shared by all windows (the high bits); each class adds its
    // own in the low 16 bits, and IControl adds tabStop and group.
    static constexpr Style noStyle = 0;
    static constexpr Style visible = 0x80000000UL;
    static constexpr Style disabled = 0x40000000UL;
    static constexpr Style clipChildren = 0x20000000UL;
    static constexpr Style clipSiblings = 0x10000000UL;
    static constexpr Style clipToParent = 0x08000000UL;
    static constexpr Style saveBits = 0x04000000UL;
    static constexpr Style synchPaint = 0x02000000UL;

    // The exception function for window events: one process-wide setting.
    class ExceptionFn {
    public:
        virtual ~ExceptionFn();
        // Answers true when the exception is dealt with and event processing
        // may go on.
        virtual Boolean handleException(IException& exception, IEvent& event) = 0;
    };
    // Installs fn (nullptr for none) and answers the function installed before.
    static ExceptionFn* setExceptionFunction(ExceptionFn* fn);
    static ExceptionFn* exceptionFunction();

    // The desktop: the parent of top-level windows. Its rectangle is the
    // screen's, (0, 0) to (width, height).
    static IWindow* desktopWindow();
    // The live window with this handle, or nullptr.
    static IWindow* windowWithHandle(const IWindowHandle& handle);

    IWindow(const IWindow&) = delete;
    IWindow& operator=(const IWindow&) = delete;
    // Destroys the window and its child windows; objects of child windows set
    // to delete themselves (setAutoDeleteObject) are deleted with them.
    virtual ~IWindow();

    unsigned long id() const;
    IWindow* parent() const;
    IWindow* owner() const;
    IWindowHandle handle() const;
    // The first child (searched depth first, in creation order) with this id.
    IWindow* windowWithId(unsigned long id) const;
    // The child windows, in creation order.
    std::vector<IWindow*> children() const;

    // What screen readers say of the window (UTF-8): its accessible name and
    // description; "" leaves them to the toolkit (a frame is named by its
    // title, a button by its text).
    IWindow& setAccessibleName(const char* name);
    IWindow& setAccessibleDescription(const char* description);
    std::string accessibleDescription() const;

    // In the parent's coordinates.
    IRectangle rect() const;
    // The part of the desktop that windows may cover on the screen this window
    // is on (the primary screen before it is shown, and for the desktop): the
    // screen less its panels and docks, in desktop coordinates.
    IRectangle workArea() const;
    // How far the window system's title bar and border reach above a top-level
    // window: measured once the window has been shown, the style's title bar
    // height before that; 0 for a child window.
    long decorationHeight() const;
    ISize size() const;
    IPoint position() const;
    virtual IWindow& sizeTo(const ISize& size);
    virtual IWindow& moveTo(const IPoint& bottomLeft);
    virtual IWindow& moveSizeTo(const IRectangle& rect);

    virtual IWindow& show(Boolean visible = true);
    IWindow& hide() { return show(false); }
    bool isVisible() const;
    virtual IWindow& setFocus();
    bool hasFocus() const;
    virtual IWindow& enable(Boolean enabled = true);
    IWindow& disable() { return enable(false); }
    bool isEnabled() const;

    // When true, the object deletes itself when its window is destroyed
    // (for instance together with its parent).
    IWindow& setAutoDeleteObject(Boolean autoDelete = true);
    bool autoDeleteObject() const;

    // Dispatches an event through the window's handlers and its standard
    // handling, and answers the result the handling set (IEvent::setResult).
    unsigned long sendEvent(unsigned long eventId, unsigned long p1 = 0, unsigned long p2 = 0);
    // Queues the event; it is sent when the message loop next runs.
    void postEvent(unsigned long eventId, unsigned long p1 = 0, unsigned long p2 = 0);

    // The handlers attached to the window, in the order of attaching.
    const std::vector<IHandler*>& handlers() const;

    struct Impl;
    Impl* impl() const { return impl_.get(); }

protected:
    IWindow();
    // The window's standard handling of an event that no handler took.
    virtual void defaultProcedure(IEvent& event);

private:
    friend class IHandler;
    friend struct IWindowAccess;
    std::unique_ptr<Impl> impl_;
    std::vector<IHandler*> handlers_;
};
