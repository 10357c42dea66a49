// Canvases and controls.
#include "Internal.hpp"
#include "ui/ICanvas.hpp"
#include "ui/IEvent.hpp"
#include "ui/IPushButton.hpp"
#include "ui/IStaticText.hpp"

#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>

namespace korv::ui {
namespace {

// Enter of the main keyboard or of the keypad, with no Shift, Ctrl or Alt.
bool isEnterKey(const QKeyEvent& e) {
    // Qt flags the keypad's Enter with KeypadModifier, so that bit is masked out before testing
    // for no modifiers.
    return (e.key() == Qt::Key_Return || e.key() == Qt::Key_Enter) &&
           (e.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

// The canvas has no focus of its own. Qt hands a key press the focused child ignored up to its
// parent widget, and that is how keys arrive here.
class CanvasWidget : public Bridge<QWidget> {
public:
    explicit CanvasWidget(IWindow* w, QWidget* parent) : Bridge<QWidget>(w, parent) {}

protected:
    void keyPressEvent(QKeyEvent* e) override {
        // Enter that no child took presses the panel's default push button.
        if (isEnterKey(*e) && win != nullptr) {
            // Takes the first descendant that is a default button, enabled and visible.
            // isVisibleTo(this) passes over a button that sits on a hidden page inside the canvas.
            // Without a match the key goes on to the base class.
            const IWindow* hit = firstDescendant(win, [this](IWindow* d) {
                const auto* pb = dynamic_cast<IPushButton*>(d);
                const auto* b = widgetAs<QAbstractButton>(d);
                return pb != nullptr && pb->isDefault() && b != nullptr && b->isEnabled() &&
                       b->isVisibleTo(this);
            });
            if (hit != nullptr) {
                // Goes through Qt's click(), so the owner gets the same command message as from a
                // press with the mouse.
                widgetAs<QAbstractButton>(hit)->click();
                e->accept();
                return;
            }
        }
        // Esc that no child took closes a modal frame, as Cancel would.
        if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
            if (IFrameWindow* f = frameOf(this); f != nullptr && f->isModal()) {
                // The frame is sent a close command rather than being closed from here. A frame
                // that isn't modal never gets it, and Esc goes on to the base class.
                deliver(f, kMsgSysCommand, kScClose, 0);
                e->accept();
                return;
            }
        }
        Bridge<QWidget>::keyPressEvent(e);
    }
};

// The widget behind IPushButton. It adds the Enter key and a visible focus mark to Qt's button.
class ButtonWidget : public Bridge<QPushButton> {
public:
    explicit ButtonWidget(IWindow* w, QWidget* parent) : Bridge<QPushButton>(w, parent) {}

protected:
    void keyPressEvent(QKeyEvent* e) override {
        // Enter presses the push button that has the focus, default or not.
        if (isEnterKey(*e)) {
            // Qt presses a button on Enter only if it is default or auto-default, and IPushButton
            // switches auto-default off. Accepting the event keeps it from climbing to
            // CanvasWidget, which would press the default button as well.
            click();
            e->accept();
            return;
        }
        Bridge<QPushButton>::keyPressEvent(e);
    }
    void paintEvent(QPaintEvent* e) override {
        // The button is painted first, as the mark would otherwise be covered by its face.
        Bridge<QPushButton>::paintEvent(e);
        if (hasFocus()) {
            // A one-pixel outline reaches one pixel past its rectangle on the right and at the
            // bottom, hence 4 there and 3 at the other sides. On a button 100 wide the mark covers
            // columns 3 to 96 and leaves three free at either end.
            drawFocusMark(this, rect().adjusted(3, 3, -4, -4),
                          palette().color(QPalette::ButtonText));
        }
    }
};

class TextWidget : public Bridge<QLabel> {
public:
    explicit TextWidget(IWindow* w, QWidget* parent) : Bridge<QLabel>(w, parent) {}
};

// Builds the whole style sheet anew from the stored colours, so the order in which they were set
// doesn't matter. Without any colour the sheet is cleared, which brings back the native look.
void applyButtonColors(QPushButton* b, const ButtonData& d) {
    QString sheet;
    const auto get = [&](int area) -> const IColor* {
        const auto it = d.colors.find(area);
        return it != d.colors.end() ? &it->second : nullptr;
    };
    const IColor* fg = get(IButton::foreground);
    const IColor* bg = get(IButton::background);
    const IColor* border = get(IButton::border);
    const IColor* dis = get(IButton::disabledForeground);
    if (fg == nullptr && bg == nullptr && border == nullptr && dis == nullptr) {
        b->setStyleSheet(QString());
        return;
    }
    const auto rgb = [](const QColor& c) {
        return QString("rgb(%1, %2, %3)").arg(c.red()).arg(c.green()).arg(c.blue());
    };
    // The face the text is drawn on: the button's own colour, else the
    // palette's button face. The parent's palette: the button's own is
    // changed by its style sheet.
    const QPalette palette =
        b->parentWidget() != nullptr ? b->parentWidget()->palette() : QApplication::palette();
    QColor face = bg != nullptr ? themedBackground(*bg) : palette.color(QPalette::Button);
    // The face has to be known first, because themedInk() adjusts the text until it reads on that
    // face. Without a foreground the colour stays invalid and is never written to the sheet.
    const QColor text = fg != nullptr ? themedInk(*fg, face, true) : QColor();
    // A text colour of its own that does not read on the palette's button face
    // is drawn on the window's background it sits on instead, when it reads
    // there.
    if (bg == nullptr && fg != nullptr && !readsOn(text, face) &&
        readsOn(text, palette.color(QPalette::Window))) {
        face = palette.color(QPalette::Window);
    }
    // A border colour needs the style sheet to draw the whole button.
    sheet = "QPushButton {";
    if (fg != nullptr) {
        sheet += " color: " + rgb(text) + ";";
    }
    // Written into every sheet, even when only a text or border colour was set, because the other
    // colours were worked out against this face.
    sheet += " background-color: " + rgb(face) + ";";
    if (border != nullptr) {
        sheet += " border: 1px solid " + rgb(themedInk(*border, face, false)) +
                 "; border-radius: 2px; padding: 1px 4px;";
    }
    sheet += " }";
    if (dis != nullptr) {
        // Passes false so that disabled text may stay faint. The :disabled rule is more specific
        // than the general one and so wins while the button is disabled.
        sheet += " QPushButton:disabled { color: " + rgb(themedInk(*dis, face, false)) + "; }";
    }
    b->setStyleSheet(sheet);
}

} // namespace

// Call it only from the paintEvent() of the widget being drawn on, since Qt allows a QPainter on a
// widget only there. NoBrush leaves what is inside the rectangle untouched.
void drawFocusMark(QWidget* on, const QRect& rect, const QColor& color) {
    QPainter p(on);
    QPen pen(color, 1, Qt::DotLine);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawRect(rect);
}

// Without the style the control can still be focused with the mouse and is only left out of the
// Tab order. The flag is kept as well, because isTabStop() answers from it and not from the
// widget.
void applyTabStopStyle(IWindow* control, QWidget* widget, IWindow::Style style) {
    control->impl()->tabStop = (style & IControl::tabStop) != 0;
    widget->setFocusPolicy(control->impl()->tabStop ? Qt::StrongFocus : Qt::ClickFocus);
}

// Only the low 16 bits of the id are sent. Without an owner the message is dropped.
void tellOwner(IWindow* control, unsigned long msg, unsigned long p2) {
    if (IWindow* owner = control->owner()) {
        deliver(owner, msg, control->id() & 0xFFFF, p2);
    }
}

void notifyOwner(IWindow* control, unsigned long code) {
    IWindow* owner = control->owner();
    if (owner == nullptr) {
        return;
    }
    // The first parameter carries the id in its low 16 bits and the code above them: id 101 with
    // code 2 gives 131072 + 101 = 131173. The second one identifies the control.
    deliver(owner, kMsgControl, (control->id() & 0xFFFF) | (code << 16),
            control->handle().asUnsigned());
}

} // namespace korv::ui

using namespace korv::ui;

// ---------------------------------------------------------------- ICanvas

ICanvas::ICanvas(unsigned long id, IWindow* parent, IWindow* owner, const IRectangle& initial,
                 Style style) {
    ensureApp();
    auto* w = new CanvasWidget(this, parentWidgetFor(parent));
    // Keeps the focus with the controls on the canvas; clicking or tabbing never lands on the
    // canvas itself.
    w->setFocusPolicy(Qt::NoFocus);
    createWindow(this, w, id, parent, owner, initial, style);
}

ICanvas::~ICanvas() = default;

namespace {
// The canvas's background `c` (what color() answers), drawn as `shown`.
void paintBackground(ICanvas& canvas, const IColor& c, const QColor& shown) {
    // Keeps the colour the caller asked for, so color() returns it even when a dark scheme shows
    // another.
    canvas.impl()->background = c;
    if (QWidget* w = canvas.impl()->widget) {
        QPalette p = w->palette();
        p.setColor(QPalette::Window, shown);
        // Child widgets inherit this palette, so their text must read on the new background too.
        // Both changes are made on the copy and applied at once.
        keepTextReadable(p, shown);
        w->setPalette(p);
        // Without this Qt doesn't fill a child widget with its Window colour, and the parent would
        // show through.
        w->setAutoFillBackground(true);
    }
}
} // namespace

ICanvas& ICanvas::setColor(ColorArea, const IColor& c) {
    paintBackground(*this, c, themedBackground(c));
    return *this;
}

ICanvas& ICanvas::setColor(ColorArea, const IGUIColor& c) {
    // A colour of the desktop's own scheme needs no theming.
    paintBackground(*this, c, toQColor(c));
    return *this;
}

// Answers with the colour that was set, else with the one the widget's palette shows, and with
// black when there is no widget.
IColor ICanvas::color(ColorArea) const {
    if (impl()->background) {
        return *impl()->background;
    }
    if (QWidget* w = impl()->widget) {
        return fromQColor(w->palette().color(QPalette::Window));
    }
    return IColor(0, 0, 0);
}

// ---------------------------------------------------------------- IControl

IControl& IControl::setLabel(const IStaticText& label) {
    std::string name;
    for (char c : label.text()) {
        if (c != '~') {
            name += c;
        }
    }
    while (!name.empty() && (name.back() == ':' || name.back() == ' ' || name.back() == '\t')) {
        name.pop_back();
    }
    setAccessibleName(name.c_str());
    if (auto* l = widgetAs<QLabel>(&label)) {
        l->setBuddy(impl()->widget);
    }
    return *this;
}

IControl::IControl() {
    impl()->isControl = true;
}
IControl::~IControl() = default;

IControl& IControl::enableTabStop(Boolean enable) {
    impl()->tabStop = enable;
    // A control that takes no focus at all keeps that policy; only the stored flag changes for it.
    if (QWidget* w = impl()->widget; w != nullptr && w->focusPolicy() != Qt::NoFocus) {
        w->setFocusPolicy(enable ? Qt::StrongFocus : Qt::ClickFocus);
    }
    return *this;
}

bool IControl::isTabStop() const {
    return impl()->tabStop;
}

IControl& IControl::setFont(const IFont& font) {
    impl()->font = font;
    if (QWidget* w = impl()->widget) {
        w->setFont(qtFont(font));
    }
    return *this;
}

IFont IControl::font() const {
    if (impl()->font) {
        return *impl()->font;
    }
    return IFont();
}

// ---------------------------------------------------------------- IButton

IButton::IButton() {
    // Created here, before a derived constructor runs, because setText(), text() and both colour
    // methods use it without a null check.
    impl()->button = std::make_unique<ButtonData>();
}
IButton::~IButton() = default;

IButton& IButton::setText(const char* text) {
    // The tilde form is what is stored, so text() gives back what was set; only the widget gets
    // Qt's ampersands.
    impl()->button->text = text != nullptr ? text : "";
    if (auto* b = widgetAs<QAbstractButton>(this)) {
        b->setText(mnemonicToQt(impl()->button->text));
    }
    return *this;
}

IButton& IButton::setText(const IResourceId& text) {
    const std::string s = text.resourceLibrary().loadString(text.id());
    return setText(s.c_str());
}

std::string IButton::text() const {
    return impl()->button->text;
}

IButton& IButton::setColor(ColorArea area, const IColor& color) {
    // Stored as given and themed only when drawn, so color() returns the caller's own colour.
    impl()->button->colors.insert_or_assign(static_cast<int>(area), color);
    if (auto* b = widgetAs<QPushButton>(this)) {
        applyButtonColors(b, *impl()->button);
    }
    return *this;
}

std::optional<IColor> IButton::color(ColorArea area) const {
    const auto& c = impl()->button->colors;
    const auto it = c.find(static_cast<int>(area));
    if (it == c.end()) {
        return std::nullopt;
    }
    return it->second;
}

// Qt ignores click() on a disabled button, so the owner gets no command in that case.
IButton& IButton::click() {
    if (auto* b = widgetAs<QAbstractButton>(this)) {
        b->click();
    }
    return *this;
}

// ---------------------------------------------------------------- IPushButton

IPushButton::IPushButton(unsigned long id, IWindow* parent, IWindow* owner,
                         const IRectangle& initial, Style style) {
    ensureApp();
    auto* w = new ButtonWidget(this, parentWidgetFor(parent));
    // In a dialog Qt would otherwise make whichever button has the focus the default one. Here
    // only the style and enableDefault() decide.
    w->setAutoDefault(false);
    w->setDefault((style & defaultButton) != 0);
    applyTabStopStyle(this, w, style);
    // The lambda holds the handle, not this, and looks the window up at each click, so it does
    // nothing when no window is found. The handle is taken before createWindow(), so it must
    // already be final here.
    const IWindowHandle h = handle();
    QObject::connect(w, &QPushButton::clicked, w, [h] {
        if (IWindow* self = IWindow::windowWithHandle(h)) {
            tellOwner(self, kMsgCommand, kCmdSrcPushButton);
        }
    });
    createWindow(this, w, id, parent, owner, initial, style);
}

IPushButton::~IPushButton() = default;

bool IPushButton::isDefault() const {
    auto* b = widgetAs<QPushButton>(this);
    return b != nullptr && b->isDefault();
}

IPushButton& IPushButton::enableDefault(Boolean enable) {
    if (auto* b = widgetAs<QPushButton>(this)) {
        b->setDefault(enable);
    }
    return *this;
}

// ---------------------------------------------------------------- IStaticText

namespace {
// Left and top are what remains when no other style bit is set. If two bits of one direction are
// given, centring wins over right and over bottom.
Qt::Alignment qtAlignment(IWindow::Style style) {
    Qt::Alignment a = Qt::AlignLeft;
    if ((style & IStaticText::center) != 0) {
        a = Qt::AlignHCenter;
    } else if ((style & IStaticText::right) != 0) {
        a = Qt::AlignRight;
    }
    if ((style & IStaticText::vertCenter) != 0) {
        a |= Qt::AlignVCenter;
    } else if ((style & IStaticText::bottom) != 0) {
        a |= Qt::AlignBottom;
    } else {
        a |= Qt::AlignTop;
    }
    return a;
}
} // namespace

IStaticText::IStaticText(unsigned long id, IWindow* parent, IWindow* owner,
                         const IRectangle& initial, Style style) {
    ensureApp();
    auto* w = new TextWidget(this, parentWidgetFor(parent));
    w->setAlignment(qtAlignment(style));
    w->setWordWrap((style & wordBreak) != 0);
    w->setAutoFillBackground((style & fillBackground) != 0);
    // Without this QLabel would guess the format, and a text that looks like markup would be
    // rendered instead of shown literally.
    w->setTextFormat(Qt::PlainText);
    w->setFocusPolicy(Qt::NoFocus);
    createWindow(this, w, id, parent, owner, initial, style);
}

IStaticText::~IStaticText() = default;

IStaticText& IStaticText::setText(const char* text) {
    if (auto* l = widgetAs<QLabel>(this)) {
        l->setText(toQ(text != nullptr ? text : ""));
    }
    return *this;
}

IStaticText& IStaticText::setText(const IResourceId& text) {
    const std::string s = text.resourceLibrary().loadString(text.id());
    return setText(s.c_str());
}

std::string IStaticText::text() const {
    auto* l = widgetAs<QLabel>(this);
    return l != nullptr ? fromQ(l->text()) : std::string();
}

// Reads the widget's alignment back as a cell of a three by three grid, row times 3 plus column.
// Right and vertically centred gives 1 * 3 + 2 = 5, so the enumerators must be numbered row by row
// from topLeft.
IStaticText::Alignment IStaticText::alignment() const {
    auto* l = widgetAs<QLabel>(this);
    if (l == nullptr) {
        return topLeft;
    }
    const Qt::Alignment a = l->alignment();
    const int h = (a & Qt::AlignHCenter) ? 1 : (a & Qt::AlignRight) ? 2 : 0;
    const int v = (a & Qt::AlignVCenter) ? 1 : (a & Qt::AlignBottom) ? 2 : 0;
    return static_cast<Alignment>(v * 3 + h);
}
