// What a window shows: its palette and contrast, the open menu, what a
// screen reader learns, the widget style, its pixels.
#include "ui/testing/UiTesting.hpp"

#include "../impl/Internal.hpp"
#include "ui/IFrameWindow.hpp"
#include "ui/IListBox.hpp"

#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>

#include <algorithm>
#include <map>

namespace korv::uitest {

using namespace korv::ui;

void useDarkPalette(bool dark) {
    // The style and the palette belong to the application object, so it has to exist first.
    init();
    if (!dark) {
        QApplication::setPalette(QApplication::style()->standardPalette());
        return;
    }
    // Roles not set below keep their default. Each setColor without a colour group covers the
    // active, inactive and disabled groups alike, so disabled text looks the same as enabled text
    // under this palette.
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

// Takes a picture of the top-level window, counts the colours in the measured area, and compares
// each with the most frequent one. A contrast of 0 means that nothing could be measured, while an
// area of a single colour gives 1.
RenderedLooks renderedLooks(IWindow& window) {
    const RenderedLooks none{IColor(0, 0, 0), IColor(0, 0, 0), 0};
    QWidget* w = window.impl()->widget;
    if (w == nullptr) {
        return none;
    }
    QWidget* target = w;
    if (auto* frame = dynamic_cast<IFrameWindow*>(&window)) {
        // May be nullptr for a frame without a menu bar, which then ends in the empty result
        // below.
        target = frameData(frame).menuBar;
    }
    if (target == nullptr) {
        return none;
    }
    // The whole top-level window is grabbed and not just the target, so that what its parents
    // paint behind it is in the picture.
    QWidget* top = target->window();
    top->ensurePolished();
    processEvents();
    const QImage shot = top->grab().toImage();
    const qreal scale = shot.devicePixelRatio();
    // Inside the window's border and frame, where its text is.
    const int inset = target->width() > 16 && target->height() > 12 ? 4 : 0;
    // Widget coordinates are logical and the image has device pixels, hence the scale. At scale 2,
    // a target at (10, 20) of size 100 x 30 becomes (20, 40) with 200 x 60, and the inset of 4
    // becomes 8, leaving (28, 48) with 184 x 44.
    const QRect area = QRect(target->mapTo(top, QPoint(0, 0)) * scale, target->size() * scale)
                           .adjusted(inset * scale, inset * scale, -inset * scale, -inset * scale);
    std::map<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            // Forcing the alpha to opaque makes pixels of the same red, green and blue count as
            // one colour.
            ++counts[shot.pixel(x, y) | 0xFF000000u];
        }
    }
    // A target without any extent leaves no pixels to count, and max_element would then give an
    // end iterator that must not be read.
    if (counts.empty()) {
        return none;
    }
    // On a tie the smaller colour value wins, because the map is ordered by it and max_element
    // keeps the first maximum.
    const QRgb background =
        std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
            return a.second < b.second;
        })->first;
    // Starts with the background as its own text at contrast 1, the lowest ratio there is, so only
    // a different colour can replace it.
    RenderedLooks looks{fromQColor(QColor::fromRgb(background)),
                        fromQColor(QColor::fromRgb(background)), 1};
    for (const auto& [colour, n] : counts) {
        const double c =
            korv::ui::contrastRatio(QColor::fromRgb(colour), QColor::fromRgb(background));
        // The smoothed edges of letters blend text and background, so the strongest contrast picks
        // the text's full colour and not a blend.
        if (c > looks.contrast) {
            looks.contrast = c;
            looks.text = fromQColor(QColor::fromRgb(colour));
        }
    }
    return looks;
}

double textContrast(IWindow& window) {
    return renderedLooks(window).contrast;
}

// The events run first, so that a menu just opened or closed is seen in its new state.
std::string openMenu(IFrameWindow& frame) {
    processEvents();
    QMenuBar* bar = frameData(&frame).menuBar;
    QAction* active = bar != nullptr ? bar->activeAction() : nullptr;
    // An item of the bar can be active, that is highlighted, while its menu is closed, so the menu
    // itself must be visible too.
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
        // A role without a name here still gives a distinct, readable text, its number included.
        return "role " + std::to_string(static_cast<int>(role));
    }
}
// Accepts nullptr and answers with the role "none", which spares accessibleInfo a check for a
// window without a widget.
AccessibleInfo infoOf(QAccessibleInterface* iface) {
    if (iface == nullptr) {
        return {"none", "", ""};
    }
    return {roleName(iface->role()), iface->text(QAccessible::Name).toStdString(),
            iface->text(QAccessible::Description).toStdString()};
}
// Adds each item before the items of its own menu, which gives the depth-first order. Popup menus
// are walked through but not listed themselves.
void collectMenuItems(QAccessibleInterface* iface, std::vector<AccessibleInfo>& out, int depth) {
    // The limit bounds the recursion. With the bar at depth 0, its items are at 1, their menus at
    // 2, the items of those at 3 and a submenu at 4: the submenu's items are still listed, but
    // nothing below them.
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
    // A list without an interface gives an empty result, and children with another role than list
    // item are left out.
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

std::vector<std::string> widgetStyles() {
    std::vector<std::string> out;
    for (const QString& k : QStyleFactory::keys()) {
        out.push_back(k.toStdString());
    }
    return out;
}

void useWidgetStyle(const std::string& name) {
    // Read once, on the first call and before any switch made here, so an empty name can go back
    // to it later.
    static const QString first = QApplication::style()->name();
    // Qt leaves the current style in place when it knows none of this name.
    QApplication::setStyle(QString::fromStdString(name.empty() ? first.toStdString() : name));
    processEvents();
}

// The pixels come row by row from the top, so (x, y) is at y * width + x, counted in device
// pixels. A window without a widget gives an empty result.
std::vector<unsigned> drawnPixels(IWindow& window) {
    std::vector<unsigned> out;
    QWidget* w = window.impl()->widget;
    if (w == nullptr) {
        return out;
    }
    processEvents();
    // This format has no transparency, so two pictures compare by their visible colours alone.
    const QImage img = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            out.push_back(img.pixel(x, y));
        }
    }
    return out;
}

} // namespace korv::uitest
