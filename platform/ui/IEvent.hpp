// Events: a message id with two parameters, dispatched to a window's handlers.
#pragma once

#include "ui/IBase.hpp"

// Message ids. The numbers are those the handlers test.
inline constexpr unsigned long kMsgCommand = 0x0020;    // p1: command id, p2: source
inline constexpr unsigned long kMsgSysCommand = 0x0021; // p1: system command, p2: source
inline constexpr unsigned long kMsgTimer = 0x0024;      // p1: timer id
inline constexpr unsigned long kMsgClose = 0x0029;      // the frame is asked to close
inline constexpr unsigned long kMsgControl = 0x0030;    // p1: id | notify << 16, p2: control
inline constexpr unsigned long kMsgMouseMove = 0x0070;  // p1: x | y << 16 (window coords)
// To a control's owner: p1 the control id, p2 the Unicode code point typed.
inline constexpr unsigned long kMsgChar = 0x007A;
// To a control's owner: p1 the control id, p2 x | y << 16 in the control's
// coordinates, where a context menu should open.
inline constexpr unsigned long kMsgContextMenu = 0x0084;
// kMsgQueryKeysHelp (0x0226) is in ui/IHelpHook.hpp.

// Command sources, the low 16 bits of the second parameter of a command.
inline constexpr unsigned long kCmdSrcPushButton = 1;
inline constexpr unsigned long kCmdSrcMenu = 2;
inline constexpr unsigned long kCmdSrcAccelerator = 3;
inline constexpr unsigned long kCmdSrcOther = 0;

// System commands.
inline constexpr unsigned long kScClose = 0x8004;
inline constexpr unsigned long kScHelpKeys = 0x8012;
inline constexpr unsigned long kScHelpIndex = 0x8013;

// Notification codes of list boxes (high 16 bits of a control message's p1).
inline constexpr unsigned long kLnSelect = 1;
inline constexpr unsigned long kLnEnter = 5;

class IEventParameter {
public:
    constexpr IEventParameter(unsigned long value = 0) : v_(value) {}
    constexpr unsigned long asUnsignedLong() const { return v_; }
    constexpr operator unsigned long() const { return v_; }
    constexpr unsigned short number1() const { return static_cast<unsigned short>(v_ & 0xFFFF); }
    constexpr unsigned short number2() const {
        return static_cast<unsigned short>((v_ >> 16) & 0xFFFF);
    }
    constexpr unsigned char char1() const { return static_cast<unsigned char>(v_ & 0xFF); }

private:
    unsigned long v_;
};
using IEventParameter1 = IEventParameter;
using IEventParameter2 = IEventParameter;

class IEvent {
public:
    IEvent(IWindow* window, unsigned long eventId, unsigned long parameter1 = 0,
           unsigned long parameter2 = 0);
    virtual ~IEvent();

    // The window whose handlers the event is dispatched to.
    IWindow* window() const { return window_; }
    unsigned long eventId() const { return id_; }
    IEventParameter parameter1() const { return p1_; }
    IEventParameter parameter2() const { return p2_; }

    IEvent& setResult(unsigned long result) {
        result_ = result;
        return *this;
    }
    unsigned long result() const { return result_; }

private:
    IWindow* window_;
    unsigned long id_;
    unsigned long p1_;
    unsigned long p2_;
    unsigned long result_ = 0;
};

// A command from a menu item, an accelerator or a push button.
class ICommandEvent : public IEvent {
public:
    enum Source { unknown = 0, pushButton = 1, menu = 2, accelerator = 3 };
    explicit ICommandEvent(const IEvent& event) : IEvent(event) {}
    // The low 16 bits of the first parameter.
    unsigned long commandId() const { return parameter1().number1(); }
    Source source() const;
};

// A notification from a control to its owner.
class IControlEvent : public IEvent {
public:
    explicit IControlEvent(const IEvent& event) : IEvent(event) {}
    // The low 16 bits of the first parameter.
    unsigned long controlId() const { return parameter1().number1(); }
    unsigned long notifyCode() const { return parameter1().number2(); }
    // The control that sent the notification (nullptr when it has gone).
};
