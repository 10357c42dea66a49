#include "ui/testing/UiTesting.hpp"

#include "../impl/Internal.hpp"
#include "ui/IEvent.hpp"
#include "ui/IFont.hpp"
#include "ui/IFrameWindow.hpp"
#include "ui/IListBox.hpp"
#include "ui/IMenuBar.hpp"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>
#include <QImage>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPalette>
#include <QScrollBar>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>
#include <QWheelEvent>

#include <algorithm>
#include <cerrno>
#include <map>
#include <poll.h>

namespace korv::uitest {

using namespace korv::ui;

void init() {
    ensureApp();
}

void processEvents() {
    ensureApp();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    rethrowPending();
}

void rethrowPending() {
    korv::ui::rethrowPending();
}

void setDesktopSize(const ISize& size) {
    setDesktopSizeOverride(size);
}

void setWorkArea(const IRectangle& area) {
    setWorkAreaOverride(area);
}

void setSystemFontMetrics(unsigned long avg, unsigned long maxHeight) {
    IFont::setTestMetrics("System Proportional", avg, maxHeight);
}

struct MessageBoxHook : BoxAnswerer {
    MessageBoxAnswers* owner = nullptr;
    unsigned long answer(const BoxRequest& r) override {
        owner->shown_.push_back(
            {r.title, r.text, r.style, r.helpId, r.owner, r.retryButton, r.waitFd >= 0});
        auto& queue = owner->queue_;
        if (r.waitFd >= 0 && (queue.empty() || queue.front() == IMessageBox::ready)) {
            if (!queue.empty()) {
                queue.erase(queue.begin());
            }
            pollfd p{r.waitFd, POLLIN, 0};
            while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
            }
            return IMessageBox::ready;
        }
        if (!queue.empty()) {
            const IMessageBox::Response answer = queue.front();
            queue.erase(queue.begin());
            return answer;
        }
        switch (r.style & 0x000F) {
        case IMessageBox::okCancelButton:
        case IMessageBox::enterCancelButton:
        case IMessageBox::cancelButton:
            return IMessageBox::cancel;
        case IMessageBox::enterButton:
            return IMessageBox::enter;
        default:
            return IMessageBox::ok;
        }
    }
};

namespace {
MessageBoxHook& hook() {
    static MessageBoxHook h;
    return h;
}
} // namespace

MessageBoxAnswers::MessageBoxAnswers() {
    hook().owner = this;
    setBoxAnswerer(&hook());
}

MessageBoxAnswers::~MessageBoxAnswers() {
    if (hook().owner == this) {
        setBoxAnswerer(nullptr);
        hook().owner = nullptr;
    }
}

MessageBoxAnswers& MessageBoxAnswers::answer(IMessageBox::Response response) {
    queue_.push_back(response);
    return *this;
}

bool pressMessageBoxButton(IMessageBox::Response response) {
    const char* label = response == IMessageBox::ok       ? "OK"
                        : response == IMessageBox::cancel ? "Cancel"
                        : response == IMessageBox::enter  ? "Enter"
                                                          : "";
    for (QWidget* top : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(top);
        if (box == nullptr || !box->isVisible()) {
            continue;
        }
        for (QAbstractButton* b : box->buttons()) {
            if (response == IMessageBox::retry ? box->buttonRole(b) == QMessageBox::ActionRole
                                               : b->text() == QLatin1String(label)) {
                b->click();
                return true;
            }
        }
    }
    return false;
}

IRectangle shownMessageBoxRect() {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(top);
        if (box == nullptr || !box->isVisible()) {
            continue;
        }
        const QRect g = box->geometry();
        const long h = static_cast<long>(desktopSize().height());
        return IRectangle(g.left(), h - 1 - g.bottom(), g.right() + 1, h - g.top());
    }
    return IRectangle();
}

void onNextModal(std::function<void(IFrameWindow&)> fn) {
    queueModalCallback(std::move(fn));
}

void post(std::function<void()> fn) {
    postCall(nullptr, std::move(fn));
}

std::vector<TimerRecord> timers() {
    std::vector<TimerRecord> out;
    for (const TimerInfo& t : runningTimers()) {
        out.push_back({t.window, t.id, t.ms});
    }
    return out;
}

bool fireTimer(IWindow& window, unsigned long id) {
    const auto& ts = window.impl()->timers;
    const auto it = ts.find(id);
    if (it == ts.end() || !it->second || !it->second->isActive()) {
        return false;
    }
    deliver(&window, kMsgTimer, id, 0);
    rethrowPending();
    return true;
}

namespace {
QWidget* keyTarget(IWindow& window) {
    QWidget* w = window.impl()->widget;
    if (w == nullptr) {
        return nullptr;
    }
    QWidget* top = w->window();
    QWidget* focus = QApplication::focusWidget();
    if (focus != nullptr && focus->window() == top) {
        return focus;
    }
    if (QWidget* f = top->focusWidget()) {
        return f;
    }
    return w;
}
} // namespace

namespace {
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
        k = static_cast<Qt::Key>(Qt::Key_A + static_cast<int>(key - 'a'));
        text = QChar(static_cast<char16_t>(key));
    } else if (key >= 'A' && key <= 'Z') {
        k = static_cast<Qt::Key>(Qt::Key_A + static_cast<int>(key - 'A'));
        mods |= Qt::ShiftModifier;
        text = QChar(static_cast<char16_t>(key));
    } else if (key >= '0' && key <= '9') {
        k = static_cast<Qt::Key>(Qt::Key_0 + static_cast<int>(key - '0'));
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
        static constexpr Qt::Key named[] = {Qt::Key_Up,   Qt::Key_Down,   Qt::Key_Home,
                                            Qt::Key_End,  Qt::Key_PageUp, Qt::Key_PageDown,
                                            Qt::Key_Left, Qt::Key_Right};
        k = named[key - keyUp];
    } else if (key == keyPadEnter) {
        k = Qt::Key_Enter;
        mods |= Qt::KeypadModifier;
        text = "\r";
    }
    if (k == Qt::Key_unknown) {
        return;
    }
    QTest::sendKeyEvent(QTest::Press, target, k, text, mods);
    QTest::sendKeyEvent(QTest::Release, target, k, text, mods);
    rethrowPending();
}

void moveMouse(IWindow& window, const IPoint& point) {
    QWidget* w = window.impl()->widget;
    if (w == nullptr) {
        return;
    }
    const QPoint local = toQtPoint(w, point);
    QWidget* target = w->childAt(local);
    if (target == nullptr) {
        target = w;
    }
    const QPoint at = target->mapFrom(w, local);
    QMouseEvent e(QEvent::MouseMove, QPointF(at), QPointF(target->mapToGlobal(at)), Qt::NoButton,
                  Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(target, &e);
    rethrowPending();
}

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
    l->scrollTo(item);
    middle = l->visualRect(item).center();
    return l;
}

void clickRow(IListBox& list, unsigned long index, bool twice, unsigned modifiers = none) {
    QPoint p;
    QListView* l = rowInSight(list, index, p);
    if (l == nullptr) {
        return;
    }
    QTest::mouseClick(l->viewport(), Qt::LeftButton, qtModifiers(modifiers), p);
    if (twice) {
        QTest::mouseDClick(l->viewport(), Qt::LeftButton, Qt::NoModifier, p);
    }
    rethrowPending();
}
} // namespace

void clickItem(IListBox& list, unsigned long index, unsigned modifiers) {
    clickRow(list, index, false, modifiers);
}

void clickBelowItems(IListBox& list) {
    QListView* l = announcedListView(list);
    if (l == nullptr) {
        return;
    }
    int bottom = 0;
    if (list.count() > 0) {
        const QModelIndex last = l->model()->index(static_cast<int>(list.count() - 1), 0);
        l->scrollTo(last);
        bottom = l->visualRect(last).bottom() + 1;
    }
    const QPoint p(l->viewport()->width() / 2, (bottom + l->viewport()->height()) / 2);
    QTest::mouseClick(l->viewport(), Qt::LeftButton, Qt::NoModifier, p);
    rethrowPending();
}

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
    return {bar->isVisibleTo(l), bar->value(), bar->maximum(), bar->pageStep()};
}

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
    QContextMenuEvent e(QContextMenuEvent::Mouse, p, l->viewport()->mapToGlobal(p));
    QApplication::sendEvent(l->viewport(), &e);
    rethrowPending();
}

bool choosePopupMenuItem(unsigned long id) {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        auto* menu = qobject_cast<QMenu*>(top);
        if (menu == nullptr || !menu->isVisible()) {
            continue;
        }
        for (QAction* a : menu->actions()) {
            if (a->property("korvId").toULongLong() == id && a->isEnabled()) {
                a->trigger();
                menu->hide();
                processEvents();
                return true;
            }
        }
    }
    return false;
}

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
        deliver(&frame, kMsgSysCommand, kScClose, 0);
    }
    rethrowPending();
}

bool chooseMenuItem(IFrameWindow& frame, unsigned long id) {
    IMenuBar* bar = frame.actionBar();
    if (bar == nullptr || !bar->selectItem(id)) {
        return false;
    }
    processEvents();
    return true;
}

std::optional<bool> menuItemCheckMark(IFrameWindow& frame, unsigned long id) {
    QMenuBar* bar = frameData(&frame).menuBar;
    if (bar == nullptr) {
        return std::nullopt;
    }
    for (QAction* a : bar->findChildren<QAction*>()) {
        if (a->property("korvId").toULongLong() == id && a->isCheckable()) {
            return a->isChecked();
        }
    }
    return std::nullopt;
}

void useDarkPalette(bool dark) {
    init();
    if (!dark) {
        QApplication::setPalette(QApplication::style()->standardPalette());
        return;
    }
    QPalette p;
    const QColor window(53, 53, 53), base(35, 35, 35), text(240, 240, 240);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, window);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::Highlight, QColor(42, 130, 218));
    p.setColor(QPalette::HighlightedText, Qt::black);
    p.setColor(QPalette::ToolTipBase, base);
    p.setColor(QPalette::ToolTipText, text);
    QApplication::setPalette(p);
}

double textContrast(IWindow& window) {
    QWidget* w = window.impl()->widget;
    if (w == nullptr) {
        return 0;
    }
    QWidget* target = w;
    if (auto* frame = dynamic_cast<IFrameWindow*>(&window)) {
        target = frameData(frame).menuBar;
    }
    if (target == nullptr) {
        return 0;
    }
    QWidget* top = target->window();
    top->ensurePolished();
    processEvents();
    const QImage shot = top->grab().toImage();
    const qreal scale = shot.devicePixelRatio();
    // Inside the window's border and frame, where its text is.
    const int inset = target->width() > 16 && target->height() > 12 ? 4 : 0;
    const QRect area = QRect(target->mapTo(top, QPoint(0, 0)) * scale, target->size() * scale)
                           .adjusted(inset * scale, inset * scale, -inset * scale, -inset * scale);
    std::map<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            ++counts[shot.pixel(x, y) | 0xFF000000u];
        }
    }
    if (counts.empty()) {
        return 0;
    }
    const QRgb background =
        std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
            return a.second < b.second;
        })->first;
    double best = 1;
    for (const auto& [colour, n] : counts) {
        best = std::max(
            best, korv::ui::contrastRatio(QColor::fromRgb(colour), QColor::fromRgb(background)));
    }
    return best;
}

std::string openMenu(IFrameWindow& frame) {
    processEvents();
    QMenuBar* bar = frameData(&frame).menuBar;
    QAction* active = bar != nullptr ? bar->activeAction() : nullptr;
    if (active == nullptr || active->menu() == nullptr || !active->menu()->isVisible()) {
        return "";
    }
    return active->property("korvText").toString().toStdString();
}

namespace {
std::string roleName(QAccessible::Role role) {
    switch (role) {
    case QAccessible::Window:
        return "frame";
    case QAccessible::Pane:
        return "panel";
    case QAccessible::Client:
        return "filler";
    case QAccessible::List:
        return "list";
    case QAccessible::ListItem:
        return "list item";
    case QAccessible::Button:
        return "push button";
    case QAccessible::StaticText:
        return "label";
    case QAccessible::MenuBar:
        return "menu bar";
    case QAccessible::MenuItem:
        return "menu item";
    case QAccessible::Separator:
        return "separator";
    case QAccessible::PopupMenu:
        return "popup menu";
    default:
        return "role " + std::to_string(static_cast<int>(role));
    }
}
AccessibleInfo infoOf(QAccessibleInterface* iface) {
    if (iface == nullptr) {
        return {"none", "", ""};
    }
    return {roleName(iface->role()), iface->text(QAccessible::Name).toStdString(),
            iface->text(QAccessible::Description).toStdString()};
}
void collectMenuItems(QAccessibleInterface* iface, std::vector<AccessibleInfo>& out, int depth) {
    if (iface == nullptr || depth > 4) {
        return;
    }
    for (int i = 0; i < iface->childCount(); ++i) {
        QAccessibleInterface* child = iface->child(i);
        if (child == nullptr) {
            continue;
        }
        if (child->role() == QAccessible::MenuItem || child->role() == QAccessible::Separator) {
            out.push_back(infoOf(child));
        }
        collectMenuItems(child, out, depth + 1);
    }
}
} // namespace

AccessibleInfo accessibleInfo(IWindow& window) {
    processEvents();
    return infoOf(QAccessible::queryAccessibleInterface(window.impl()->widget.data()));
}

std::vector<AccessibleInfo> accessibleListItems(IListBox& list) {
    std::vector<AccessibleInfo> out;
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(announcedListView(list));
    for (int i = 0; iface != nullptr && i < iface->childCount(); ++i) {
        QAccessibleInterface* child = iface->child(i);
        if (child != nullptr && child->role() == QAccessible::ListItem) {
            out.push_back(infoOf(child));
        }
    }
    return out;
}

std::vector<AccessibleInfo> accessibleMenuItems(IFrameWindow& frame) {
    std::vector<AccessibleInfo> out;
    QMenuBar* bar = frameData(&frame).menuBar;
    if (bar != nullptr) {
        collectMenuItems(QAccessible::queryAccessibleInterface(bar), out, 0);
    }
    return out;
}

IWindow* findChild(IWindow& parent, unsigned long id) {
    return parent.windowWithId(id);
}

std::vector<std::string> widgetStyles() {
    std::vector<std::string> out;
    for (const QString& k : QStyleFactory::keys()) {
        out.push_back(k.toStdString());
    }
    return out;
}

void useWidgetStyle(const std::string& name) {
    static const QString first = QApplication::style()->name();
    QApplication::setStyle(QString::fromStdString(name.empty() ? first.toStdString() : name));
    processEvents();
}

std::vector<unsigned> drawnPixels(IWindow& window) {
    std::vector<unsigned> out;
    QWidget* w = window.impl()->widget;
    if (w == nullptr) {
        return out;
    }
    processEvents();
    const QImage img = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            out.push_back(img.pixel(x, y));
        }
    }
    return out;
}

std::vector<std::string> listItems(const IListBox& list) {
    std::vector<std::string> out;
    for (unsigned long i = 0; i < list.count(); ++i) {
        out.push_back(list.itemText(i));
    }
    return out;
}

IWindow* focusWindow() {
    return enclosingWindow(QApplication::focusWidget());
}

unsigned long currentPointer() {
    return korv::ui::currentPointer();
}

} // namespace korv::uitest
