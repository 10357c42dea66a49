// The seam between the window class library and the help manager
// (platform/ui/help). The frame window knows nothing of help files; a help
// window associated with a frame installs itself as the frame's help hook.
#pragma once

class IFrameWindow;

// Message that asks a window's handlers for the keys help panel: an
// IHelpHandler answers it by calling keysHelpId(event), which sets the
// event's result to the panel number.
inline constexpr unsigned long kMsgQueryKeysHelp = 0x0226;

class IHelpHook {
public:
    enum class Request {
        contextual, // F1: help for the focused control (help subtable), else the frame's
        general,    // the frame's extended (general) help
        keys,       // SC_HELPKEYS: the keys help panel named by the frame's IHelpHandler
        index,      // SC_HELPINDEX: the help index
    };
    virtual ~IHelpHook() = default;
    // Called by the frame on F1 and for the system commands SC_HELPKEYS and
    // SC_HELPINDEX that no handler took. focusedId is the id of the window that
    // has the focus (0 when none). Answers true when the request was served.
    virtual bool helpRequested(IFrameWindow& frame, Request request, unsigned long focusedId) = 0;
};
