// Whether the texts a window shows fit their controls, measured as the
// toolkit lays each text out: with the control's own font and style, word
// wrap included where the control wraps.
#include "ui/testing/UiTesting.hpp"

#include "../impl/Internal.hpp"
#include "ui/IWindow.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>

#include <algorithm>

namespace korv::uitest {

using namespace korv::ui;

namespace {

int screenWidthOf(const QWidget* w) {
    const QScreen* screen = w->screen();
    return screen != nullptr ? screen->availableGeometry().width() : 1 << 20;
}

// Qt's "&" mnemonic marks back to the resources' "~" ones.
std::string tildeText(const QString& qtText) {
    QString out;
    for (qsizetype i = 0; i < qtText.size(); ++i) {
        const QChar c = qtText[i];
        if (c == QLatin1Char('&') && i + 1 < qtText.size()) {
            ++i;
            if (qtText[i] != QLatin1Char('&')) {
                out += QLatin1Char('~');
            }
            out += qtText[i];
        } else if (c == QLatin1Char('~')) {
            out += QLatin1String("~~");
        } else {
            out += c;
        }
    }
    return fromQ(out);
}

// "push button 1003": the kind of the control and its window id, when it
// is one of the library's windows.
std::string controlName(const char* kind, const QWidget* w) {
    std::string name = kind;
    if (const IWindow* win = windowOf(const_cast<QWidget*>(w))) {
        name += " " + std::to_string(win->id());
    }
    return name;
}

void addCut(std::vector<TextMisfit>& out, std::string control, const QString& text, int across,
            int up) {
    if (across > 0 || up > 0) {
        out.push_back(
            {std::move(control), tildeText(text), "", std::max(across, 0), std::max(up, 0)});
    }
}

// The text without its mnemonic marks, as it is drawn.
QString drawnText(const QString& qtText) {
    QString out;
    for (qsizetype i = 0; i < qtText.size(); ++i) {
        if (qtText[i] == QLatin1Char('&') && i + 1 < qtText.size()) {
            ++i;
        }
        out += qtText[i];
    }
    return out;
}

// How far the ink of a line of text reaches beyond the top and the bottom of
// room, placed in it as Qt places one line: its line box at the top, at the
// bottom or centred, the glyphs on the box's baseline. The ink, not the line
// box: a line box taller than the room cuts nothing where no glyph reaches
// into the part outside.
int inkShortUp(const QFontMetrics& fm, const QString& text, const QRect& room,
               Qt::Alignment align) {
    int lineTop = room.top() + (room.height() - fm.height()) / 2;
    if ((align & Qt::AlignTop) != 0) {
        lineTop = room.top();
    } else if ((align & Qt::AlignBottom) != 0) {
        lineTop = room.bottom() + 1 - fm.height();
    }
    const int baseline = lineTop + fm.ascent();
    const QRect ink = fm.tightBoundingRect(drawnText(text));
    const int above = room.top() - (baseline + ink.top());
    const int below = baseline + ink.bottom() - room.bottom();
    return std::max(above, 0) + std::max(below, 0);
}

void measureButton(std::vector<TextMisfit>& out, QPushButton* b) {
    if (b->text().isEmpty()) {
        return;
    }
    QStyleOptionButton opt;
    opt.initFrom(b);
    opt.text = b->text();
    opt.features = b->isDefault() ? QStyleOptionButton::DefaultButton : QStyleOptionButton::None;
    // Where the style draws the label: inside the bevel, as CE_PushButtonLabel.
    const QRect room = b->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, b);
    const QFontMetrics fm(b->font());
    const QSize need = fm.size(Qt::TextShowMnemonic, b->text());
    addCut(out, controlName("push button", b), b->text(), need.width() - room.width(),
           inkShortUp(fm, b->text(), room, Qt::AlignVCenter));
}

// selfSized: the label of a message box, which the box sizes to its text;
// its glyphs' ink is not checked against the line box the box gave it.
void measureLabel(std::vector<TextMisfit>& out, QLabel* l, bool selfSized) {
    if (l->text().isEmpty() || l->textFormat() == Qt::RichText) {
        return;
    }
    const QRect room = l->contentsRect().marginsRemoved(
        QMargins(l->margin(), l->margin(), l->margin(), l->margin()));
    // A text that can be selected (a message box's) is laid out and drawn by
    // the label's text document, whose lines may be a pixel or two taller
    // than the font's metrics say where a fallback font draws some of it:
    // what that layout needs is what the label's size hints say.
    if ((l->textInteractionFlags() & (Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard)) !=
        0) {
        const QSize need = l->wordWrap()
                               ? QSize(l->minimumSizeHint().width(), l->heightForWidth(l->width()))
                               : l->sizeHint();
        addCut(out, controlName("label", l), l->text(), need.width() - l->width(),
               need.height() - l->height());
        return;
    }
    const QFontMetrics fm(l->font());
    if (l->wordWrap()) {
        // As QLabel lays a wrapped text out: lines broken at word bounds, a
        // word longer than the width sticking out across.
        const QSize need =
            fm.boundingRect(QRect(0, 0, room.width(), 1 << 20),
                            Qt::TextWordWrap | Qt::TextShowMnemonic | l->alignment(), l->text())
                .size();
        addCut(out, controlName("label", l), l->text(), need.width() - room.width(),
               need.height() - room.height());
        return;
    }
    const QSize need = fm.size(Qt::TextShowMnemonic, l->text());
    const bool oneLine = !l->text().contains(QLatin1Char('\n')) && !selfSized;
    addCut(out, controlName("label", l), l->text(), need.width() - room.width(),
           oneLine ? inkShortUp(fm, l->text(), room, l->alignment())
                   : need.height() - room.height());
}

// The menu bar shows its items in one row; those that do not fit go into an
// extension, out of sight.
void measureMenuBar(std::vector<TextMisfit>& out, QMenuBar* bar) {
    int right = 0;
    QString last;
    for (QAction* a : bar->actions()) {
        if (!a->isVisible() || a->isSeparator()) {
            continue;
        }
        last = a->text();
        right = std::max(right, bar->actionGeometry(a).right() + 1);
        if (bar->actionGeometry(a).isEmpty()) {
            // Hidden in the extension: the row needs the bar's whole wish.
            addCut(out, "menu bar", a->text(), bar->sizeHint().width() - bar->width(), 0);
            return;
        }
    }
    addCut(out, "menu bar", last, right - bar->width(), 0);
}

// A menu sizes itself to its items; it is cut only where it is wider than
// the screen.
void measureMenu(std::vector<TextMisfit>& out, QMenu* menu, int screenWidth) {
    QString widest;
    int widestWidth = 0;
    const QFontMetrics fm(menu->font());
    for (QAction* a : menu->actions()) {
        if (!a->isSeparator() && fm.horizontalAdvance(a->text()) > widestWidth) {
            widestWidth = fm.horizontalAdvance(a->text());
            widest = a->text();
        }
        if (QMenu* sub = a->menu()) {
            measureMenu(out, sub, screenWidth);
        }
    }
    addCut(out, "menu " + tildeText(menu->title()), widest, menu->sizeHint().width() - screenWidth,
           0);
}

bool isControl(const QWidget* w) {
    return qobject_cast<const QAbstractButton*>(w) != nullptr ||
           qobject_cast<const QLabel*>(w) != nullptr;
}

QString shownText(const QWidget* w) {
    if (const auto* b = qobject_cast<const QAbstractButton*>(w)) {
        return b->text();
    }
    if (const auto* l = qobject_cast<const QLabel*>(w)) {
        return l->text();
    }
    return {};
}

void measureTree(std::vector<TextMisfit>& out, QWidget* top) {
    const bool box = qobject_cast<QMessageBox*>(top) != nullptr;
    const int screenWidth = screenWidthOf(top);
    for (QWidget* w : top->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(top)) {
            continue;
        }
        if (auto* b = qobject_cast<QPushButton*>(w)) {
            measureButton(out, b);
        } else if (auto* l = qobject_cast<QLabel*>(w)) {
            measureLabel(out, l, box);
        } else if (auto* bar = qobject_cast<QMenuBar*>(w)) {
            measureMenuBar(out, bar);
            for (QAction* a : bar->actions()) {
                if (QMenu* m = a->menu()) {
                    measureMenu(out, m, screenWidth);
                }
            }
        }
    }
    // Controls of one parent that cover each other.
    QList<QWidget*> parents = top->findChildren<QWidget*>();
    parents << top;
    for (QWidget* parent : parents) {
        std::vector<QWidget*> controls;
        for (QObject* o : parent->children()) {
            auto* w = qobject_cast<QWidget*>(o);
            if (w != nullptr && !w->isWindow() && w->isVisibleTo(top) && isControl(w) &&
                !shownText(w).isEmpty()) {
                controls.push_back(w);
            }
        }
        for (std::size_t i = 0; i < controls.size(); ++i) {
            for (std::size_t j = i + 1; j < controls.size(); ++j) {
                const QRect both = controls[i]->geometry() & controls[j]->geometry();
                if (!both.isEmpty()) {
                    const char* kind =
                        qobject_cast<QLabel*>(controls[i]) != nullptr ? "label" : "push button";
                    const char* other =
                        qobject_cast<QLabel*>(controls[j]) != nullptr ? "label" : "push button";
                    out.push_back({controlName(kind, controls[i]),
                                   tildeText(shownText(controls[i])),
                                   controlName(other, controls[j]), both.width(), both.height()});
                }
            }
        }
    }
}

// The shown top-level window of that kind: the message box shown for real,
// the open pop-up menu.
template <typename Kind> Kind* shownTopLevel() {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        auto* w = qobject_cast<Kind*>(top);
        if (w != nullptr && w->isVisible()) {
            return w;
        }
    }
    return nullptr;
}

void retextActions(const QList<QAction*>& list, const Retext& retext) {
    std::vector<QAction*> actions(list.begin(), list.end());
    for (std::size_t i = 0; i < actions.size(); ++i) {
        QAction* a = actions[i];
        if (!a->isSeparator() && !a->text().isEmpty()) {
            const QString text = a->text();
            const qsizetype tab = text.indexOf(QLatin1Char('\t'));
            a->setText(mnemonicToQt(retext(tildeText(text.left(tab)))) +
                       (tab >= 0 ? text.mid(tab) : QString()));
        }
        if (QMenu* m = a->menu()) {
            for (QAction* item : m->actions()) {
                actions.push_back(item);
            }
        }
    }
}

void retextTree(QWidget* top, const Retext& retext) {
    const auto again = [&retext](const QString& t) { return mnemonicToQt(retext(tildeText(t))); };
    for (QWidget* w : top->findChildren<QWidget*>()) {
        if (auto* b = qobject_cast<QAbstractButton*>(w); b != nullptr && !b->text().isEmpty()) {
            b->setText(again(b->text()));
        } else if (auto* l = qobject_cast<QLabel*>(w); l != nullptr && !l->text().isEmpty()) {
            l->setText(again(l->text()));
        } else if (auto* bar = qobject_cast<QMenuBar*>(w)) {
            retextActions(bar->actions(), retext);
        }
    }
}

} // namespace

std::vector<TextMisfit> misfitTexts(IWindow& window, const Retext& retext) {
    std::vector<TextMisfit> out;
    if (QWidget* w = window.impl()->widget) {
        QWidget* top = w->window();
        if (retext) {
            retextTree(top, retext);
        }
        measureTree(out, top);
    }
    return out;
}

std::vector<TextMisfit> misfitTextsOfShownMessageBox(const Retext& retext) {
    std::vector<TextMisfit> out;
    if (QMessageBox* box = shownTopLevel<QMessageBox>()) {
        if (retext) {
            // The buttons, then the text through the box, which sizes itself
            // to it as it does when it is shown with it.
            for (QAbstractButton* b : box->buttons()) {
                b->setText(mnemonicToQt(retext(tildeText(b->text()))));
            }
            box->setText(toQ(retext(fromQ(box->text()))));
            box->adjustSize();
        }
        measureTree(out, box);
    }
    return out;
}

std::vector<TextMisfit> misfitTextsOfOpenPopupMenu(const Retext& retext) {
    std::vector<TextMisfit> out;
    if (QMenu* menu = shownTopLevel<QMenu>()) {
        if (retext) {
            retextActions(menu->actions(), retext);
        }
        measureMenu(out, menu, screenWidthOf(menu));
    }
    return out;
}

bool dismissShownMessageBox() {
    if (QMessageBox* box = shownTopLevel<QMessageBox>()) {
        box->reject();
        return true;
    }
    return false;
}

bool acceptShownMessageBox() {
    if (QMessageBox* box = shownTopLevel<QMessageBox>()) {
        for (QAbstractButton* b : box->buttons()) {
            if (box->buttonRole(b) == QMessageBox::AcceptRole) {
                b->click();
                return true;
            }
        }
    }
    return false;
}

bool closeOpenPopupMenu() {
    if (QMenu* menu = shownTopLevel<QMenu>()) {
        menu->close();
        return true;
    }
    return false;
}

bool fontsCanWrite(const std::string& language) {
    init();
    const std::string lang = language.substr(0, language.find('_'));
    QFontDatabase::WritingSystem system = QFontDatabase::Latin;
    if (language == "zh_TW" || language == "zh_HK") {
        system = QFontDatabase::TraditionalChinese;
    } else if (lang == "zh") {
        system = QFontDatabase::SimplifiedChinese;
    } else if (lang == "ja") {
        system = QFontDatabase::Japanese;
    } else if (lang == "ko") {
        system = QFontDatabase::Korean;
    } else if (lang == "ru" || lang == "uk" || lang == "be" || lang == "bg" || lang == "sr") {
        system = QFontDatabase::Cyrillic;
    } else if (lang == "el") {
        system = QFontDatabase::Greek;
    } else if (lang == "he") {
        system = QFontDatabase::Hebrew;
    } else if (lang == "ar" || lang == "fa") {
        system = QFontDatabase::Arabic;
    }
    return !QFontDatabase::families(system).isEmpty();
}

} // namespace korv::uitest
