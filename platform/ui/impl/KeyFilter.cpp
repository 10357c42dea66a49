// The keyboard, before any widget or Qt shortcut sees it: F1, F10, then the
// frame's accelerator table, then Alt+letter mnemonics of the menu bar and of
// the buttons (in creation order, so one key never names two targets).
#include "Internal.hpp"
#include "res/Text.hpp"
#include "ui/IEvent.hpp"
#include "ui/IHelpHook.hpp"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QMenuBar>

namespace korv::ui {
namespace {

struct Modifiers {
    bool alt = false;
    bool ctrl = false;
    bool shift = false;
};

Modifiers modifiersOf(const QKeyEvent& k) {
    const Qt::KeyboardModifiers mods = k.modifiers();
    return {(mods & Qt::AltModifier) != 0, (mods & Qt::ControlModifier) != 0,
            (mods & Qt::ShiftModifier) != 0};
}

// The character a key stands for in accelerator and mnemonic lookups: letters
// by their key (Alt and Ctrl leave no text), digits unshifted, anything else
// by its text; 0 for none.
char32_t keyCharacter(const QKeyEvent& k, const Modifiers& m) {
    if (k.key() >= Qt::Key_A && k.key() <= Qt::Key_Z) {
        return static_cast<char32_t>((m.shift ? 'A' : 'a') + (k.key() - Qt::Key_A));
    }
    if (k.key() >= Qt::Key_0 && k.key() <= Qt::Key_9 && !m.shift) {
        return static_cast<char32_t>('0' + (k.key() - Qt::Key_0));
    }
    if (!k.text().isEmpty()) {
        return k.text().at(0).unicode();
    }
    // With Alt held some keyboards give no text; a letter of another script
    // is still named by its key (its upper case character).
    if (k.key() >= 0x80 && k.key() <= 0xFFFF) {
        return static_cast<char32_t>(k.key());
    }
    return 0;
}

// The virtual key of a function key (VK_F1 to VK_F12); 0 for any other key.
unsigned virtualKey(const QKeyEvent& k) {
    if (k.key() >= Qt::Key_F1 && k.key() <= Qt::Key_F12) {
        return korv::res::VK_F1 + static_cast<unsigned>(k.key() - Qt::Key_F1);
    }
    return 0;
}

// The first entry of the table for the character, or the virtual key, with
// these Alt and Ctrl states (and Shift, for a virtual key).
const korv::res::AccelEntry* findAccelerator(const korv::res::AccelTable* t, char32_t ch,
                                             unsigned vk, const Modifiers& m) {
    if (t == nullptr || t->entries == nullptr) {
        return nullptr;
    }
    for (unsigned i = 0; i < t->count; ++i) {
        const korv::res::AccelEntry& a = t->entries[i];
        const bool sameMods = m.alt == ((a.flags & korv::res::AF_ALT) != 0) &&
                              m.ctrl == ((a.flags & korv::res::AF_CONTROL) != 0);
        if ((a.flags & korv::res::AF_VIRTUALKEY) != 0) {
            if (vk != 0 && a.key == vk && sameMods &&
                m.shift == ((a.flags & korv::res::AF_SHIFT) != 0)) {
                return &a;
            }
            continue;
        }
        if ((a.flags & korv::res::AF_CHAR) == 0) {
            continue; // FIXME: scan-code entries are not translated.
        }
        if (ch != 0 && a.key == ch && sameMods) {
            return &a;
        }
    }
    return nullptr;
}

// What an Alt+character mnemonic names: a menu bar item first, else a button.
struct Mnemonic {
    QAction* menuItem = nullptr;
    IWindow* button = nullptr;
    bool found() const { return menuItem != nullptr || button != nullptr; }
};

Mnemonic findMnemonic(IFrameWindow* f, char32_t ch) {
    const char32_t upper = mnemonicKey(ch);
    Mnemonic hit;
    if (QMenuBar* bar = frameData(f).menuBar) {
        for (QAction* a : bar->actions()) {
            const QString src = a->property("korvText").toString();
            if (a->isEnabled() && a->isVisible() && mnemonicOf(src.toStdString()) == upper) {
                hit.menuItem = a;
                return hit;
            }
        }
    }
    hit.button = firstDescendant(f, [f, upper](IWindow* b) {
        const QWidget* bw = b->impl()->widget;
        return b->impl()->button && bw != nullptr && bw->isEnabled() &&
               bw->isVisibleTo(f->impl()->widget) && mnemonicOf(b->impl()->button->text) == upper;
    });
    return hit;
}

// The first item of the frame's menu bar that can be opened, nullptr when
// the frame has no such menu.
QAction* firstMenu(IFrameWindow* f) {
    if (QMenuBar* bar = frameData(f).menuBar) {
        for (QAction* a : bar->actions()) {
            if (a->isEnabled() && a->isVisible() && !a->isSeparator()) {
                return a;
            }
        }
    }
    return nullptr;
}

class KeyFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() != QEvent::KeyPress && e->type() != QEvent::ShortcutOverride) {
            return false;
        }
        IFrameWindow* f = frameOf(qobject_cast<QWidget*>(o));
        if (f == nullptr) {
            return false;
        }
        const auto* k = static_cast<QKeyEvent*>(e);
        const Modifiers m = modifiersOf(*k);
        // A ShortcutOverride the filter claims keeps Qt's shortcuts from
        // taking the key; the KeyPress that follows does the work.
        const bool claimOnly = e->type() == QEvent::ShortcutOverride;
        if (k->key() == Qt::Key_F1 && !m.alt && !m.ctrl && !m.shift) {
            if (claimOnly) {
                e->accept();
                return true;
            }
            boundary([f] { requestHelp(f, static_cast<int>(IHelpHook::Request::contextual)); });
            return true;
        }
        // F10 opens the action bar's first menu, as in every desktop toolkit.
        if (k->key() == Qt::Key_F10 && !m.alt && !m.ctrl && !m.shift) {
            QAction* first = firstMenu(f);
            if (first == nullptr) {
                return false;
            }
            if (!claimOnly) {
                frameData(f).menuBar->setActiveAction(first);
            }
            e->accept();
            return true;
        }
        const char32_t ch = keyCharacter(*k, m);
        const unsigned vk = virtualKey(*k);
        if (ch == 0 && vk == 0) {
            return false;
        }
        const korv::res::AccelEntry* accel = findAccelerator(frameData(f).accel, ch, vk, m);
        const Mnemonic mnemonic =
            accel == nullptr && ch != 0 && m.alt && !m.ctrl ? findMnemonic(f, ch) : Mnemonic{};
        if (accel == nullptr && !mnemonic.found()) {
            return false;
        }
        if (claimOnly) {
            e->accept();
            return true;
        }
        if (accel != nullptr) {
            const unsigned long msg =
                (accel->flags & korv::res::AF_SYSCOMMAND) != 0 ? kMsgSysCommand : kMsgCommand;
            deliver(f, msg, accel->command, kCmdSrcAccelerator);
        } else if (mnemonic.menuItem != nullptr) {
            frameData(f).menuBar->setActiveAction(mnemonic.menuItem);
        } else if (auto* ab = widgetAs<QAbstractButton>(mnemonic.button)) {
            ab->click();
        }
        return true;
    }
};

} // namespace

void installKeyFilter(QApplication* app) {
    app->installEventFilter(new KeyFilter(app));
}

} // namespace korv::ui
