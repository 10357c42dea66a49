// What screen readers learn of the window class library's own windows. Qt
// gives a plain widget the role "client" (AT-SPI "filler"); a frame window
// is a frame, named by its title, and a canvas a panel.
#include "Internal.hpp"
#include "ui/ICanvas.hpp"
#include "ui/IFrameWindow.hpp"

#include <QAccessible>
#include <QAccessibleWidget>

namespace korv::ui {
namespace {

QAccessibleInterface* ownWindows(const QString& className, QObject* object) {
    if (className != QLatin1String("QWidget") || object == nullptr || !object->isWidgetType()) {
        return nullptr;
    }
    auto* widget = static_cast<QWidget*>(object);
    IWindow* window = enclosingWindow(widget);
    if (window == nullptr || window->impl()->widget != widget) {
        return nullptr;
    }
    if (dynamic_cast<IFrameWindow*>(window) != nullptr) {
        return new QAccessibleWidget(widget, QAccessible::Window);
    }
    if (dynamic_cast<ICanvas*>(window) != nullptr) {
        return new QAccessibleWidget(widget, QAccessible::Pane);
    }
    return nullptr;
}

} // namespace

void installAccessibility() {
    QAccessible::installFactory(ownWindows);
}

} // namespace korv::ui
