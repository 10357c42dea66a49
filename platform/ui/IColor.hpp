// Colours: an RGB value, and the colours the desktop uses for its own parts.
#pragma once

class IColor {
public:
    constexpr IColor(unsigned char red, unsigned char green, unsigned char blue)
        : r_(red), g_(green), b_(blue) {}
    constexpr unsigned char redMix() const { return r_; }
    constexpr unsigned char greenMix() const { return g_; }
    constexpr unsigned char blueMix() const { return b_; }
    // 0xRRGGBB
    constexpr unsigned long asRGBLong() const {
        return (static_cast<unsigned long>(r_) << 16) | (static_cast<unsigned long>(g_) << 8) | b_;
    }
    constexpr bool operator==(const IColor&) const = default;

private:
    unsigned char r_;
    unsigned char g_;
    unsigned char b_;
};

// A colour of the desktop's scheme, taken from the system when the object is
// built (the desktop's palette): it does not follow later changes.
class IGUIColor : public IColor {
public:
    enum SysColor {
        windowBackground = 5,
        windowText = 7,
        buttonText = 8,
        buttonBackground = 9,
        highlightBackground = 11,
        highlightText = 12,
        dialogBackground = 19,
    };
    explicit IGUIColor(SysColor color);
    // The numeric form; numbers that name no colour give the dialog background.
    explicit IGUIColor(long sysColor);
    SysColor sysColor() const { return which_; }

private:
    SysColor which_;
};
