// Handlers: objects attached to windows that see the windows' events before
// the windows' standard handling does. The handlers of a window are asked in
// the reverse order of attaching (the last attached first); the first that
// answers true ends the dispatch, false passes the event on, at last to the
// window's standard handling.
#pragma once

#include "ui/IBase.hpp"
#include "ui/IEvent.hpp"

#include <vector>

class IHandler {
public:
    IHandler();
    IHandler(const IHandler&) = delete;
    IHandler& operator=(const IHandler&) = delete;
    // Detaches the handler from every window it is still attached to.
    virtual ~IHandler();

    // Attaching a handler twice to the same window has no further effect.
    // nullptr is ignored.
    virtual IHandler& handleEventsFor(IWindow* window);
    virtual IHandler& stopHandlingEventsFor(IWindow* window);
    // Answers true when the event was handled.
    virtual Boolean dispatchHandlerEvent(IEvent& event) = 0;

    // The windows the handler is attached to, in the order of attaching.
    const std::vector<IWindow*>& windows() const { return windows_; }

private:
    friend class IWindow;
    std::vector<IWindow*> windows_;
};

// Commands (kMsgCommand) and system commands (kMsgSysCommand).
class ICommandHandler : public IHandler {
public:
    ICommandHandler();
    ~ICommandHandler() override;
    Boolean dispatchHandlerEvent(IEvent& event) override;

    virtual Boolean command(ICommandEvent& event);
    virtual Boolean systemCommand(ICommandEvent& event);
};

// Selection notifications of list boxes (kMsgControl with kLnSelect or
// kLnEnter), as their owner receives them.
class ISelectHandler : public IHandler {
public:
    ISelectHandler();
    ~ISelectHandler() override;
    Boolean dispatchHandlerEvent(IEvent& event) override;

    virtual Boolean selected(IControlEvent& event);
    virtual Boolean enter(IControlEvent& event);
};

// Help requests: answers kMsgQueryKeysHelp by keysHelpId, which sets the
// event's result to the keys help panel.
class IHelpHandler : public IHandler {
public:
    IHelpHandler();
    ~IHelpHandler() override;
    using IHandler::handleEventsFor;
    using IHandler::stopHandlingEventsFor;
    // The frame-window form: attaches to the frame whose help is served.
    virtual IHelpHandler& handleEventsFor(IFrameWindow* frame);
    Boolean dispatchHandlerEvent(IEvent& event) override;

    virtual Boolean keysHelpId(IEvent& event);
};
