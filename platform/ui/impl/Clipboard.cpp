// The clipboard.
#include "Internal.hpp"
#include "ui/IClipboard.hpp"

#include <QClipboard>
#include <QGuiApplication>

using namespace korv::ui;

void IClipboard::setText(const char* text) {
    // The clipboard belongs to the application object, so ensureApp() must come first. A null text
    // is set as empty.
    ensureApp();
    QGuiApplication::clipboard()->setText(toQ(text != nullptr ? text : ""));
}

std::string IClipboard::text() {
    ensureApp();
    return fromQ(QGuiApplication::clipboard()->text());
}
