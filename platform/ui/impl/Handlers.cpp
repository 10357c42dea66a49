/*
 * Attaches handlers to windows and sorts events into the virtual functions that subclasses
 * override. An attachment is recorded in both the handler's and the window's list, so attaching,
 * detaching and destroying a handler must update both. Dispatching first checks the event id and
 * returns false for events of other kinds. Command and control events are wrapped in a typed
 * event, whose result is copied back afterwards; the default functions return false, so a subclass
 * overrides just what it handles.
 */
#include "ui/IEvent.hpp"
#include "ui/IFrameWindow.hpp"
#include "ui/IHandler.hpp"
#include "ui/IHelpHook.hpp"

#include <algorithm>

IHandler::IHandler() = default;

IHandler::~IHandler() {
    for (IWindow* w : windows_) {
        std::erase(w->handlers_, this);
    }
}

IHandler& IHandler::handleEventsFor(IWindow* window) {
    // Attaching twice must not add a second entry, or the handler would stand in the window's list
    // twice.
    if (window == nullptr ||
        std::find(windows_.begin(), windows_.end(), window) != windows_.end()) {
        return *this;
    }
    windows_.push_back(window);
    window->handlers_.push_back(this);
    return *this;
}

IHandler& IHandler::stopHandlingEventsFor(IWindow* window) {
    if (window == nullptr) {
        return *this;
    }
    std::erase(windows_, window);
    std::erase(window->handlers_, this);
    return *this;
}

ICommandHandler::ICommandHandler() = default;
ICommandHandler::~ICommandHandler() = default;

Boolean ICommandHandler::dispatchHandlerEvent(IEvent& event) {
    if (event.eventId() != kMsgCommand && event.eventId() != kMsgSysCommand) {
        return false;
    }
    ICommandEvent cmd(event);
    const bool handled = event.eventId() == kMsgCommand ? command(cmd) : systemCommand(cmd);
    // Copied back even when the command was not handled, so a result set by an override that
    // returns false is still kept.
    event.setResult(cmd.result());
    return handled;
}

Boolean ICommandHandler::command(ICommandEvent&) {
    return false;
}
Boolean ICommandHandler::systemCommand(ICommandEvent&) {
    return false;
}

ISelectHandler::ISelectHandler() = default;
ISelectHandler::~ISelectHandler() = default;

Boolean ISelectHandler::dispatchHandlerEvent(IEvent& event) {
    if (event.eventId() != kMsgControl) {
        return false;
    }
    IControlEvent ctl(event);
    bool handled = false;
    switch (ctl.notifyCode()) {
    case kLnSelect:
        handled = selected(ctl);
        break;
    case kLnEnter:
        handled = enter(ctl);
        break;
    default:
        // Other notify codes leave here, before the result is written back, so the event stays
        // untouched.
        return false;
    }
    event.setResult(ctl.result());
    return handled;
}

Boolean ISelectHandler::selected(IControlEvent&) {
    return false;
}
Boolean ISelectHandler::enter(IControlEvent&) {
    return false;
}

IHelpHandler::IHelpHandler() = default;
IHelpHandler::~IHelpHandler() = default;

IHelpHandler& IHelpHandler::handleEventsFor(IFrameWindow* frame) {
    IHandler::handleEventsFor(frame);
    return *this;
}

Boolean IHelpHandler::dispatchHandlerEvent(IEvent& event) {
    if (event.eventId() != kMsgQueryKeysHelp) {
        return false;
    }
    return keysHelpId(event);
}

Boolean IHelpHandler::keysHelpId(IEvent&) {
    return false;
}
