/*
 * Turns help requests into HTML pages and displays them in one text browser window that is created
 * on first use. A request is first resolved to a panel number through the help table or a message
 * to the frame, then built into a Page from the loaded documents, and finally passed to showPage,
 * which updates the history and draws. Current page, history and documents live in Impl, apart
 * from the widgets, so the state queries work with no window open. The frame and the Qt window can
 * both disappear independently of this object, so each is checked before it is used. Requests that
 * cannot be met still produce a page explaining why.
 */
#include "ui/help/IHelpWindow.hpp"

#include "res/Text.hpp"
#include "ui/IApplication.hpp"
#include "ui/IFrameWindow.hpp"
#include "ui/IMessageBox.hpp"
#include "ui/help/HelpLoad.hpp"
#include "ui/impl/Internal.hpp"

#include <QHBoxLayout>
#include <QKeySequence>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QTextBrowser>
#include <QTextDocument>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>

#include <filesystem>
#include <iostream>
#include <optional>
#include <sstream>
#include <vector>

namespace {

// One finished page. The HTML is stored ready to display, so going back needs no second lookup and
// shows what was shown before.
struct Page {
    unsigned long panel = 0; // 0 for the index and the window's own pages
    bool index = false;
    std::string heading;
    std::string html;
};

// Also turns double quotes into &quot;, so a file name in a message can neither add markup nor
// look like a link to followLink.
std::string escaped(const std::string& text) {
    return korv::ui::toQ(text).toHtmlEscaped().toStdString();
}

// A page of the window's own; its texts may hold file names, so they are escaped.
Page ownPage(const std::string& heading, const std::string& text) {
    return Page{0, false, heading,
                "<h2>" + escaped(heading) + "</h2>\n<p>" + escaped(text) + "</p>\n"};
}

} // namespace

struct IHelpWindow::Impl {
    IHelpWindow* self = nullptr;
    IResourceLibrary library;
    const korv::res::HelpTable* table = nullptr;

    IFrameWindow* frame = nullptr;
    // Kept beside the pointer so that frameAlive can test the frame without dereferencing it.
    IWindowHandle frameHandle;
    // A child of the frame's widget: its destruction says the frame has gone.
    QPointer<QObject> frameWatch;

    std::vector<korv::help::HelpDocument> documents;
    std::string lastError;
    // noHelpPage uses this only while lastError is empty.
    std::string noLibraryText;
    std::string title;
    bool autoDelete = false;

    // Empty until the first showPage; currentPanel then answers 0 and the heading and text are
    // empty.
    std::optional<Page> page;
    std::vector<Page> history;

    // Clears itself when Qt destroys the window along with its parent. browser and backButton
    // belong to that window and may be used only while this is set.
    QPointer<QWidget> window;
    QTextBrowser* browser = nullptr;
    QPushButton* backButton = nullptr;

    // Looks the handle up and compares the result with the stored pointer, so a frame that has
    // been destroyed, or whose handle now finds another window, counts as gone.
    bool frameAlive() const {
        return frame != nullptr && IWindow::windowWithHandle(frameHandle) == frame;
    }

    // Leaves the old frame before taking the new one, so at most one frame is watched. A null
    // frame just detaches.
    void attach(IFrameWindow* f) {
        detach();
        frame = f;
        if (frame == nullptr) {
            return;
        }
        frameHandle = frame->handle();
        frame->setHelpHook(self);
        if (QWidget* w = frame->impl() ? frame->impl()->widget.data() : nullptr) {
            frameWatch = new QObject(w);
            // The connection has no receiver object that would end it, so detach must cut it by
            // hand before this Impl goes away.
            QObject::connect(frameWatch.data(), &QObject::destroyed, [this] { frameGone(); });
        }
    }

    void detach() {
        if (frameWatch) {
            // Must come before the delete: destroying the watch object emits destroyed, which
            // would run frameGone and, with autoDelete set, delete this help window during a mere
            // change of frame.
            QObject::disconnect(frameWatch.data(), nullptr, nullptr, nullptr);
            delete frameWatch.data();
        }
        // The hook is cleared only if it is still this object; one that has been installed since
        // is left in place.
        if (frameAlive() && frame->helpHook() == self) {
            frame->setHelpHook(nullptr);
        }
        frame = nullptr;
        frameHandle = IWindowHandle();
    }

    // The frame's window is being destroyed; so is the help window, which
    // belongs to it.
    void frameGone() {
        // Cleared before the possible delete below, so that the detach in the destructor finds no
        // live frame and does not call into one that is being torn down.
        frame = nullptr;
        frameHandle = IWindowHandle();
        if (autoDelete) {
            // This destroys Impl as well, so nothing after it may touch a member.
            delete self;
        }
    }

    // Compares only the low 16 bits of the id: 0x10005 finds the item for window 5. With duplicate
    // entries the first one wins.
    const korv::res::HelpItem* itemFor(unsigned long windowId) const {
        if (table == nullptr) {
            return nullptr;
        }
        for (unsigned i = 0; i < table->count; ++i) {
            if (table->items[i].window == (windowId & 0xFFFF)) {
                return &table->items[i];
            }
        }
        return nullptr;
    }

    // Null only when there is no table or the table is empty.
    const korv::res::HelpItem* frameItem() const {
        const korv::res::HelpItem* item = frameAlive() ? itemFor(frame->id()) : nullptr;
        if (item == nullptr && table != nullptr && table->count > 0) {
            // A frame the table does not name gets the table's first window's help.
            item = &table->items[0];
        }
        return item;
    }

    // Panel for the focused control, or the frame's extended panel when the focus id is 0, the
    // subtable is absent or it does not list the control. For example, with an entry {window 101,
    // panel 2001} and extendedPanel 2000, focus on 101 gives 2001 and focus on 102 gives 2000.
    // Answers 0 when there is no item.
    unsigned long contextualPanel(unsigned long focusedId) const {
        const korv::res::HelpItem* item = frameItem();
        if (item == nullptr) {
            return 0;
        }
        if (focusedId != 0 && library.contains(IResourceLibrary::helpSubTable, item->subtable)) {
            const korv::res::HelpSubTable& sub = library.loadHelpSubTable(item->subtable);
            for (unsigned i = 0; i < sub.count; ++i) {
                if (sub.items[i].window == (focusedId & 0xFFFF)) {
                    return sub.items[i].panel;
                }
            }
        }
        return item->extendedPanel;
    }

    // Searches in the order the files were read, so the earliest file wins when several have a
    // panel with this number.
    const korv::help::Panel* findPanel(unsigned long id) const {
        for (const korv::help::HelpDocument& d : documents) {
            if (const korv::help::Panel* p = d.panel(static_cast<unsigned>(id))) {
                return p;
            }
        }
        return nullptr;
    }

    Page panelPage(unsigned long id) const {
        if (documents.empty()) {
            return noHelpPage();
        }
        // Tested before the lookup, so a number above 65535 gives the "not found" page.
        const korv::help::Panel* p = id <= 0xFFFF ? findPanel(id) : nullptr;
        if (p == nullptr) {
            // TRANSLATORS: %1 is the number of a help panel.
            return ownPage(
                korv::ui::tr("Help not found"),
                korv::text::fillPlaceholders(korv::ui::tr("Help panel %1 is not in the help file."),
                                             {std::to_string(id)}));
        }
        return Page{id, false, p->title, korv::help::panelHtml(*p)};
    }

    Page indexPage() const {
        if (documents.empty()) {
            return noHelpPage();
        }
        // Merges the panels of all files into one temporary document. The first panel with a
        // number is kept, the same choice findPanel makes, so an index entry and the panel its
        // link opens agree.
        korv::help::HelpDocument all;
        for (const korv::help::HelpDocument& d : documents) {
            for (const korv::help::Panel& p : d.panels) {
                if (all.panel(p.id) == nullptr) {
                    all.panels.push_back(p);
                }
            }
        }
        return Page{0, true, korv::ui::tr("Help index"), korv::help::indexHtml(all)};
    }

    // Reached only while no document is loaded. A read error takes precedence over the caller's
    // text, and the general sentence is the last resort.
    Page noHelpPage() const {
        if (!lastError.empty()) {
            // TRANSLATORS: %1 says what is wrong with the help file (in English).
            return ownPage(korv::ui::tr("No help available"),
                           korv::text::fillPlaceholders(
                               korv::ui::tr("The help file could not be read, so no help can be "
                                            "shown: %1"),
                               {lastError}));
        }
        if (!noLibraryText.empty()) {
            // TRANSLATORS: %1 says which help file was looked for, and where (in English).
            return ownPage(korv::ui::tr("No help available"),
                           korv::text::fillPlaceholders(korv::ui::tr("No help can be shown: %1"),
                                                        {noLibraryText}));
        }
        return ownPage(korv::ui::tr("No help available"),
                       korv::ui::tr("No help file was found or it could not be read, so no help "
                                    "can be shown."));
    }

    // Does nothing while a window exists. After the frame has taken the window down with it, the
    // next call builds a new one, without a parent if no frame is alive.
    void ensureWindow() {
        if (window) {
            return;
        }
        korv::ui::ensureApp();
        QWidget* parent = frameAlive() && frame->impl() ? frame->impl()->widget.data() : nullptr;
        auto* w = new QWidget(parent, Qt::Window);
        w->resize(560, 480);
        auto* layout = new QVBoxLayout(w);
        auto* buttons = new QHBoxLayout;
        auto* indexButton = new QPushButton(QStringLiteral("&Index"), w);
        backButton = new QPushButton(QStringLiteral("&Back"), w);
        buttons->addWidget(indexButton);
        buttons->addWidget(backButton);
        buttons->addStretch(1);
        layout->addLayout(buttons);
        browser = new QTextBrowser(w);
        // The browser must not load link targets itself; a click then only emits anchorClicked,
        // and the handler below decides what to show.
        browser->setOpenLinks(false);
        browser->setOpenExternalLinks(false);
        layout->addWidget(browser);
        QObject::connect(browser, &QTextBrowser::anchorClicked, [this](const QUrl& url) {
            // Links that do not name a panel yield no number and are ignored.
            if (const auto n = korv::help::panelFromLink(url.toString().toStdString())) {
                followLink(*n);
            }
        });
        QObject::connect(indexButton, &QPushButton::clicked,
                         [this] { showPage(indexPage(), true); });
        QObject::connect(backButton, &QPushButton::clicked, [this] { goBack(); });
        auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), w);
        QObject::connect(escape, &QShortcut::activated, [this] {
            if (window) {
                // Hidden, not destroyed: page and history are still there at the next show.
                window->hide();
            }
        });
        // Set before render, which returns at once while this is null.
        window = w;
        render();
    }

    // Brings the widgets in line with title, page and history. Harmless before the window exists,
    // since ensureWindow calls it at the end.
    void render() {
        if (!window) {
            return;
        }
        window->setWindowTitle(korv::ui::toQ(title));
        if (page) {
            browser->setHtml(QString::fromStdString(page->html));
        }
        backButton->setEnabled(!history.empty());
    }

    // With keepHistory the page being left is pushed, as for links and the Index button; without
    // it the history is emptied, so a fresh request starts a new trail. From A, following links to
    // B and then C leaves A, B in the history.
    void showPage(Page p, bool keepHistory) {
        if (keepHistory && page) {
            // Copied before page is overwritten below.
            history.push_back(*page);
        } else if (!keepHistory) {
            history.clear();
        }
        page = std::move(p);
        ensureWindow();
        render();
        window->show();
        window->raise();
        window->activateWindow();
    }

    bool followLink(unsigned long id) {
        if (!page ||
            page->html.find("href=\"panel:" + std::to_string(id) + "\"") == std::string::npos) {
            return false;
        }
        showPage(panelPage(id), true);
        return true;
    }

    // The page being left is dropped, as there is no way forward again. This neither creates nor
    // shows the window, so it also works while the window is hidden or gone.
    bool goBack() {
        if (history.empty()) {
            return false;
        }
        page = history.back();
        history.pop_back();
        render();
        return true;
    }

    void reportBadLibrary(const std::string& message) {
        // Stays set even if a later file loads; noHelpPage consults it only while there are no
        // documents.
        lastError = message;
        std::cerr << "help: " << message << "\n";
        IMessageBox box(frameAlive() ? frame : nullptr);
        box.setTitle(korv::ui::tr("Help file error"));
        // TRANSLATORS: %1 says what is wrong with the help file (in English).
        const std::string text = korv::text::fillPlaceholders(
            korv::ui::tr(
                "The help file could not be read:\n\n%1\n\nHelp from it is not available."),
            {message});
        box.show(text.c_str(), IMessageBox::warningIcon | IMessageBox::okButton |
                                   IMessageBox::applicationModal | IMessageBox::moveable);
    }
};

IHelpWindow::IHelpWindow(const IResourceId& helpTableId, IFrameWindow* associatedWindow)
    : impl_(std::make_unique<Impl>()) {
    // Needed before attach, which hands self to the frame as its hook.
    impl_->self = this;
    impl_->library = helpTableId.resourceLibrary();
    impl_->table = &impl_->library.loadHelpTable(helpTableId.id());
    impl_->attach(associatedWindow);
}

IHelpWindow::~IHelpWindow() {
    // Comes first, so the frame no longer refers to this object and its watch can no longer call
    // frameGone during destruction.
    impl_->detach();
    // The window may already have been destroyed with the frame, in which case the pointer is
    // null. Deleting it here also ends the button and link handlers that captured Impl.
    if (impl_->window) {
        delete impl_->window.data();
    }
}

IHelpWindow& IHelpWindow::addLibraries(const char* fileNames) {
    if (fileNames == nullptr) {
        return *this;
    }
    // A single name with blanks in it (a directory such as "My Help") is
    // taken whole when it names a file.
    std::vector<std::string> names;
    std::error_code ec;
    // The error code overload does not throw; a failed check counts as "not a file", and the text
    // is then split at blanks, "a.hlp b.hlp" giving two names.
    if (std::filesystem::is_regular_file(fileNames, ec)) {
        names.emplace_back(fileNames);
    } else {
        std::istringstream in(fileNames);
        for (std::string name; in >> name;) {
            names.push_back(name);
        }
    }
    const IProgramIdentity& program = IApplication::current().program();
    const korv::help::HelpFileKind kind{program.name, program.helpSignature};
    for (const std::string& name : names) {
        korv::help::HelpParseResult r = korv::help::loadHelpFile(name, kind);
        if (r.error) {
            impl_->reportBadLibrary(r.error->text());
            // Skips the step below, which takes the document without testing for it.
            continue;
        }
        impl_->documents.push_back(std::move(*r.document));
    }
    return *this;
}

bool IHelpWindow::hasLibraries() const {
    return !impl_->documents.empty();
}

std::string IHelpWindow::lastError() const {
    return impl_->lastError;
}

IHelpWindow& IHelpWindow::setNoLibraryText(const char* text) {
    impl_->noLibraryText = text ? text : "";
    return *this;
}

IHelpWindow& IHelpWindow::setTitle(const char* title) {
    impl_->title = title ? title : "";
    // Updates an open window at once; otherwise the title waits in Impl until one is created.
    impl_->render();
    return *this;
}

std::string IHelpWindow::title() const {
    return impl_->title;
}

// Each kind replaces the page and empties the history. Where no panel can be determined, a page of
// the window's own says so.
IHelpWindow& IHelpWindow::show(HelpType type) {
    switch (type) {
    case general: {
        const korv::res::HelpItem* item = impl_->frameItem();
        impl_->showPage(item ? impl_->panelPage(item->extendedPanel)
                             : ownPage(korv::ui::tr("No help available"),
                                       korv::ui::tr("This window has no general help.")),
                        false);
        break;
    }
    case keys: {
        // An answer of 0 means no keys panel, and the same value stands in when the frame is gone.
        const unsigned long panel =
            impl_->frameAlive() ? impl_->frame->sendEvent(kMsgQueryKeysHelp) : 0;
        impl_->showPage(panel != 0 ? impl_->panelPage(panel)
                                   : ownPage(korv::ui::tr("No keys help"),
                                             korv::ui::tr("This window has no keys help.")),
                        false);
        break;
    }
    case index:
        impl_->showPage(impl_->indexPage(), false);
        break;
    }
    return *this;
}

IHelpWindow& IHelpWindow::show(const IResourceId& panelId) {
    impl_->showPage(impl_->panelPage(panelId.id()), false);
    return *this;
}

IHelpWindow& IHelpWindow::hide() {
    if (impl_->window) {
        impl_->window->hide();
    }
    return *this;
}

bool IHelpWindow::isVisible() const {
    return impl_->window && impl_->window->isVisible();
}

IHelpWindow& IHelpWindow::setAutoDeleteObject(bool autoDelete) {
    impl_->autoDelete = autoDelete;
    return *this;
}

bool IHelpWindow::autoDeleteObject() const {
    return impl_->autoDelete;
}

// Loaded documents, the current page and the history are kept; only the hook and the watch move to
// the new frame.
IHelpWindow& IHelpWindow::setAssociatedWindow(IFrameWindow* frame) {
    impl_->attach(frame);
    return *this;
}

IFrameWindow* IHelpWindow::associatedWindow() const {
    return impl_->frameAlive() ? impl_->frame : nullptr;
}

unsigned long IHelpWindow::currentPanel() const {
    return impl_->page ? impl_->page->panel : 0;
}

bool IHelpWindow::isShowingIndex() const {
    return impl_->page && impl_->page->index;
}

std::string IHelpWindow::currentHeading() const {
    return impl_->page ? impl_->page->heading : std::string();
}

// Lets a temporary text document parse the HTML, so the browser is not needed and the result is
// the same whether or not a window exists.
std::string IHelpWindow::currentText() const {
    QTextDocument document;
    document.setHtml(QString::fromStdString(impl_->page ? impl_->page->html : std::string()));
    return document.toPlainText().trimmed().toStdString();
}

bool IHelpWindow::followLink(unsigned long panelId) {
    return impl_->followLink(panelId);
}

bool IHelpWindow::back() {
    return impl_->goBack();
}

// frame may be another frame than ours: one without a hook of its own asks
// its owner's. Its controls are looked up in our frame's subtable all the same.
bool IHelpWindow::helpRequested(IFrameWindow&, Request request, unsigned long focusedId) {
    switch (request) {
    case Request::contextual: {
        const unsigned long panel = impl_->contextualPanel(focusedId);
        if (panel != 0) {
            impl_->showPage(impl_->panelPage(panel), false);
        } else {
            // No panel for the control or the frame: fall back to general help, which has its own
            // page for a missing table item.
            show(general);
        }
        break;
    }
    case Request::general:
        show(general);
        break;
    case Request::keys:
        show(keys);
        break;
    case Request::index:
        show(index);
        break;
    }
    return true;
}
