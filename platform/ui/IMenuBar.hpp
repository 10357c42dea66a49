// The action bar of a frame, built from a menu resource: submenus, separators,
// disabled items, "\t" accelerator hints (shown, never bound as shortcuts:
// keys are the accelerator table's business) and system-command items.
// Choosing an item posts kMsgCommand (source kCmdSrcMenu) to the frame, or
// kMsgSysCommand for a MIS_SYSCOMMAND item. An item may carry a check mark
// (MIA_CHECKED in the resource, or checkItem): the program sets and clears
// it; choosing the item only posts the command, whose handler decides.
#pragma once

#include "ui/IBase.hpp"
#include "ui/IResourceLibrary.hpp"

#include <memory>
#include <string>

class IFrameWindow;

class IMenuBar {
public:
    using Style = unsigned long;
    static Style defaultStyle() { return 0x80000000UL; }

    IMenuBar(const IResourceId& menuResource, IFrameWindow* frame, Style style = defaultStyle());
    IMenuBar(const IMenuBar&) = delete;
    IMenuBar& operator=(const IMenuBar&) = delete;
    // Removes the menu bar from its frame.
    ~IMenuBar();

    IFrameWindow* frame() const;
    bool hasItem(unsigned long id) const;
    // The item's text as shown (UTF-8, "~" marks and "\t" hint kept as in the
    // resource); "" for a separator or an unknown id.
    std::string itemText(unsigned long id) const;
    bool isItemEnabled(unsigned long id) const;
    IMenuBar& enableItem(unsigned long id, Boolean enable = true);
    IMenuBar& disableItem(unsigned long id) { return enableItem(id, false); }
    // Sets or clears the item's check mark. Either call makes the item a
    // toggle, shown with its mark's place (and told as checkable to screen
    // readers) while it is cleared.
    IMenuBar& checkItem(unsigned long id, Boolean check = true);
    IMenuBar& uncheckItem(unsigned long id) { return checkItem(id, false); }
    bool isItemChecked(unsigned long id) const;
    // Chooses the item as the user would: the command is posted to the frame.
    // Answers false when there is no such enabled item.
    bool selectItem(unsigned long id);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};
