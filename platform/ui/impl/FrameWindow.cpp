// Frame windows, their menu bar and title, and the keyboard: accelerators,
// mnemonics and F1.
#include "Internal.hpp"
#include "res/TextCodec.hpp"
#include "ui/IEvent.hpp"
#include "ui/IHelpHook.hpp"
#include "ui/IMenuBar.hpp"
#include "ui/ITitle.hpp"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QIcon>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>

namespace korv::ui {
namespace {

FrameData& frameData(const IFrameWindow* f) {
    return *f->impl()->frame;
}

class FrameWidget : public Bridge<QWidget> {
public:
    explicit FrameWidget(IWindow* w) : Bridge<QWidget>(w) {}

protected:
    void closeEvent(QCloseEvent* e) override {
        // Close goes the way of the system menu's Close; whether the window
        // closes is the frame's standard handling's decision.
        e->ignore();
        if (win != nullptr)
            deliver(win, kMsgSysCommand, kScClose, 0);
    }
    void resizeEvent(QResizeEvent* e) override {
        Bridge<QWidget>::resizeEvent(e);
        if (win != nullptr)
            layoutFrame(static_cast<IFrameWindow*>(win));
    }
    void showEvent(QShowEvent* e) override {
        Bridge<QWidget>::showEvent(e);
        if (win != nullptr)
            layoutFrame(static_cast<IFrameWindow*>(win));
    }
};

int menuHeight(const FrameData& fd) {
    return fd.menuBar != nullptr ? fd.menuBar->sizeHint().height() : 0;
}

QIcon makeIcon(const korv::res::Icon& icon) {
    if (icon.width == 0 || icon.height == 0 || icon.width > 1024 || icon.height > 1024 ||
        icon.pixels == nullptr)
        return {};
    QImage img(static_cast<int>(icon.width), static_cast<int>(icon.height), QImage::Format_ARGB32);
    const unsigned rowBytes = (icon.width + 7) / 8;
    for (unsigned y = 0; y < icon.height; ++y) {
        for (unsigned x = 0; x < icon.width; ++x) {
            const unsigned bit = 7 - x % 8;
            const unsigned at = y * rowBytes + x / 8;
            const bool andBit = icon.andMask != nullptr && ((icon.andMask[at] >> bit) & 1) != 0;
            const unsigned char* rgb = icon.palette[icon.pixels[y * icon.width + x] & 0x0F];
            // Where the AND mask is set the desktop shows through (the XOR
            // mask would invert it; an image cannot, so it stays clear).
            img.setPixel(static_cast<int>(x), static_cast<int>(y),
                         andBit ? qRgba(0, 0, 0, 0) : qRgb(rgb[0], rgb[1], rgb[2]));
        }
    }
    return QIcon(QPixmap::fromImage(img));
}

void focusFirstTabStop(QWidget* top) {
    for (QWidget* w = top->nextInFocusChain(); w != nullptr && w != top;
         w = w->nextInFocusChain()) {
        if ((w->focusPolicy() & Qt::TabFocus) != 0 && w->isVisibleTo(top) && w->isEnabled() &&
            w->window() == top) {
            w->setFocus(Qt::TabFocusReason);
            return;
        }
    }
    top->setFocus(Qt::OtherFocusReason);
}

} // namespace

void layoutFrame(IFrameWindow* frame) {
    FrameData& fd = frameData(frame);
    QWidget* fw = frame->impl()->widget;
    if (fw == nullptr)
        return;
    const int mh = menuHeight(fd);
    if (fd.menuBar != nullptr)
        fd.menuBar->setGeometry(0, 0, fw->width(), mh);
    IWindow* client = IWindow::windowWithHandle(fd.client);
    if (client != nullptr && client->impl()->widget != nullptr &&
        client->impl()->widget->parentWidget() == fw) {
        const IRectangle want(0, 0, fw->width(), std::max(0, fw->height() - mh));
        if (client->rect() != want)
            setRect(client, want);
    }
}

IFrameWindow* frameOf(QWidget* widget) {
    if (widget == nullptr)
        return nullptr;
    IWindow* w = windowOf(widget->window());
    IFrameWindow* f = dynamic_cast<IFrameWindow*>(w);
    return f;
}

bool requestHelp(IFrameWindow* frame, int request) {
    unsigned long focusedId = 0;
    // The focus of the frame's own window, also while that window is not the
    // active one (then QApplication::focusWidget() names none).
    QWidget* fw = QApplication::focusWidget();
    QWidget* top = frame != nullptr && frame->impl()->widget != nullptr
                       ? frame->impl()->widget->window()
                       : nullptr;
    if (top != nullptr && (fw == nullptr || fw->window() != top))
        fw = top->focusWidget();
    if (IWindow* focused = enclosingWindow(fw))
        focusedId = focused->id();
    IFrameWindow* f = frame;
    for (int hops = 0; f != nullptr && hops < 32; ++hops) {
        if (IHelpHook* hook = frameData(f).helpHook)
            return hook->helpRequested(*f, static_cast<IHelpHook::Request>(request), focusedId);
        IWindow* o = f->owner();
        IFrameWindow* next = dynamic_cast<IFrameWindow*>(o);
        if (next == nullptr && o != nullptr && o->impl()->widget != nullptr)
            next = frameOf(o->impl()->widget);
        f = next == f ? nullptr : next;
    }
    return false;
}

// The keyboard, before any widget or Qt shortcut sees it: F1, then the
// frame's accelerator table, then Alt+letter mnemonics of the menu bar and of
// the buttons (in creation order, so one key never names two targets).
class KeyFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() != QEvent::KeyPress && e->type() != QEvent::ShortcutOverride)
            return false;
        auto* w = qobject_cast<QWidget*>(o);
        IFrameWindow* f = frameOf(w);
        if (f == nullptr)
            return false;
        auto* k = static_cast<QKeyEvent*>(e);
        const Qt::KeyboardModifiers mods = k->modifiers();
        const bool alt = (mods & Qt::AltModifier) != 0;
        const bool ctrl = (mods & Qt::ControlModifier) != 0;
        const bool shift = (mods & Qt::ShiftModifier) != 0;
        if (k->key() == Qt::Key_F1 && !alt && !ctrl && !shift) {
            if (e->type() == QEvent::ShortcutOverride) {
                e->accept();
                return true;
            }
            boundary([f] { requestHelp(f, static_cast<int>(IHelpHook::Request::contextual)); });
            return true;
        }
        char32_t ch = 0;
        if (k->key() >= Qt::Key_A && k->key() <= Qt::Key_Z)
            ch = static_cast<char32_t>((shift ? 'A' : 'a') + (k->key() - Qt::Key_A));
        else if (k->key() >= Qt::Key_0 && k->key() <= Qt::Key_9 && !shift)
            ch = static_cast<char32_t>('0' + (k->key() - Qt::Key_0));
        else if (!k->text().isEmpty())
            ch = k->text().at(0).unicode();
        if (ch == 0)
            return false;
        const korv::res::AccelEntry* hit = nullptr;
        if (const korv::res::AccelTable* t = frameData(f).accel;
            t != nullptr && t->entries != nullptr) {
            for (unsigned i = 0; i < t->count; ++i) {
                const korv::res::AccelEntry& a = t->entries[i];
                if ((a.flags & korv::res::AF_CHAR) == 0)
                    continue; // FIXME: virtual-key and scan-code entries are not translated.
                if (a.key == ch && alt == ((a.flags & korv::res::AF_ALT) != 0) &&
                    ctrl == ((a.flags & korv::res::AF_CONTROL) != 0)) {
                    hit = &a;
                    break;
                }
            }
        }
        const char32_t upper = ch >= 'a' && ch <= 'z' ? ch - 'a' + 'A' : ch;
        QAction* menuHit = nullptr;
        IWindow* buttonHit = nullptr;
        if (hit == nullptr && alt && !ctrl) {
            if (QMenuBar* bar = frameData(f).menuBar) {
                for (QAction* a : bar->actions()) {
                    const QString src = a->property("korvText").toString();
                    if (a->isEnabled() && a->isVisible() &&
                        mnemonicOf(src.toStdString()) == upper) {
                        menuHit = a;
                        break;
                    }
                }
            }
            if (menuHit == nullptr) {
                buttonHit = firstDescendant(f, [f, upper](IWindow* b) {
                    const QWidget* bw = b->impl()->widget;
                    return b->impl()->button && bw != nullptr && bw->isEnabled() &&
                           bw->isVisibleTo(f->impl()->widget) &&
                           mnemonicOf(b->impl()->button->text) == upper;
                });
            }
        }
        if (hit == nullptr && menuHit == nullptr && buttonHit == nullptr)
            return false;
        if (e->type() == QEvent::ShortcutOverride) {
            e->accept();
            return true;
        }
        if (hit != nullptr) {
            const unsigned long msg =
                (hit->flags & korv::res::AF_SYSCOMMAND) != 0 ? kMsgSysCommand : kMsgCommand;
            deliver(f, msg, hit->command, kCmdSrcAccelerator);
        } else if (menuHit != nullptr) {
            frameData(f).menuBar->setActiveAction(menuHit);
        } else if (auto* ab = widgetAs<QAbstractButton>(buttonHit)) {
            ab->click();
        }
        return true;
    }
};

void installKeyFilter(QApplication* app) {
    app->installEventFilter(new KeyFilter(app));
}

} // namespace korv::ui

using namespace korv::ui;

// ---------------------------------------------------------------- IFrameWindow

IFrameWindow::IFrameWindow(const IResourceId& resourceId, IWindow* parent, IWindow* owner,
                           const IRectangle& initial, Style style, const char* title) {
    ensureApp();
    impl()->frame = std::make_unique<FrameData>();
    FrameData& fd = *impl()->frame;
    fd.style = style;
    auto* w = new FrameWidget(this);
    Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint;
    if ((style & titleBar) != 0)
        flags |= Qt::WindowTitleHint;
    if ((style & systemMenu) != 0)
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if ((style & minimizeButton) != 0)
        flags |= Qt::WindowMinimizeButtonHint;
    if ((style & maximizeButton) != 0)
        flags |= Qt::WindowMaximizeButtonHint;
    w->setWindowFlags(flags);
    const unsigned long rid = resourceId.id();
    const IResourceLibrary& lib = resourceId.resourceLibrary();
    if ((style & accelerator) != 0 && lib.contains(IResourceLibrary::acceleratorTable, rid))
        fd.accel = &lib.loadAccelTable(rid);
    if ((style & minimizedIcon) != 0 && lib.contains(IResourceLibrary::icon, rid)) {
        const QIcon icon = makeIcon(lib.loadIcon(rid));
        fd.hasIcon = !icon.isNull();
        w->setWindowIcon(icon);
    }
    if (title != nullptr)
        w->setWindowTitle(toQ(title));
    else if ((style & titleBar) != 0 && lib.contains(IResourceLibrary::string, rid))
        w->setWindowTitle(toQ(lib.loadString(rid)));
    createWindow(this, w, rid, parent, owner, initial, style);
    if ((style & menuBar) != 0 && lib.contains(IResourceLibrary::menu, rid))
        fd.ownedMenu = std::make_unique<IMenuBar>(resourceId, this);
}

IFrameWindow::~IFrameWindow() {
    FrameData& fd = *impl()->frame;
    fd.ownedMenu.reset();
    if (fd.modalLoop != nullptr)
        fd.modalLoop->exit();
}

IFrameWindow& IFrameWindow::setClient(IWindow* c) {
    FrameData& fd = *impl()->frame;
    fd.client = c != nullptr ? c->handle() : IWindowHandle();
    QWidget* fw = impl()->widget;
    if (c != nullptr && c->impl()->widget != nullptr && fw != nullptr) {
        QWidget* cw = c->impl()->widget;
        if (cw->parentWidget() != fw) {
            const IRectangle r = c->rect();
            cw->setParent(fw);
            setRect(c, r);
        }
        cw->show();
        if (fw->isVisible())
            layoutFrame(this);
    }
    return *this;
}

IWindow* IFrameWindow::client() const {
    return windowWithHandle(impl()->frame->client);
}

IRectangle IFrameWindow::frameRectFor(const IRectangle& c) const {
    return IRectangle(c.left(), c.bottom(), c.right(), c.top() + menuHeight(*impl()->frame));
}

IRectangle IFrameWindow::clientRectFor(const IRectangle& f) const {
    return IRectangle(f.left(), f.bottom(), f.right(),
                      std::max(f.bottom(), f.top() - menuHeight(*impl()->frame)));
}

namespace {
std::vector<std::function<void(IFrameWindow&)>>& modalCallbacks() {
    static std::vector<std::function<void(IFrameWindow&)>> q;
    return q;
}
} // namespace

void korv::ui::queueModalCallback(std::function<void(IFrameWindow&)> fn) {
    modalCallbacks().push_back(std::move(fn));
}

unsigned long IFrameWindow::showModally() {
    FrameData& fd = *impl()->frame;
    QWidget* w = impl()->widget;
    if (w == nullptr)
        throw IInvalidRequest("The frame window has no window to show modally.");
    if (fd.modalLoop != nullptr)
        throw IInvalidRequest("The frame window is already shown modally.");
    const bool wasVisible = w->isVisible();
    if (wasVisible)
        w->hide();
    w->setWindowModality(Qt::ApplicationModal);
    fd.dismissed = false;
    Loop loop(Loop::modal);
    fd.modalLoop = &loop;
    show(true);
    if (!modalCallbacks().empty()) {
        auto fn = std::move(modalCallbacks().front());
        modalCallbacks().erase(modalCallbacks().begin());
        const IWindowHandle h = handle();
        // The application is the context, so the callback may delete the frame.
        postCall(nullptr, [h, fn] {
            if (auto* f = dynamic_cast<IFrameWindow*>(IWindow::windowWithHandle(h)))
                fn(*f);
        });
    }
    if (fd.dismissed)
        loop.quit = true;
    struct Restore {
        IFrameWindow* self;
        IWindowHandle h;
        ~Restore() {
            if (IWindow::windowWithHandle(h) != self)
                return;
            FrameData& d = *self->impl()->frame;
            d.modalLoop = nullptr;
            if (QWidget* qw = self->impl()->widget) {
                qw->hide();
                qw->setWindowModality(Qt::NonModal);
            }
        }
    } restore{this, handle()};
    runLoop(loop);
    // A frame deleted during its own modal loop has no result left to give.
    return windowWithHandle(restore.h) == this ? impl()->frame->result : 0;
}

IFrameWindow& IFrameWindow::dismiss(unsigned long r) {
    FrameData& fd = *impl()->frame;
    fd.result = r;
    fd.dismissed = true;
    if (fd.modalLoop != nullptr)
        fd.modalLoop->exit();
    if (impl()->widget != nullptr)
        impl()->widget->hide();
    return *this;
}

unsigned long IFrameWindow::result() const {
    return impl()->frame->result;
}

IFrameWindow& IFrameWindow::setResult(unsigned long r) {
    impl()->frame->result = r;
    return *this;
}

bool IFrameWindow::isModal() const {
    return impl()->frame->modalLoop != nullptr;
}

IFrameWindow& IFrameWindow::close() {
    sendEvent(kMsgSysCommand, kScClose, 0);
    return *this;
}

IFrameWindow& IFrameWindow::setColor(ColorArea area, const IColor& c) {
    QWidget* w = impl()->widget;
    if (w == nullptr)
        return *this;
    QPalette p = w->palette();
    const QColor q = toQColor(c);
    if (area == background) {
        impl()->frame->background = c;
        p.setColor(QPalette::Window, q);
        w->setAutoFillBackground(true);
    } else {
        p.setColor(QPalette::WindowText, q);
    }
    w->setPalette(p);
    return *this;
}

IColor IFrameWindow::color(ColorArea area) const {
    QWidget* w = impl()->widget;
    if (area == background && impl()->frame->background)
        return *impl()->frame->background;
    if (w == nullptr)
        return IColor(0, 0, 0);
    return fromQColor(
        w->palette().color(area == background ? QPalette::Window : QPalette::WindowText));
}

IFrameWindow& IFrameWindow::setTitleText(const char* text) {
    if (impl()->widget != nullptr)
        impl()->widget->setWindowTitle(toQ(text != nullptr ? text : ""));
    return *this;
}

std::string IFrameWindow::titleText() const {
    return impl()->widget != nullptr ? fromQ(impl()->widget->windowTitle()) : std::string();
}

const korv::res::AccelTable* IFrameWindow::acceleratorTable() const {
    return impl()->frame->accel;
}

IFrameWindow& IFrameWindow::setAcceleratorTable(const korv::res::AccelTable* table) {
    impl()->frame->accel = table;
    return *this;
}

IMenuBar* IFrameWindow::actionBar() const {
    return impl()->frame->menuObject;
}
bool IFrameWindow::hasIcon() const {
    return impl()->frame->hasIcon;
}
void IFrameWindow::setHelpHook(IHelpHook* hook) {
    impl()->frame->helpHook = hook;
}
IHelpHook* IFrameWindow::helpHook() const {
    return impl()->frame->helpHook;
}

IFrameWindow& IFrameWindow::setFocus() {
    impl()->frame->wantFocus = true;
    if (QWidget* w = impl()->widget; w != nullptr && w->isVisible()) {
        w->activateWindow();
        focusFirstTabStop(w);
    }
    return *this;
}

IFrameWindow& IFrameWindow::show(Boolean b) {
    IWindow::show(b);
    if (QWidget* w = impl()->widget; b && w != nullptr) {
        layoutFrame(this);
        if (impl()->frame->wantFocus) {
            w->activateWindow();
            focusFirstTabStop(w);
        }
    }
    return *this;
}

void IFrameWindow::defaultProcedure(IEvent& event) {
    FrameData& fd = *impl()->frame;
    switch (event.eventId()) {
    case kMsgCommand:
        if (IWindow* c = client(); c != nullptr && c != this)
            event.setResult(c->sendEvent(event.eventId(), event.parameter1(), event.parameter2()));
        break;
    case kMsgSysCommand:
        switch (event.parameter1().number1()) {
        case kScClose:
            event.setResult(sendEvent(kMsgClose));
            break;
        case kScHelpKeys:
            event.setResult(requestHelp(this, static_cast<int>(IHelpHook::Request::keys)));
            break;
        case kScHelpIndex:
            event.setResult(requestHelp(this, static_cast<int>(IHelpHook::Request::index)));
            break;
        default:
            break;
        }
        break;
    case kMsgClose:
        if (fd.modalLoop != nullptr) {
            dismiss(2);
        } else {
            hide();
            quitInnermostRunLoop();
        }
        break;
    default:
        IWindow::defaultProcedure(event);
        break;
    }
}

// ---------------------------------------------------------------- IMenuBar

struct IMenuBar::Impl {
    IFrameWindow* frame = nullptr;
    IWindowHandle frameHandle;
    QPointer<QMenuBar> bar;
    std::map<unsigned long, QPointer<QAction>> actions;
    std::map<unsigned long, std::string> texts;
};

IMenuBar::IMenuBar(const IResourceId& menuResource, IFrameWindow* frame, Style)
    : impl_(std::make_unique<Impl>()) {
    if (frame == nullptr || frame->impl()->widget == nullptr)
        throw IInvalidParameter("A menu bar needs a frame window.");
    const korv::res::Menu& menu = menuResource.resourceLibrary().loadMenu(menuResource.id());
    impl_->frame = frame;
    impl_->frameHandle = frame->handle();
    FrameData& fd = frameData(frame);
    if (fd.menuBar != nullptr)
        delete fd.menuBar;
    auto* bar = new QMenuBar(frame->impl()->widget);
    bar->setNativeMenuBar(false);
    impl_->bar = bar;
    fd.menuBar = bar;
    fd.menuObject = this;

    std::vector<QMenu*> open; // open[level] is the submenu that level + 1 items go into
    const IWindowHandle fh = frame->handle();
    for (unsigned i = 0; i < menu.count && menu.items != nullptr; ++i) {
        const korv::res::MenuItem& item = menu.items[i];
        QMenu* parentMenu = nullptr;
        if (item.level > 0 && item.level - 1 < open.size())
            parentMenu = open[item.level - 1];
        const auto addSeparator = [&] {
            return parentMenu != nullptr ? parentMenu->addSeparator() : bar->addSeparator();
        };
        if ((item.style & korv::res::MIS_SEPARATOR) != 0 || item.text == nullptr) {
            addSeparator();
            continue;
        }
        const std::string text = korv::text::cp850ToUtf8(item.text);
        QAction* action = nullptr;
        if ((item.style & korv::res::MIS_SUBMENU) != 0) {
            auto* sub = new QMenu(mnemonicToQt(text), bar);
            action = parentMenu != nullptr ? parentMenu->addMenu(sub) : bar->addMenu(sub);
            if (open.size() <= item.level)
                open.resize(item.level + 1);
            open[item.level] = sub;
        } else {
            action = parentMenu != nullptr ? parentMenu->addAction(mnemonicToQt(text))
                                           : bar->addAction(mnemonicToQt(text));
            const bool sys = (item.style & korv::res::MIS_SYSCOMMAND) != 0;
            const unsigned long id = item.id;
            QObject::connect(action, &QAction::triggered, bar, [fh, id, sys] {
                // Posted, as a chosen menu item is: the menu closes first.
                postCall(nullptr, [fh, id, sys] {
                    if (IWindow* w = IWindow::windowWithHandle(fh))
                        w->sendEvent(sys ? kMsgSysCommand : kMsgCommand, id, kCmdSrcMenu);
                });
            });
        }
        action->setProperty("korvText", QString::fromStdString(text));
        if ((item.attribute & korv::res::MIA_DISABLED) != 0)
            action->setEnabled(false);
        if ((item.attribute & korv::res::MIA_CHECKED) != 0) {
            action->setCheckable(true);
            action->setChecked(true);
        }
        impl_->actions[item.id] = action;
        impl_->texts[item.id] = text;
    }
    bar->show();
    layoutFrame(frame);
}

IMenuBar::~IMenuBar() {
    IWindow* w = IWindow::windowWithHandle(impl_->frameHandle);
    if (w == impl_->frame && w != nullptr) {
        FrameData& fd = frameData(impl_->frame);
        if (fd.menuObject == this) {
            fd.menuObject = nullptr;
            fd.menuBar = nullptr;
        }
    }
    delete impl_->bar.data();
    if (w == impl_->frame && w != nullptr && !w->impl()->destroying)
        layoutFrame(impl_->frame);
}

IFrameWindow* IMenuBar::frame() const {
    return IWindow::windowWithHandle(impl_->frameHandle) == impl_->frame ? impl_->frame : nullptr;
}

bool IMenuBar::hasItem(unsigned long id) const {
    const auto it = impl_->actions.find(id);
    return it != impl_->actions.end() && it->second;
}

std::string IMenuBar::itemText(unsigned long id) const {
    const auto it = impl_->texts.find(id);
    return it != impl_->texts.end() ? it->second : std::string();
}

bool IMenuBar::isItemEnabled(unsigned long id) const {
    const auto it = impl_->actions.find(id);
    return it != impl_->actions.end() && it->second && it->second->isEnabled();
}

IMenuBar& IMenuBar::enableItem(unsigned long id, Boolean enable) {
    if (const auto it = impl_->actions.find(id); it != impl_->actions.end() && it->second)
        it->second->setEnabled(enable);
    return *this;
}

bool IMenuBar::selectItem(unsigned long id) {
    const auto it = impl_->actions.find(id);
    if (it == impl_->actions.end() || !it->second || !it->second->isEnabled() ||
        it->second->menu() != nullptr)
        return false;
    it->second->trigger();
    return true;
}

// ---------------------------------------------------------------- ITitle

namespace {
std::string resourceText(const IResourceId& id) {
    if (id.id() == 0)
        return {};
    return id.resourceLibrary().loadString(id.id());
}
} // namespace

ITitle::ITitle(IFrameWindow* frame, const IResourceId& objectText, const IResourceId& viewText,
               unsigned long viewNumber)
    : frame_(frame), object_(resourceText(objectText)), view_(resourceText(viewText)),
      number_(viewNumber) {
    apply();
}

ITitle::ITitle(IFrameWindow* frame, const char* objectText, const char* viewText,
               unsigned long viewNumber)
    : frame_(frame), object_(objectText != nullptr ? objectText : ""),
      view_(viewText != nullptr ? viewText : ""), number_(viewNumber) {
    apply();
}

ITitle::~ITitle() = default;

ITitle& ITitle::setObjectText(const char* text) {
    object_ = text != nullptr ? text : "";
    apply();
    return *this;
}

ITitle& ITitle::setViewText(const char* text) {
    view_ = text != nullptr ? text : "";
    apply();
    return *this;
}

ITitle& ITitle::setViewNumber(unsigned long number) {
    number_ = number;
    apply();
    return *this;
}

std::string ITitle::text() const {
    std::string t = object_;
    if (!view_.empty())
        t += (t.empty() ? "" : " - ") + view_;
    if (number_ != 0)
        t += ":" + std::to_string(number_);
    return t;
}

void ITitle::apply() {
    if (frame_ != nullptr)
        frame_->setTitleText(text().c_str());
}
