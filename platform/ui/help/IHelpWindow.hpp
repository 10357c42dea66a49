// The help window: shows the panels of help files for one frame window.
//
// A help window is made from a help table (res/ResourceData.hpp) and a frame;
// it installs itself as the frame's help hook, so the frame's F1 key and the
// system commands kScHelpKeys and kScHelpIndex reach it. Which panel a request
// shows comes from the help table: the item for the frame's id names the
// frame's extended (general) help panel and a subtable that maps the frame's
// controls to panels for F1. The keys help panel is asked of the frame's
// IHelpHandler (kMsgQueryKeysHelp).
//
// Without a help library (addLibraries never succeeded) every request shows a
// page that says no help is available.
#pragma once

#include "ui/IHelpHook.hpp"
#include "ui/IResourceLibrary.hpp"

#include <memory>
#include <string>

class IFrameWindow;

class IHelpWindow : public IHelpHook {
public:
    enum HelpType {
        general, // the associated frame's extended help
        keys,    // the keys help panel the frame's help handler names
        index,   // the help index
    };

    // Loads help table helpTableId from its library (IAccessError when it has
    // no such table) and associates the help window with the frame. The window
    // itself is created when it is first shown.
    IHelpWindow(const IResourceId& helpTableId, IFrameWindow* associatedWindow);
    IHelpWindow(const IHelpWindow&) = delete;
    IHelpWindow& operator=(const IHelpWindow&) = delete;
    // Removes itself as the frame's help hook and closes its window.
    ~IHelpWindow() override;

    // Reads help files. fileNames is one file name, or several separated by
    // blanks. A file that cannot be read or is malformed is reported in a
    // message box (its name and line) and on stderr, and is left out; the
    // other files are still read. Panels of a later file do not replace panels
    // of the same number read before.
    IHelpWindow& addLibraries(const char* fileNames);
    bool hasLibraries() const;
    // The message of the last file addLibraries could not read, "" when none.
    std::string lastError() const;
    // What the "No help available" page says while no library has been read
    // (UTF-8), for instance which file was looked for and where. A file that
    // addLibraries could not read is named there instead, with its fault.
    IHelpWindow& setNoLibraryText(const char* text);

    // The help window's title bar text (UTF-8).
    IHelpWindow& setTitle(const char* title);
    std::string title() const;

    IHelpWindow& show(HelpType type);
    // Shows the panel with this number.
    IHelpWindow& show(const IResourceId& panelId);
    IHelpWindow& hide();
    bool isVisible() const;

    // When true, the object deletes itself when its window is destroyed: with
    // the associated frame, whose window owns it.
    IHelpWindow& setAutoDeleteObject(bool autoDelete = true);
    bool autoDeleteObject() const;

    IHelpWindow& setAssociatedWindow(IFrameWindow* frame);
    IFrameWindow* associatedWindow() const;

    // What the window shows: the panel's number, or 0 when it shows the index
    // or a page of its own (no help available, panel not found).
    unsigned long currentPanel() const;
    bool isShowingIndex() const;
    // The shown page's heading: the panel's title, "Help index", or the
    // heading of a page of the window's own.
    std::string currentHeading() const;
    // The shown page's text without its markup.
    std::string currentText() const;
    // Follows a link of the shown page as a click on it does; false when the
    // page has no link to that panel.
    bool followLink(unsigned long panelId);
    // Goes back to the page shown before the last link was followed.
    bool back();

    // IHelpHook: F1 (contextual), general, keys and index requests of the
    // associated frame.
    bool helpRequested(IFrameWindow& frame, Request request, unsigned long focusedId) override;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};
