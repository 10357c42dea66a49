/*
 * Asks the user for one line of text in a modal frame and answers it, or nothing on any ending but
 * "Ok". The two public functions differ only in the constant table they pass to askText, which
 * builds the frame and panel, fits them, runs the frame and reads the field. The panel's command
 * handler ends the modal run with a result code, and that code decides whether the field is read
 * at all.
 */
#include "find_dialog.hpp"

#include "Messages.hpp"
#include "PanelFit.hpp"
#include "korvdialog.hpp"
#include "korvelin.h"
#include "korvelin.hpp"

#include "ui/IApplication.hpp"
#include "ui/IColor.hpp"

#include <memory>

namespace {

constexpr IWindow::Style kFindFrameStyle = IWindow::noStyle | IFrameWindow::systemMenu |
                                           IFrameWindow::titleBar | IWindow::clipSiblings |
                                           IFrameWindow::dialogBorder | IWindow::clipChildren;

// A text field takes at most this many characters: enough for any path.
constexpr unsigned long kFindLimit = 4096;

// The values fill EntryFrameKind by position, and the first seven are plain numbers, so two
// swapped ids would still compile. Panels keep a reference to these constants, which last as long
// as the program.
constexpr EntryFrameKind kFindFrame{
    WND_FIND,   ID_FIND_PANEL,  ST_FIND,  EF_FIND,
    PB_FIND_OK, PB_FIND_CANCEL, STR_FIND, korv::messages::kFindTitle};
constexpr EntryFrameKind kConnectFrame{
    WND_CONNECT,   ID_CONNECT_PANEL,  ST_CONNECT,       EF_CONNECT,
    PB_CONNECT_OK, PB_CONNECT_CANCEL, STR_CONNECT_HOST, korv::messages::kConnectTitle};

} // namespace

// `kind` is kept by reference and must outlive the panel. If `parent` is not a frame, hostFrame
// becomes null and command() handles nothing.
Find_dialogPnl::Find_dialogPnl(IWindow* parent, IWindow* owner, const std::string& text,
                               const EntryFrameKind& kind)
    : ICanvas(kind.panel, parent, owner, IRectangle(), IWindow::noStyle), kind_(kind),
      hostFrame(dynamic_cast<IFrameWindow*>(parent)),
      findText(kind.label, this, this, mapDialogRect(IRectangle(6, 34, 34, 44)),
               IStaticText::defaultStyle() | IStaticText::vertCenter | IStaticText::left),
      findEntryField(kind.field, this, this, mapDialogRect(IRectangle(36, 32, 196, 46)),
                     IEntryField::defaultStyle() | IControl::tabStop),
      okPushButton(kind.ok, this, this, mapDialogRect(IRectangle(56, 6, 96, 20)),
                   IPushButton::defaultStyle() | IControl::tabStop | IPushButton::defaultButton),
      cancelPushButton(kind.cancel, this, this, mapDialogRect(IRectangle(106, 6, 146, 20)),
                       IPushButton::defaultStyle() | IControl::tabStop) {
    ICommandHandler::handleEventsFor(this);
    sizeTo(mapDialogRect(IRectangle(0, 0, 202, 54)).size());
    setupControls();
    findEntryField.setLimit(kFindLimit);
    findEntryField.setText(text.c_str());
    findEntryField.selectAll();
}

Find_dialogPnl::~Find_dialogPnl() = default;

// Sizes are worked out from the full 202 by 54 layout on each call, not from the current size.
// Across, only the stretch from Cancel's right edge (146) to the field's right edge (196) shrinks,
// so both buttons keep their places and widths. Upwards it is the gap between the buttons' top
// (20) and the field's bottom (32).
void Find_dialogPnl::fitTo(const ISize& room) {
    const auto x = [this](long u) { return mapDialogRect(IRectangle(u, 0, u, 0)).left(); };
    const auto y = [this](long u) { return mapDialogRect(IRectangle(0, u, 0, u)).bottom(); };
    const ISize full = mapDialogRect(IRectangle(0, 0, 202, 54)).size();
    const FitSpan across[] = {{x(146), x(196), x(4)}};
    const FitSpan up[] = {{y(20), y(32), y(2)}};
    const AxisFit fitX(across, full.width() - room.width());
    const AxisFit fitY(up, full.height() - room.height());
    IWindow* const controls[] = {&findText, &findEntryField, &okPushButton, &cancelPushButton};
    fitted_.fit(controls, fitX, fitY);
    sizeTo(ISize(fitX(full.width()), fitY(full.height())));
}

void Find_dialogPnl::setupControls() {
    IResourceLibrary& lib = IApplication::current().userResourceLibrary();
    findText.setText(IResourceId(kind_.labelText, lib));
    okPushButton.setText(IResourceId(STR_OK, lib));
    cancelPushButton.setText(IResourceId(STR_CANCEL, lib));
}

// The constructor and fitTo both convert here, so their edges agree. With an average character
// width of 8 pixels, the field's right edge at 196 becomes 196 * 8 / 4 = 392.
IRectangle Find_dialogPnl::mapDialogRect(const IRectangle& dialogRect) {
    return DialogUnitsToWindow(dialogRect);
}

Boolean Find_dialogPnl::command(ICommandEvent& event) {
    if (hostFrame == nullptr) {
        return false;
    }
    // The ids come from kind_, so one handler serves both frames; the value given to dismiss is
    // what askText compares.
    if (event.commandId() == kind_.ok) {
        hostFrame->dismiss(kSearch);
        return true;
    }
    if (event.commandId() == kind_.cancel) {
        hostFrame->dismiss(kCancelled);
        return true;
    }
    return false;
}

namespace {

std::optional<std::string> askText(IWindow* mainWindow, const std::string& text,
                                   const EntryFrameKind& kind) {
    IResourceLibrary& lib = IApplication::current().userResourceLibrary();
    // Destroying the frame deletes the panel with it; the guard does so too
    // when an exception leaves.
    std::unique_ptr<IFrameWindow> frame(
        new IFrameWindow(IResourceId(kind.frame, lib), IWindow::desktopWindow(), mainWindow,
                         IRectangle(), kFindFrameStyle, korv::words::tr(kind.title)));
    auto* panel = new Find_dialogPnl(frame.get(), frame.get(), text, kind);
    panel->setAutoDeleteObject(true);
    frame->setAutoDeleteObject(true);
    frame->setClient(panel);
    FitAndCenterFrame(*frame, *panel, mainWindow,
                      [panel](const ISize& room) { panel->fitTo(room); });
    panel->setColor(ICanvas::background, IGUIColor(IGUIColor::dialogBackground));
    frame->setFocus();
    // Focus goes to the field last, so that typing replaces the selected text at once.
    panel->entryField().setFocus();
    if (frame->showModally() != Find_dialogPnl::kSearch) {
        return std::nullopt;
    }
    // The text is copied out before `frame` goes and takes the panel with it. An empty field still
    // gives a value, distinct from the nullopt of a cancel.
    return panel->text();
}

} // namespace

std::optional<std::string> AskFindText(IWindow* mainWindow, const std::string& text) {
    return askText(mainWindow, text, kFindFrame);
}

std::optional<std::string> AskConnectHost(IWindow* mainWindow, const std::string& host) {
    return askText(mainWindow, host, kConnectFrame);
}
