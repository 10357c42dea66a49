// Fonts asked for by face name and size.
//
// "System Proportional" stands for the desktop's general interface font; its
// point size 0 means the desktop's size. Other names are matched by the font
// machinery: trailing words " Bold" and " Italic" select the weight and slant,
// and a face that is not installed falls back to a sans-serif face
// ("Helvetica Bold" 18 gives an 18-point bold sans-serif font).
#pragma once

#include <string>

class IFont {
public:
    explicit IFont(const char* faceName = "System Proportional", unsigned long pointSize = 0,
                   bool useFixedFont = false, bool useVectorOnly = false);

    const std::string& name() const { return face_; }
    unsigned long pointSize() const { return points_; }
    bool isBold() const;

    // Pixel metrics of the font as it is drawn on the desktop.
    unsigned long avgCharWidth() const;
    unsigned long maxCharHeight() const;

    // Tests fix the metrics that a face reports, whatever the size asked for,
    // so that geometry has exact numbers.
    static void setTestMetrics(const char* faceName, unsigned long avgCharWidth,
                               unsigned long maxCharHeight);

private:
    std::string face_;
    unsigned long points_;
    bool fixed_;
};
