// List boxes. When an item becomes selected, by the user or by select(), the
// owner receives kMsgControl with notify code kLnSelect; a double click or
// Enter on an item sends kLnEnter, and Enter goes no further (the window's
// default push button does not take it). removeAll sends nothing.
//
// A single-selection list keeps its selection once the user made one: a
// click on the empty part, or Ctrl with a click, leaves it as it is; clicks
// on lines and Up, Down, Home, End, Page Up and Page Down move it. Lines are
// never elided: with the horizontalScroll style a scroll bar appears when the
// widest line is wider than the list, and Left, Right and the horizontal
// wheel move it.
//
// A printable character typed into the list (without Ctrl or Alt) goes to the
// owner as kMsgChar; the list itself does not search its items. A right click
// on an item selects it and sends the owner kMsgContextMenu, as does the
// keyboard's menu key for the selected item.
#pragma once

#include "ui/IControl.hpp"

#include <functional>
#include <string>
#include <string_view>

class IListBox : public IControl {
public:
    static constexpr Style horizontalScroll = 0x0001;
    static constexpr Style multipleSelect = 0x0002;
    static constexpr Style extendedSelect = 0x0004;
    // Keep exactly the height given (Qt never rounds to whole lines anyway).
    static constexpr Style noAdjustPosition = 0x0008;
    // Visible, single selection, horizontal scroll bar, exact height.
    static Style defaultStyle() { return visible | horizontalScroll | noAdjustPosition; }

    IListBox(unsigned long id, IWindow* parent, IWindow* owner,
             const IRectangle& initial = IRectangle(), Style style = defaultStyle());
    ~IListBox() override;

    // Texts are UTF-8; invalid bytes show as U+FFFD. Answers the new index.
    unsigned long addAsLast(const char* text);
    // Appends a line of `leadingBlanks` blanks followed by `text`, without the
    // caller building it: an indented tree of thousands of lines costs the
    // list box a count per line, not the blanks.
    unsigned long addAsLast(std::string_view text, unsigned long leadingBlanks);
    unsigned long add(unsigned long index, const char* text);
    IListBox& remove(unsigned long index);
    IListBox& removeAll();

    unsigned long count() const;
    // The shown text as UTF-8; "" for an index past the end.
    std::string itemText(unsigned long index) const;
    // What screen readers say of an item besides its text (UTF-8).
    IListBox& setItemDescription(unsigned long index, const char* description);
    // What screen readers say of an item without a description of its own:
    // asked of one item when a screen reader asks, never while filling.
    IListBox& setItemDescriber(std::function<std::string(unsigned long index)> describer);
    // The index of the selected item, -1 when none is selected.
    long selection() const;
    IListBox& select(unsigned long index, Boolean select = true);
    bool isSelected(unsigned long index) const;

    // Where the view of the lines is: the line at its top, and how far it is
    // scrolled sideways (pixels). A list refilled with the same lines and
    // given its position back shows what it showed; a position past the end
    // shows as much of the end as fits.
    struct ScrollPosition {
        unsigned long top = 0;
        int across = 0;
    };
    ScrollPosition scrollPosition() const;
    IListBox& setScrollPosition(const ScrollPosition& position);

    // Tips: hovering an item shows what the provider answers for it, asked
    // when the tip opens. Without a provider, or when it answers "", an item
    // whose text is wider than the list shows its whole text.
    using TipProvider = std::function<std::string(unsigned long index)>;
    IListBox& setTipProvider(TipProvider provider);
    // The tip hovering item `index` would show now; "" for none.
    std::string tipText(unsigned long index) const;
};
