// Entry fields.
#include "Internal.hpp"
#include "ui/IEntryField.hpp"

#include <QLineEdit>

namespace korv::ui {
namespace {

class EntryWidget : public Bridge<QLineEdit> {
public:
    explicit EntryWidget(IWindow* w, QWidget* parent) : Bridge<QLineEdit>(w, parent) {}
};

} // namespace
} // namespace korv::ui

using namespace korv::ui;

IEntryField::IEntryField(unsigned long id, IWindow* parent, IWindow* owner,
                         const IRectangle& initial, Style style) {
    ensureApp();
    auto* w = new EntryWidget(this, parentWidgetFor(parent));
    // A read-only field still takes the focus, so its text can be selected and copied.
    w->setReadOnly((style & readOnly) != 0);
    w->setFrame((style & margin) != 0);
    applyTabStopStyle(this, w, style);
    createWindow(this, w, id, parent, owner, initial, style);
}

IEntryField::~IEntryField() = default;

IEntryField& IEntryField::setText(const char* text) {
    if (auto* e = widgetAs<QLineEdit>(this)) {
        // Qt cuts the text to the limit set by setLimit() and drops the selection and undo
        // history.
        e->setText(toQ(text != nullptr ? text : ""));
    }
    return *this;
}

std::string IEntryField::text() const {
    auto* e = widgetAs<QLineEdit>(this);
    return e != nullptr ? fromQ(e->text()) : std::string();
}

IEntryField& IEntryField::setLimit(unsigned long characters) {
    if (auto* e = widgetAs<QLineEdit>(this)) {
        // Compared while still unsigned, so a huge limit can't turn negative in the cast: 100000
        // becomes 32767, which is also QLineEdit's default. Text already longer than the new limit
        // is cut.
        e->setMaxLength(characters > 32767 ? 32767 : static_cast<int>(characters));
    }
    return *this;
}

IEntryField& IEntryField::selectAll() {
    if (auto* e = widgetAs<QLineEdit>(this)) {
        e->selectAll();
    }
    return *this;
}

// An empty result means that nothing is selected or that there is no widget.
std::string IEntryField::selectedText() const {
    auto* e = widgetAs<QLineEdit>(this);
    return e != nullptr ? fromQ(e->selectedText()) : std::string();
}
