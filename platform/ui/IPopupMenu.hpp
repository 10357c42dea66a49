// A pop-up (context) menu built from a menu resource: the items of its top
// level, separators and disabled items included. Choosing an item posts
// kMsgCommand (source kCmdSrcMenu) with its id to the owner window.
#pragma once

#include "ui/IBase.hpp"
#include "ui/IPoint.hpp"
#include "ui/IResourceLibrary.hpp"

#include <memory>
#include <string>

class IWindow;

class IPopupMenu {
public:
    IPopupMenu(const IResourceId& menuResource, IWindow* owner);
    IPopupMenu(const IPopupMenu&) = delete;
    IPopupMenu& operator=(const IPopupMenu&) = delete;
    ~IPopupMenu();

    // Opens the menu at a point of `window` (its coordinates, origin lower
    // left) and returns at once; the menu closes when an item is chosen or
    // the user clicks elsewhere.
    IPopupMenu& show(IWindow* window, const IPoint& at);
    bool isShowing() const;
    bool hasItem(unsigned long id) const;
    // Greys or enables an item; a greyed one cannot be chosen.
    IPopupMenu& enableItem(unsigned long id, bool enable = true);
    bool isItemEnabled(unsigned long id) const;
    std::string itemText(unsigned long id) const;
    // Chooses an item of the open menu as the user would; false when the
    // menu is not open or has no such enabled item.
    bool selectItem(unsigned long id);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};
