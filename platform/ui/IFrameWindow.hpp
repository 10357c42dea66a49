// Frame windows: a top-level window with a title, optional menu bar and
// accelerator table, and one client window that fills it.
//
// The frame's rectangle is the window the library draws: the client area plus
// the menu bar when there is one. The title bar and the border belong to the
// desktop's window manager and lie outside it, so frameRectFor adds only the
// menu bar's height.
#pragma once

#include "ui/IColor.hpp"
#include "ui/IResourceLibrary.hpp"
#include "ui/IWindow.hpp"

#include <functional>
#include <string>

class IHelpHook;
class IMenuBar;
namespace korv::res {
struct AccelTable;
}

// How far the window manager's title bar and borders reach beyond a frame's
// rectangle on each side, in pixels.
struct IFrameDecoration {
    long left = 0;
    long top = 0;
    long right = 0;
    long bottom = 0;
    bool operator==(const IFrameDecoration&) const = default;
};

class IFrameWindow : public IWindow {
public:
    static constexpr Style systemMenu = 0x0001;
    static constexpr Style titleBar = 0x0002;
    static constexpr Style minimizeButton = 0x0004;
    static constexpr Style maximizeButton = 0x0008;
    static constexpr Style sizingBorder = 0x0010;
    static constexpr Style dialogBorder = 0x0020;
    static constexpr Style border = 0x0040;
    static constexpr Style accelerator = 0x0080;   // load the accelerator table of the resource id
    static constexpr Style minimizedIcon = 0x0100; // load the icon of the resource id
    static constexpr Style menuBar = 0x0200;       // load the menu of the resource id
    static constexpr Style shellPosition = 0x0400;
    static constexpr Style noMoveWithOwner = 0x0800;
    static constexpr Style dialogBackground = 0x1000;
    static Style defaultStyle() {
        return systemMenu | titleBar | minimizeButton | maximizeButton | sizingBorder |
               accelerator | minimizedIcon;
    }

    enum ColorArea { background, foreground };

    // resourceId names the frame's id and the resources it loads: with
    // `accelerator` the accelerator table, with `minimizedIcon` the icon, with
    // `menuBar` the menu, and, with `titleBar` and title nullptr, the title
    // from the string of that id. Resources that do not exist are skipped.
    explicit IFrameWindow(const IResourceId& resourceId, IWindow* parent = desktopWindow(),
                          IWindow* owner = nullptr, const IRectangle& initial = IRectangle(),
                          Style style = defaultStyle(), const char* title = nullptr);
    ~IFrameWindow() override;

    // The client fills the frame below the menu bar. setClient does not resize
    // the client at once: it is laid out when the frame's size changes or when
    // the frame is shown.
    IFrameWindow& setClient(IWindow* client);
    IWindow* client() const;
    // The frame rectangle that holds a client of clientRect.
    IRectangle frameRectFor(const IRectangle& clientRect) const;

    // Shows the frame modal to the application and runs a message loop until
    // dismiss; answers the result. Close (the system menu, kScClose) on a
    // modal frame dismisses it with result 2.
    unsigned long showModally();
    // Ends the modal loop (if running) with result, and hides the frame.
    IFrameWindow& dismiss(unsigned long result);
    unsigned long result() const;
    IFrameWindow& setResult(unsigned long result);
    bool isModal() const;

    // Asks the frame to close as the system menu's Close does (kScClose):
    // a modal frame ends with 2; any other frame is hidden and, when the
    // application's message loop runs, that loop ends.
    IFrameWindow& close();

    IFrameWindow& setColor(ColorArea area, const IColor& color);
    IColor color(ColorArea area) const;

    // The text shown in the title bar.
    IFrameWindow& setTitleText(const char* text);
    std::string titleText() const;

    // The accelerator table, nullptr when none.
    const korv::res::AccelTable* acceleratorTable() const;
    IMenuBar* actionBar() const;
    bool hasIcon() const;

    // Help seam: F1, and kScHelpKeys and kScHelpIndex that no handler took,
    // go to the hook (a frame without a hook asks its owner's frame).
    void setHelpHook(IHelpHook* hook);
    IHelpHook* helpHook() const;

    // The decoration the window manager gave this frame, once it has shown
    // it. Before that the one it gave the last frame of this program that it
    // decorated, since one window manager decorates the frames of one style
    // alike; before any, the style's title bar height above and no borders.
    IFrameDecoration decoration() const;
    // Calls fn once, after the frame was first shown and the window manager
    // has decorated it (decoration() is then what it really did), so that a
    // frame placed by an estimate can be placed again where it must be.
    IFrameWindow& whenDecorated(std::function<void()> fn);

    IFrameWindow& setFocus() override;
    IFrameWindow& show(Boolean visible = true) override;

protected:
    void defaultProcedure(IEvent& event) override;

private:
    friend class IMenuBar;
    friend struct IFrameAccess;
};
