// Pop-up menus.
#include "Internal.hpp"

#include "res/TextCodec.hpp"
#include "ui/IEvent.hpp"
#include "ui/IPopupMenu.hpp"
#include <QKeySequence>

#include <QMenu>

#include <map>

// The menu can be a child of the owner's widget and be deleted with it. The QPointers then turn
// null, and the methods find no menu or action instead of a dead one; the texts remain.
struct IPopupMenu::Impl {
    QPointer<QMenu> menu;
    std::map<unsigned long, QPointer<QAction>> actions;
    std::map<unsigned long, std::string> texts;
};

using namespace korv::ui;

// Builds the menu once, hidden, so that it can be shown repeatedly. An unknown resource id throws
// from loadMenu before the menu is made.
IPopupMenu::IPopupMenu(const IResourceId& menuResource, IWindow* owner)
    : impl_(std::make_unique<Impl>()) {
    ensureApp();
    const korv::res::Menu& menu = menuResource.resourceLibrary().loadMenu(menuResource.id());
    auto* m = new QMenu(owner != nullptr ? owner->impl()->widget.data() : nullptr);
    impl_->menu = m;
    // The handler keeps the handle, not the owner's pointer, so a choice made after the owner has
    // gone posts nothing.
    const IWindowHandle oh = owner != nullptr ? owner->handle() : IWindowHandle();
    for (unsigned i = 0; i < menu.count && menu.items != nullptr; ++i) {
        const korv::res::MenuItem& item = menu.items[i];
        if (item.level != 0) {
            continue; // a pop-up menu has one level
        }
        if ((item.style & korv::res::MIS_SEPARATOR) != 0 || item.text == nullptr) {
            m->addSeparator();
            continue;
        }
        const std::string text = translatedResourceText(korv::text::cp850ToUtf8(item.text));
        // The hint after "\t" in the desktop's words for the keys ("Ctrl+C"
        // as the toolkit's own translation names it), as the menu bar shows it.
        QString shown = mnemonicToQt(text);
        // "~Copy\tCtrl+C" is split at the tab, the key is parsed and then written back after a
        // tab, which Qt draws as a column of its own. The action gets no shortcut, so the key is a
        // label and does not trigger the item. A hint that gives no key sequence leaves the text
        // as it was.
        if (const std::size_t tab = text.find('\t'); tab != std::string::npos) {
            const QKeySequence hint = QKeySequence::fromString(
                QString::fromStdString(text.substr(tab + 1)), QKeySequence::PortableText);
            if (!hint.isEmpty()) {
                shown = mnemonicToQt(text.substr(0, tab)) + QLatin1Char('\t') +
                        hint.toString(QKeySequence::NativeText);
            }
        }
        QAction* action = m->addAction(shown);
        const unsigned long id = item.id;
        QObject::connect(action, &QAction::triggered, m, [oh, id] {
            // Posted, as a chosen menu item is: the menu closes first.
            if (IWindow* w = IWindow::windowWithHandle(oh)) {
                w->postEvent(kMsgCommand, id, kCmdSrcMenu);
            }
        });
        if ((item.attribute & korv::res::MIA_DISABLED) != 0) {
            action->setEnabled(false);
        }
        action->setProperty("korvId", QVariant::fromValue(static_cast<qulonglong>(id)));
        // With a repeated id the last item is the one found later.
        impl_->actions[id] = action;
        impl_->texts[id] = text;
    }
}

IPopupMenu::~IPopupMenu() {
    delete impl_->menu.data();
}

// Returns as soon as the menu is up. The command comes later and goes to the owner given at
// construction, not to the window passed here, which just supplies the position. Without a menu or
// a widget nothing happens.
IPopupMenu& IPopupMenu::show(IWindow* window, const IPoint& at) {
    QMenu* m = impl_->menu;
    QWidget* w = window != nullptr ? window->impl()->widget.data() : nullptr;
    if (m != nullptr && w != nullptr) {
        // popup wants a position on the screen, while toQtPoint gives one within the widget.
        m->popup(w->mapToGlobal(toQtPoint(w, at)));
    }
    return *this;
}

bool IPopupMenu::isShowing() const {
    return impl_->menu != nullptr && impl_->menu->isVisible();
}

bool IPopupMenu::hasItem(unsigned long id) const {
    const auto it = impl_->actions.find(id);
    return it != impl_->actions.end() && it->second;
}

// The state stays with the action, so it holds for later showings too.
IPopupMenu& IPopupMenu::enableItem(unsigned long id, bool enable) {
    if (const auto it = impl_->actions.find(id); it != impl_->actions.end() && it->second) {
        it->second->setEnabled(enable);
    }
    return *this;
}

bool IPopupMenu::isItemEnabled(unsigned long id) const {
    const auto it = impl_->actions.find(id);
    return it != impl_->actions.end() && it->second && it->second->isEnabled();
}

// The translated text with "~" and the hint as the resource writes it, not the form shown to the
// user.
std::string IPopupMenu::itemText(unsigned long id) const {
    const auto it = impl_->texts.find(id);
    return it != impl_->texts.end() ? it->second : std::string();
}

// Unlike a menu bar's items, these can be selected only while the menu is up.
bool IPopupMenu::selectItem(unsigned long id) {
    const auto it = impl_->actions.find(id);
    if (!isShowing() || it == impl_->actions.end() || !it->second || !it->second->isEnabled()) {
        return false;
    }
    it->second->trigger();
    // Triggering an action from code does not close its menu, as a click would.
    impl_->menu->hide();
    return true;
}
