// The menu bar of a frame window, built from a menu resource.
#include "Internal.hpp"
#include "res/TextCodec.hpp"
#include "ui/IEvent.hpp"
#include "ui/IMenuBar.hpp"

#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>

using namespace korv::ui;

namespace {

// The program's state of an item's check mark, kept on the action.
constexpr const char* kCheckedProperty = "korvChecked";

// The mark is kept twice: the property holds what the program asked for, while the action's own
// checked state is what the toolkit flips on a click. The action is made checkable first, because
// a checked state takes effect only on a checkable action. An action that was never marked stays
// uncheckable.
void setMark(QAction* action, bool check) {
    action->setCheckable(true);
    action->setProperty(kCheckedProperty, check);
    action->setChecked(check);
}

} // namespace

// The QPointers turn null when Qt deletes the bar or an action, as happens when the frame's widget
// takes its children with it. A lookup by id therefore tests the pointer as well as the map entry.
struct IMenuBar::Impl {
    // Not owned, and it may outlive its window: after construction it is compared with what
    // frameHandle resolves to before it is used.
    IFrameWindow* frame = nullptr;
    IWindowHandle frameHandle;
    QPointer<QMenuBar> bar;
    std::map<unsigned long, QPointer<QAction>> actions;
    std::map<unsigned long, std::string> texts;
};

// Turns the resource's flat list of items, each with a level, into nested menus, and takes the
// place of a bar the frame already has. The frame must already have its widget, as the new bar
// becomes a child of it.
IMenuBar::IMenuBar(const IResourceId& menuResource, IFrameWindow* frame, Style)
    : impl_(std::make_unique<Impl>()) {
    if (frame == nullptr || frame->impl()->widget == nullptr) {
        throw IInvalidParameter("A menu bar needs a frame window.");
    }
    // Loaded before the old bar is deleted: loadMenu throws for an unknown id, and the frame then
    // keeps the bar it had.
    const korv::res::Menu& menu = menuResource.resourceLibrary().loadMenu(menuResource.id());
    impl_->frame = frame;
    impl_->frameHandle = frame->handle();
    FrameData& fd = frameData(frame);
    if (fd.menuBar != nullptr) {
        // An older IMenuBar may still exist. Its QPointers go null here, and since menuObject is
        // set to the new object below, its destructor leaves the new bar alone.
        delete fd.menuBar;
    }
    auto* bar = new QMenuBar(frame->impl()->widget);
    // Keeps the bar inside the frame's widget, where a native one could be shown by the desktop
    // outside the window.
    bar->setNativeMenuBar(false);
    impl_->bar = bar;
    fd.menuBar = bar;
    fd.menuObject = this;

    std::vector<QMenu*> open; // open[level] is the submenu that level + 1 items go into
    const IWindowHandle fh = frame->handle();
    for (unsigned i = 0; i < menu.count && menu.items != nullptr; ++i) {
        const korv::res::MenuItem& item = menu.items[i];
        QMenu* parentMenu = nullptr;
        // A level 0 item goes on the bar, a level 1 item into open[0], a level 2 item into
        // open[1]. An item whose level has no submenu recorded goes on the bar as well.
        if (item.level > 0 && item.level - 1 < open.size()) {
            parentMenu = open[item.level - 1];
        }
        const auto addSeparator = [&] {
            return parentMenu != nullptr ? parentMenu->addSeparator() : bar->addSeparator();
        };
        // An item without text counts as a separator. Separators get no entry in the maps, so
        // hasItem answers false for their ids.
        if ((item.style & korv::res::MIS_SEPARATOR) != 0 || item.text == nullptr) {
            addSeparator();
            continue;
        }
        const std::string text = translatedResourceText(korv::text::cp850ToUtf8(item.text));
        QAction* action = nullptr;
        if ((item.style & korv::res::MIS_SUBMENU) != 0) {
            auto* sub = new QMenu(mnemonicToQt(text), bar);
            action = parentMenu != nullptr ? parentMenu->addMenu(sub) : bar->addMenu(sub);
            // Levels that were skipped are filled with null, which the choice of parentMenu above
            // treats as the bar. A later submenu of the same level replaces the entry, so the
            // items after it go into the new one.
            if (open.size() <= item.level) {
                open.resize(item.level + 1);
            }
            open[item.level] = sub;
        } else {
            // "E~xit\tAlt+X": the item is named "Exit" and shows Alt+X as its
            // shortcut. The shortcut only labels it: it is bound to the menu
            // alone, and the frame's accelerator table takes the key first.
            const std::size_t tab = text.find('\t');
            // For "E~xit\tAlt+X" the tab is at 5: the hint is read from "Alt+X" and the label is
            // cut to "E~xit". If no key sequence results, the whole text is shown.
            const QKeySequence hint =
                tab == std::string::npos
                    ? QKeySequence()
                    : QKeySequence::fromString(QString::fromStdString(text.substr(tab + 1)),
                                               QKeySequence::PortableText);
            const QString shown = mnemonicToQt(hint.isEmpty() ? text : text.substr(0, tab));
            action = parentMenu != nullptr ? parentMenu->addAction(shown) : bar->addAction(shown);
            if (!hint.isEmpty()) {
                action->setShortcut(hint);
                action->setShortcutContext(Qt::WidgetShortcut);
            }
            const bool sys = (item.style & korv::res::MIS_SYSCOMMAND) != 0;
            // Copied for the handler, which outlives this loop. It also holds the frame's handle
            // instead of its pointer, so a choice made after the window has gone finds no window
            // and posts nothing.
            const unsigned long id = item.id;
            QObject::connect(action, &QAction::triggered, bar, [fh, id, sys, action] {
                // The toolkit turns a checkable item's mark over as it is
                // chosen; the mark is the program's, so it goes back until
                // the program's command sets it.
                if (action->isCheckable()) {
                    action->setChecked(action->property(kCheckedProperty).toBool());
                }
                // Posted, as a chosen menu item is: the menu closes first.
                if (IWindow* w = IWindow::windowWithHandle(fh)) {
                    w->postEvent(sys ? kMsgSysCommand : kMsgCommand, id, kCmdSrcMenu);
                }
            });
        }
        action->setProperty("korvText", QString::fromStdString(text));
        action->setProperty("korvId", QVariant::fromValue(static_cast<qulonglong>(item.id)));
        if ((item.attribute & korv::res::MIA_DISABLED) != 0) {
            action->setEnabled(false);
        }
        if ((item.attribute & korv::res::MIA_CHECKED) != 0) {
            setMark(action, true);
        }
        // With a repeated id the last item wins here; the earlier one still shows and still posts
        // its command.
        impl_->actions[item.id] = action;
        impl_->texts[item.id] = text;
    }
    bar->show();
    // Done last, when the bar has the items its height depends on.
    layoutFrame(frame);
}

// The handle is resolved first, since the frame may be gone already. The frame's entries are
// cleared before the bar is deleted, so they don't point at a dead widget, and the layout runs
// afterwards to work without the bar. A frame that is itself being destroyed is not laid out
// again.
IMenuBar::~IMenuBar() {
    IWindow* w = IWindow::windowWithHandle(impl_->frameHandle);
    if (w == impl_->frame && w != nullptr) {
        FrameData& fd = frameData(impl_->frame);
        // False when a newer menu bar has taken over the frame; its entries must then stay.
        if (fd.menuObject == this) {
            fd.menuObject = nullptr;
            fd.menuBar = nullptr;
        }
    }
    // Null when the bar has already gone with the frame's widget or been replaced, and deleting
    // null does nothing.
    delete impl_->bar.data();
    if (w == impl_->frame && w != nullptr && !w->impl()->destroying) {
        layoutFrame(impl_->frame);
    }
}

IFrameWindow* IMenuBar::frame() const {
    return IWindow::windowWithHandle(impl_->frameHandle) == impl_->frame ? impl_->frame : nullptr;
}

bool IMenuBar::hasItem(unsigned long id) const {
    const auto it = impl_->actions.find(id);
    return it != impl_->actions.end() && it->second;
}

// Answers from the stored copy, so it works even after the action is gone. The text is the
// translated one with its "~" and key hint; an unknown id gives an empty string.
std::string IMenuBar::itemText(unsigned long id) const {
    const auto it = impl_->texts.find(id);
    return it != impl_->texts.end() ? it->second : std::string();
}

bool IMenuBar::isItemEnabled(unsigned long id) const {
    const auto it = impl_->actions.find(id);
    return it != impl_->actions.end() && it->second && it->second->isEnabled();
}

IMenuBar& IMenuBar::enableItem(unsigned long id, Boolean enable) {
    if (const auto it = impl_->actions.find(id); it != impl_->actions.end() && it->second) {
        it->second->setEnabled(enable);
    }
    return *this;
}

// Unknown ids and items that open a submenu are left alone. Passing false clears the mark but
// leaves the item checkable.
IMenuBar& IMenuBar::checkItem(unsigned long id, Boolean check) {
    if (const auto it = impl_->actions.find(id);
        it != impl_->actions.end() && it->second && it->second->menu() == nullptr) {
        setMark(it->second, check);
    }
    return *this;
}

// Reads the program's value, not the action's state, which the toolkit has briefly turned over
// while a choice is handled. An item never marked has no such property and counts as unchecked.
bool IMenuBar::isItemChecked(unsigned long id) const {
    const auto it = impl_->actions.find(id);
    return it != impl_->actions.end() && it->second &&
           it->second->property(kCheckedProperty).toBool();
}

// Runs the same handler as a click, so the command is posted: true means it was triggered, not
// that the program has dealt with it.
bool IMenuBar::selectItem(unsigned long id) {
    const auto it = impl_->actions.find(id);
    if (it == impl_->actions.end() || !it->second || !it->second->isEnabled() ||
        it->second->menu() != nullptr) {
        return false;
    }
    it->second->trigger();
    return true;
}
