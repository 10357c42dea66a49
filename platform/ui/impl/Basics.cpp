// Fonts, colours, pointers, events and text helpers.
#include "Internal.hpp"
#include "res/Text.hpp"
#include "res/TextCodec.hpp"
#include "ui/IColor.hpp"
#include "ui/IEvent.hpp"
#include "ui/IPointerHandle.hpp"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QPalette>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <map>

namespace korv::ui {

QString toQ(std::string_view utf8) {
    // Most texts are well-formed already (a list of thousands of process names
    // comes through here line by line); only the others are copied clean.
    if (korv::text::isWellFormedUtf8(utf8)) {
        return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    }
    const std::string clean = korv::text::sanitizeUtf8(utf8);
    return QString::fromUtf8(clean.data(), static_cast<qsizetype>(clean.size()));
}

std::string fromQ(const QString& text) {
    return text.toUtf8().toStdString();
}

// Works byte by byte, which is sound for UTF-8 because '~' and '&' never occur inside a longer
// sequence. A literal '&' is doubled so that Qt doesn't take it for a mnemonic mark: "~Find & ~~"
// becomes "&Find && ~".
QString mnemonicToQt(std::string_view tildeText) {
    std::string out;
    out.reserve(tildeText.size() + 2);
    for (size_t i = 0; i < tildeText.size(); ++i) {
        const char c = tildeText[i];
        if (c == '&') {
            out += "&&";
        } else if (c == '~') {
            if (i + 1 < tildeText.size() && tildeText[i + 1] == '~') {
                out += '~';
                ++i;
            } else {
                out += '&';
            }
        } else {
            out += c;
        }
    }
    return toQ(out);
}

// Finds the first single tilde and returns the key it marks, folded as mnemonicKey() folds it, or
// 0 when there is none. The bound is written i + 1 < size() because size() - 1 would wrap round
// for an empty text; it also means that a tilde at the very end marks nothing.
char32_t mnemonicOf(std::string_view tildeText) {
    for (size_t i = 0; i + 1 < tildeText.size(); ++i) {
        if (tildeText[i] != '~') {
            continue;
        }
        const char n = tildeText[i + 1];
        if (n == '~') {
            // Steps over both halves of "~~"; otherwise the second tilde would be read as a mark
            // for the character after it.
            ++i;
            continue;
        }
        if (n == '\t') {
            return 0;
        }
        const unsigned char u = static_cast<unsigned char>(n);
        if (u < 0x80) {
            return korv::text::upperAscii(u);
        }
        // A letter of another script (a translation's "~Процесс"): its
        // character, as the keyboard gives it.
        const QString rest = QString::fromUtf8(tildeText.data() + i + 1,
                                               static_cast<qsizetype>(tildeText.size() - i - 1));
        // A surrogate is only half of a character beyond U+FFFF, so it can't be compared with a
        // key and counts as no mnemonic.
        return rest.isEmpty() || rest.at(0).isSurrogate() ? 0 : mnemonicKey(rest.at(0).unicode());
    }
    return 0;
}

// Folds case so that a marked letter and a typed one compare equal: 'p' and 'P' both give 'P', and
// U+043F gives U+041F. Characters above U+FFFF don't fit in one QChar and come back unchanged.
char32_t mnemonicKey(char32_t ch) {
    if (ch < 0x80) {
        return korv::text::upperAscii(ch);
    }
    return ch <= 0xFFFF ? QChar(static_cast<char16_t>(ch)).toUpper().unicode() : ch;
}

namespace {
ISize& desktopOverride() {
    static ISize s;
    return s;
}
} // namespace

// The override counts only when both its sides are above zero, and it is answered before
// ensureApp() or a screen is needed. With no screen at all the result is a fixed 1024 by 768, so
// callers never get an empty desktop from that case.
ISize desktopSize() {
    if (desktopOverride().width() > 0 && desktopOverride().height() > 0) {
        return desktopOverride();
    }
    ensureApp();
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        return {1024, 768};
    }
    const QRect g = screen->geometry();
    return {g.width(), g.height()};
}

namespace {
// WCAG 2 relative luminance.
double luminance(const QColor& c) {
    // Undoes the sRGB gamma so that the weighted sum below works on linear light. A channel of 128
    // gives about 0.216, not 0.5, which is why averaging the raw values would misjudge contrast.
    const auto channel = [](int v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}
// The least contrast WCAG asks for in normal-sized text at level AA.
constexpr double kReadableContrast = 4.5;
} // namespace

// The lighter colour goes on top, so the order of the arguments doesn't matter. The result runs
// from 1 for equal colours to 21 for black on white (1.05 / 0.05), and the 0.05 keeps black from
// dividing by zero.
double contrastRatio(const QColor& a, const QColor& b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

bool readsOn(const QColor& text, const QColor& background) {
    return contrastRatio(text, background) >= kReadableContrast;
}

namespace {
// The desktop's scheme is dark when its windows are darker than their text.
bool schemeIsDark(const QPalette& scheme) {
    return luminance(scheme.color(QPalette::Window)) <
           luminance(scheme.color(QPalette::WindowText));
}
// Blends channel by channel: towardB 0 gives a, 1 gives b. Adding 0.5 rounds to nearest, so going
// from 0 to 255 at 0.25 gives 63.75 and ends as 64.
QColor mixed(const QColor& a, const QColor& b, double towardB) {
    const auto channel = [towardB](int x, int y) {
        return static_cast<int>(x + (y - x) * towardB + 0.5);
    };
    return QColor(channel(a.red(), b.red()), channel(a.green(), b.green()),
                  channel(a.blue(), b.blue()));
}
} // namespace

// In a dark scheme the asked-for colour is dropped altogether in favour of the window colour. Text
// for it must therefore be checked against this result, not against c.
QColor themedBackground(const IColor& c) {
    const QPalette scheme = QApplication::palette();
    return schemeIsDark(scheme) ? scheme.color(QPalette::Window) : toQColor(c);
}

// A light scheme takes the colour as it is. In a dark one only its lightness survives: it becomes
// a place on the line from the scheme's text colour to its window colour, so black turns into full
// text colour, white into the window colour, and a grey of 128 lands about halfway. The hue is
// lost.
QColor themedInk(const IColor& c, const QColor& background, bool text) {
    const QPalette scheme = QApplication::palette();
    if (!schemeIsDark(scheme)) {
        return toQColor(c);
    }
    const QColor ink = scheme.color(QPalette::WindowText);
    const QColor paper = scheme.color(QPalette::Window);
    // How light the colour is in the light scheme: 0 black, 1 white.
    double place = (c.redMix() + c.greenMix() + c.blueMix()) / (3.0 * 255.0);
    QColor q = mixed(ink, paper, place);
    // Moves text towards full ink in steps of 1/64 until it reads. At most 64 steps lead to place
    // 0, where the loop stops even if the ink itself falls short; lines and borders (text false)
    // keep their first shade.
    while (text && place > 0 && !readsOn(q, background)) {
        place = std::max(0.0, place - 1.0 / 64);
        q = mixed(ink, paper, place);
    }
    return q;
}

void keepTextReadable(QPalette& palette, const QColor& background, QPalette::ColorRole role) {
    // The disabled group's text is faint on purpose and stays as it is.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        const QColor text = palette.color(group, role);
        if (readsOn(text, background)) {
            continue;
        }
        // One of the two always passes readsOn(): even on the worst background, where both
        // contrasts are equal, the ratio is about 4.58.
        const QColor black(0, 0, 0), white(255, 255, 255);
        palette.setColor(
            group, role,
            contrastRatio(black, background) >= contrastRatio(white, background) ? black : white);
    }
}

// A size with a side of zero or less switches the override off again. It also governs
// desktopWorkArea(), unless a work area override is set.
void setDesktopSizeOverride(const ISize& size) {
    desktopOverride() = size;
}

namespace {
IRectangle& workAreaOverride() {
    static IRectangle r;
    return r;
}
} // namespace

// The sources are tried in order: the work area override, the whole overridden desktop, the
// widget's screen, the primary screen, and last the fallback size from desktopSize().
IRectangle desktopWorkArea(const QWidget* widget) {
    if (workAreaOverride().width() > 0 && workAreaOverride().height() > 0) {
        return workAreaOverride();
    }
    const ISize desktop = desktopSize();
    // An overridden desktop must not be mixed with the coordinates of a real screen, so its whole
    // area counts as free.
    if (desktopOverride().width() > 0 && desktopOverride().height() > 0) {
        return IRectangle(IPoint(0, 0), desktop);
    }
    const QScreen* screen = widget != nullptr ? widget->screen() : nullptr;
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    if (screen == nullptr) {
        return IRectangle(IPoint(0, 0), desktop);
    }
    // Qt counts y down from the top of the desktop, we count it up from the bottom.
    const QRect g = screen->availableGeometry();
    const long height = desktop.height();
    // With a desktop of 1920 by 1080 and a 40-pixel bar at the bottom, g is 1920 by 1040 at (0, 0)
    // and the result is 0, 40, 1920, 1080. y() + height() is used because QRect::bottom() is one
    // pixel less.
    return IRectangle(g.x(), height - (g.y() + g.height()), g.x() + g.width(), height - g.y());
}

void setWorkAreaOverride(const IRectangle& area) {
    workAreaOverride() = area;
}

} // namespace korv::ui

// ---------------------------------------------------------------- fonts

namespace {
// Stands for the desktop's own font: qtFont() compares names with it, and a null face name is
// replaced by it both in the constructor and in setTestMetrics(), so the two agree on the map key.
const char* const kSystemFace = "System Proportional";

struct Metrics {
    unsigned long avg;
    unsigned long height;
};
// Keyed by the full face name, style words included, but not by size: one entry answers for that
// face at every point size.
std::map<std::string, Metrics>& testMetrics() {
    static std::map<std::string, Metrics> m;
    return m;
}

// On a match the word and its space are cut from face, so successive calls peel off one style word
// after another. Something must remain in front: "Bold" alone is a family name and stays.
bool endsWithWord(std::string& face, const char* word) {
    const std::string w = std::string(" ") + word;
    if (face.size() > w.size() && face.compare(face.size() - w.size(), w.size(), w) == 0) {
        face.resize(face.size() - w.size());
        return true;
    }
    return false;
}
} // namespace

IFont::IFont(const char* faceName, unsigned long pointSize, bool useFixedFont, bool)
    : face_(faceName != nullptr ? faceName : kSystemFace), points_(pointSize),
      fixed_(useFixedFont) {}

bool IFont::isBold() const {
    std::string f = face_;
    // Looks at a copy, because endsWithWord() shortens its argument. "Bold" is found at the end or
    // just before a final "Italic".
    return endsWithWord(f, "Italic") ? endsWithWord(f, "Bold") : endsWithWord(f, "Bold");
}

namespace korv::ui {
QFont qtFont(const IFont& font) {
    ensureApp();
    if (font.name() == kSystemFace) {
        QFont q = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        // Qt rejects a point size of 0, so 0 leaves the font's default size in place.
        if (font.pointSize() > 0) {
            q.setPointSize(static_cast<int>(font.pointSize()));
        }
        return q;
    }
    std::string family = font.name();
    const bool italic = endsWithWord(family, "Italic");
    const bool bold = endsWithWord(family, "Bold");
    // Covers the order "Name Italic Bold". The three tests must run in this sequence, since each
    // one sees what the earlier ones left of the family name.
    const bool italic2 = !italic && bold && endsWithWord(family, "Italic");
    QFont q(toQ(family));
    q.setStyleHint(QFont::SansSerif);
    q.setBold(bold);
    q.setItalic(italic || italic2);
    if (font.pointSize() > 0) {
        q.setPointSize(static_cast<int>(font.pointSize()));
    }
    return q;
}
} // namespace korv::ui

// Test metrics are looked up first, so a face that has them needs neither the application nor an
// installed font.
unsigned long IFont::avgCharWidth() const {
    const auto it = testMetrics().find(face_);
    if (it != testMetrics().end()) {
        return it->second.avg;
    }
    QFont q = korv::ui::qtFont(*this);
    if (fixed_) {
        q.setFixedPitch(true);
    }
    const int w = QFontMetrics(q).averageCharWidth();
    // At least 1, so that a caller can divide by the width.
    return w > 0 ? static_cast<unsigned long>(w) : 1;
}

unsigned long IFont::maxCharHeight() const {
    const auto it = testMetrics().find(face_);
    if (it != testMetrics().end()) {
        return it->second.height;
    }
    const int h = QFontMetrics(korv::ui::qtFont(*this)).height();
    return h > 0 ? static_cast<unsigned long>(h) : 1;
}

void IFont::setTestMetrics(const char* faceName, unsigned long avg, unsigned long maxHeight) {
    testMetrics()[faceName != nullptr ? faceName : kSystemFace] = {avg, maxHeight};
}

// ---------------------------------------------------------------- colours

namespace {
// Reads the palette once, when the colour is constructed; a later change of scheme doesn't reach
// an existing IGUIColor.
IColor fromPalette(IGUIColor::SysColor c) {
    korv::ui::ensureApp();
    const QPalette p = QApplication::palette();
    QColor q;
    switch (c) {
    case IGUIColor::windowBackground:
        // Base is the background of lists and entry fields; the plain window face is
        // QPalette::Window, used for dialogBackground below.
        q = p.color(QPalette::Base);
        break;
    case IGUIColor::windowText:
        q = p.color(QPalette::WindowText);
        break;
    case IGUIColor::buttonText:
        q = p.color(QPalette::ButtonText);
        break;
    case IGUIColor::buttonBackground:
        q = p.color(QPalette::Button);
        break;
    case IGUIColor::highlightBackground:
        q = p.color(QPalette::Highlight);
        break;
    case IGUIColor::highlightText:
        q = p.color(QPalette::HighlightedText);
        break;
    case IGUIColor::dialogBackground:
        q = p.color(QPalette::Window);
        break;
    }
    return korv::ui::fromQColor(q);
}

// Lets through only numbers that fromPalette() has a case for. Any other becomes dialogBackground,
// and which_ then holds that replacement too.
IGUIColor::SysColor known(long n) {
    switch (n) {
    case IGUIColor::windowBackground:
    case IGUIColor::windowText:
    case IGUIColor::buttonText:
    case IGUIColor::buttonBackground:
    case IGUIColor::highlightBackground:
    case IGUIColor::highlightText:
    case IGUIColor::dialogBackground:
        return static_cast<IGUIColor::SysColor>(n);
    default:
        return IGUIColor::dialogBackground;
    }
}
} // namespace

IGUIColor::IGUIColor(SysColor color) : IColor(fromPalette(color)), which_(color) {}
IGUIColor::IGUIColor(long sysColor) : IGUIColor(known(sysColor)) {}

// ---------------------------------------------------------------- pointers

ISystemPointerHandle::ISystemPointerHandle(Identifier id)
    : IPointerHandle(korv::ui::systemPointer(id)) {}
// Numbers above illegal give handle 0 instead of one beyond the range of system pointers.
ISystemPointerHandle::ISystemPointerHandle(unsigned long id)
    : IPointerHandle(id <= illegal ? korv::ui::kSystemPointerBase + id : 0) {}

// ---------------------------------------------------------------- events

IEvent::IEvent(IWindow* window, unsigned long eventId, unsigned long parameter1,
               unsigned long parameter2)
    : window_(window), id_(eventId), p1_(parameter1), p2_(parameter2) {}

IEvent::~IEvent() = default;

ICommandEvent::Source ICommandEvent::source() const {
    switch (parameter2().number1()) {
    case kCmdSrcPushButton:
        return pushButton;
    case kCmdSrcMenu:
        return menu;
    case kCmdSrcAccelerator:
        return accelerator;
    default:
        return unknown;
    }
}
