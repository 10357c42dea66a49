// What a person does: keys typed into the focused widget, the mouse, the
// lines of a list, menus, closing a frame.
#include "ui/testing/UiTesting.hpp"

#include "../impl/Internal.hpp"
#include "ui/IEvent.hpp"
#include "ui/IFrameWindow.hpp"
#include "ui/IListBox.hpp"
#include "ui/IMenuBar.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

namespace korv::uitest {

using namespace korv::ui;

namespace {
// Finds the widget that sendKey types into, in three steps: the application's focus widget if it
// is in this window's top-level window, then the focus widget that top-level window remembers,
// then the window's own widget. The result is nullptr only when the window has no widget.
QWidget* keyTarget(IWindow& window) {
    QWidget* w = window.impl()->widget;
    if (w == nullptr) {
        return nullptr;
    }
    QWidget* top = w->window();
    QWidget* focus = QApplication::focusWidget();
    // The application has one focus widget, which may belong to another top-level window. Without
    // this comparison a key meant for one window could land in another.
    if (focus != nullptr && focus->window() == top) {
        return focus;
    }
    // A top-level window that is not active still remembers which child gets the focus once it is
    // activated, so keys can be sent to it too.
    if (QWidget* f = top->focusWidget()) {
        return f;
    }
    return w;
}
} // namespace

namespace {
// Each bit is translated on its own, so shift | alt (1 + 4 = 5) gives both Qt modifiers. Bits
// outside the three are ignored.
Qt::KeyboardModifiers qtModifiers(unsigned modifiers) {
    Qt::KeyboardModifiers mods;
    if ((modifiers & shift) != 0) {
        mods |= Qt::ShiftModifier;
    }
    if ((modifiers & control) != 0) {
        mods |= Qt::ControlModifier;
    }
    if ((modifiers & alt) != 0) {
        mods |= Qt::AltModifier;
    }
    return mods;
}

} // namespace

// Turns the key into a Qt key code, the text it types and its modifiers, then sends a press and a
// release straight to the target. The branches for characters set a text as well, because an input
// field inserts the event's text and not its key code.
void sendKey(IWindow& window, unsigned key, unsigned modifiers) {
    QWidget* target = keyTarget(window);
    if (target == nullptr) {
        return;
    }
    Qt::KeyboardModifiers mods = qtModifiers(modifiers);
    Qt::Key k = Qt::Key_unknown;
    QString text;
    if (key == keyF1) {
        k = Qt::Key_F1;
    } else if (key == keyF3) {
        k = Qt::Key_F3;
    } else if (key == keyF10) {
        k = Qt::Key_F10;
    } else if (key == keyMenu) {
        k = Qt::Key_Menu;
    } else if (key >= 'a' && key <= 'z') {
        // Qt has one code for a letter key, whatever its case: 'c' - 'a' is 2, and Key_A + 2 is
        // Key_C. Only the text and the shift modifier tell 'c' from 'C'.
        k = static_cast<Qt::Key>(Qt::Key_A + static_cast<int>(key - 'a'));
        text = QChar(static_cast<char16_t>(key));
    } else if (key >= 'A' && key <= 'Z') {
        k = static_cast<Qt::Key>(Qt::Key_A + static_cast<int>(key - 'A'));
        // A capital brings shift with it, so the caller need not pass it, and passing it as well
        // changes nothing.
        mods |= Qt::ShiftModifier;
        text = QChar(static_cast<char16_t>(key));
    } else if (key >= '0' && key <= '9') {
        k = static_cast<Qt::Key>(Qt::Key_0 + static_cast<int>(key - '0'));
        text = QChar(static_cast<char16_t>(key));
    } else if (key >= 0x80 && key <= 0xFFFF && QChar(static_cast<char16_t>(key)).isLetter()) {
        // A letter of another script, as a keyboard of that layout sends it:
        // the key named by its upper case, the text as typed.
        k = static_cast<Qt::Key>(QChar(static_cast<char16_t>(key)).toUpper().unicode());
        text = QChar(static_cast<char16_t>(key));
    } else if (key == '\t') {
        k = Qt::Key_Tab;
    } else if (key == '\r') {
        k = Qt::Key_Return;
        text = "\r";
    } else if (key == ' ') {
        k = Qt::Key_Space;
        text = " ";
    } else if (key == 0x1B) {
        k = Qt::Key_Escape;
    } else if (key >= keyUp && key <= keyRight) {
        // The order must match the constants keyUp to keyRight, which have to stay consecutive,
        // since the difference is the index: keyHome - keyUp is 0x10004 - 0x10002 = 2, which picks
        // Key_Home. A key added inside that range needs an entry here.
        static constexpr Qt::Key named[] = {Qt::Key_Up,   Qt::Key_Down,   Qt::Key_Home,
                                            Qt::Key_End,  Qt::Key_PageUp, Qt::Key_PageDown,
                                            Qt::Key_Left, Qt::Key_Right};
        k = named[key - keyUp];
    } else if (key == keyPadEnter) {
        k = Qt::Key_Enter;
        // Qt tells the keypad's Enter from the main Return by both its key code and this modifier.
        mods |= Qt::KeypadModifier;
        text = "\r";
    }
    // A key that no branch knows sends nothing at all, and the caller is not told.
    if (k == Qt::Key_unknown) {
        return;
    }
    QTest::sendKeyEvent(QTest::Press, target, k, text, mods);
    QTest::sendKeyEvent(QTest::Release, target, k, text, mods);
    rethrowPending();
}

// Sends the move to the innermost child under the point, since that is the widget that would get
// it from a real mouse. The event is sent directly, so the real pointer does not move.
void moveMouse(IWindow& window, const IPoint& point) {
    QWidget* w = window.impl()->widget;
    if (w == nullptr) {
        return;
    }
    const QPoint local = toQtPoint(w, point);
    // childAt gives nullptr where no child covers the point; the window's own widget then takes
    // the move.
    QWidget* target = w->childAt(local);
    if (target == nullptr) {
        target = w;
    }
    // The event's position must be relative to its receiver. With a child at (10, 20), the local
    // point (15, 26) becomes (5, 6).
    const QPoint at = target->mapFrom(w, local);
    QMouseEvent e(QEvent::MouseMove, QPointF(at), QPointF(target->mapToGlobal(at)), Qt::NoButton,
                  Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(target, &e);
    rethrowPending();
}

// A window that is no button is left alone, and QAbstractButton::click does nothing on a disabled
// button, as with a user's click.
void click(IWindow& button) {
    if (auto* b = widgetAs<QAbstractButton>(&button)) {
        b->click();
    }
    rethrowPending();
}

namespace {
// The list's view with line `index` scrolled into sight, and the middle of
// that line in the viewport; nullptr when the list has no such line.
QListView* rowInSight(IListBox& list, unsigned long index, QPoint& middle) {
    QListView* l = announcedListView(list);
    if (l == nullptr || index >= list.count()) {
        return nullptr;
    }
    const QModelIndex item = l->model()->index(static_cast<int>(index), 0);
    // Scrolling has to come before visualRect, whose answer is in viewport coordinates and changes
    // with the scroll position.
    l->scrollTo(item);
    middle = l->visualRect(item).center();
    return l;
}

// Carries both clickItem and doubleClickItem. An index past the end clicks nothing.
void clickRow(IListBox& list, unsigned long index, bool twice, unsigned modifiers = none) {
    QPoint p;
    QListView* l = rowInSight(list, index, p);
    if (l == nullptr) {
        return;
    }
    QTest::mouseClick(l->viewport(), Qt::LeftButton, qtModifiers(modifiers), p);
    // The double click follows an ordinary click at the same point, so the handlers see the single
    // click first.
    if (twice) {
        QTest::mouseDClick(l->viewport(), Qt::LeftButton, Qt::NoModifier, p);
    }
    rethrowPending();
}
} // namespace

void clickItem(IListBox& list, unsigned long index, unsigned modifiers) {
    clickRow(list, index, false, modifiers);
}

// Aims halfway between the end of the last line and the lower edge of the viewport.
void clickBelowItems(IListBox& list) {
    QListView* l = announcedListView(list);
    if (l == nullptr) {
        return;
    }
    int bottom = 0;
    if (list.count() > 0) {
        const QModelIndex last = l->model()->index(static_cast<int>(list.count() - 1), 0);
        // The end of the list must be in view before its lower edge is measured.
        l->scrollTo(last);
        bottom = l->visualRect(last).bottom() + 1;
    }
    // With the last line ending at y 59 and a viewport 200 high, bottom is 60 and the click lands
    // at (60 + 200) / 2 = 130. In an empty list bottom stays 0, so the click lands in the middle.
    const QPoint p(l->viewport()->width() / 2, (bottom + l->viewport()->height()) / 2);
    QTest::mouseClick(l->viewport(), Qt::LeftButton, Qt::NoModifier, p);
    rethrowPending();
}

// Sends one wheel event to the middle of the viewport, however many notches are asked for: dx 1
// and dy -2 give an angle delta of (-120, -240). The pixel delta stays empty, so scrolling follows
// the angle alone.
void turnWheel(IListBox& list, int dx, int dy) {
    QListView* l = announcedListView(list);
    if (l == nullptr) {
        return;
    }
    QWidget* vp = l->viewport();
    const QPointF at(vp->width() / 2.0, vp->height() / 2.0);
    // A wheel notch is 120 eighths of a degree; a right turn scrolls right
    // as a negative x delta does on X11.
    QWheelEvent e(at, vp->mapToGlobal(at), QPoint(), QPoint(-120 * dx, 120 * dy), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(vp, &e);
    rethrowPending();
}

ScrollBarState horizontalScrollBar(const IListBox& list) {
    QListView* l = announcedListView(list);
    if (l == nullptr) {
        return {false, 0, 0, 0};
    }
    QApplication::processEvents(); // the view lays out its lines
    const QScrollBar* bar = l->horizontalScrollBar();
    // isVisibleTo asks whether the bar would show if the list did, so the answer also holds for a
    // list that is not on the screen itself.
    return {bar->isVisibleTo(l), bar->value(), bar->maximum(), bar->pageStep()};
}

// Measures the text held by the view's model in the view's font. A line that does not exist has
// width 0.
int lineWidth(const IListBox& list, unsigned long index) {
    QListView* l = announcedListView(list);
    if (l == nullptr || index >= list.count()) {
        return 0;
    }
    return l->fontMetrics().horizontalAdvance(
        l->model()->index(static_cast<int>(index), 0).data().toString());
}

std::vector<unsigned long> visibleLines(const IListBox& list) {
    std::vector<unsigned long> out;
    QListView* l = announcedListView(list);
    if (l == nullptr) {
        return out;
    }
    QApplication::processEvents();
    for (int y = 0; y < l->viewport()->height(); ++y) {
        const QModelIndex i = l->indexAt(QPoint(1, y));
        // Comparing with the last entry is enough to avoid duplicates, because the pixels of one
        // line follow each other.
        if (i.isValid() && (out.empty() || out.back() != static_cast<unsigned long>(i.row()))) {
            out.push_back(static_cast<unsigned long>(i.row()));
        }
    }
    return out;
}
void doubleClickItem(IListBox& list, unsigned long index) {
    clickRow(list, index, true);
}

void rightClickItem(IListBox& list, unsigned long index) {
    QPoint p;
    QListView* l = rowInSight(list, index, p);
    if (l == nullptr) {
        return;
    }
    // Only the context menu request is sent, without a press of the right button before it, so
    // nothing that hangs on a mouse press happens.
    QContextMenuEvent e(QContextMenuEvent::Mouse, p, l->viewport()->mapToGlobal(p));
    QApplication::sendEvent(l->viewport(), &e);
    rethrowPending();
}

// Searches the visible menus only, and a disabled item counts as not found.
bool choosePopupMenuItem(unsigned long id) {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        auto* menu = qobject_cast<QMenu*>(top);
        if (menu == nullptr || !menu->isVisible()) {
            continue;
        }
        for (QAction* a : menu->actions()) {
            if (a->property("korvId").toULongLong() == id && a->isEnabled()) {
                a->trigger();
                // Triggering an action from code does not close its menu, as a user's choice
                // would, so it is hidden here. The events then run before the return, so the
                // effects of the choice can be checked at once.
                menu->hide();
                processEvents();
                return true;
            }
        }
    }
    return false;
}

// Unlike choosePopupMenuItem this looks at hidden menus too. The first action with the id decides.
std::optional<bool> popupMenuItemEnabled(unsigned long id) {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* menu = qobject_cast<QMenu*>(top)) {
            for (QAction* a : menu->actions()) {
                if (a->property("korvId").toULongLong() == id) {
                    return a->isEnabled();
                }
            }
        }
    }
    return std::nullopt;
}

void closeWindow(IFrameWindow& frame) {
    QWidget* w = frame.impl()->widget;
    if (w != nullptr && w->isVisible()) {
        w->close();
    } else {
        // With no visible widget to close, the close command is delivered to the frame directly,
        // so its handlers still get the request.
        deliver(&frame, kMsgSysCommand, kScClose, 0);
    }
    rethrowPending();
}

bool chooseMenuItem(IFrameWindow& frame, unsigned long id) {
    IMenuBar* bar = frame.actionBar();
    if (bar == nullptr || !bar->selectItem(id)) {
        return false;
    }
    // Runs what the selection has queued, so the caller sees its effects as soon as this returns.
    processEvents();
    return true;
}

std::optional<bool> menuItemCheckMark(IFrameWindow& frame, unsigned long id) {
    QMenuBar* bar = frameData(&frame).menuBar;
    if (bar == nullptr) {
        return std::nullopt;
    }
    // findChildren goes down through all levels, so actions owned by nested menus are found as
    // well. An action with the id that is not checkable is passed over.
    for (QAction* a : bar->findChildren<QAction*>()) {
        if (a->property("korvId").toULongLong() == id && a->isCheckable()) {
            return a->isChecked();
        }
    }
    return std::nullopt;
}

} // namespace korv::uitest
