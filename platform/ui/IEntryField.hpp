// Entry fields: one line of text the user types. The text is UTF-8 both ways;
// what the user typed comes back exactly, control characters included.
#pragma once

#include "ui/IControl.hpp"

#include <string>

class IEntryField : public IControl {
public:
    static constexpr Style autoScroll = 0x0001;
    static constexpr Style margin = 0x0002;
    static constexpr Style readOnly = 0x0004;
    // Visible, the text scrolls sideways, a margin round it.
    static Style defaultStyle() { return visible | autoScroll | margin; }

    IEntryField(unsigned long id, IWindow* parent, IWindow* owner,
                const IRectangle& initial = IRectangle(), Style style = defaultStyle());
    ~IEntryField() override;

    IEntryField& setText(const char* text);
    std::string text() const;
    // At most this many characters can be typed (and set).
    IEntryField& setLimit(unsigned long characters);
    // Selects the whole text, so that what is typed next replaces it.
    IEntryField& selectAll();
    std::string selectedText() const;
};
