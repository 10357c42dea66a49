/*
 * Lays out a product line and an Ok button in dialog units and ends the frame around them when Ok
 * is pressed. The constructor takes the host frame, registers the panel for its own commands, then
 * sizes and labels the controls. fitTo later fits the same layout of 300 by 150 units to the room
 * there is, and command dismisses the frame.
 */
#include "pi_dialog.hpp"

#include "PanelFit.hpp"
#include "korvdialog.hpp"
#include "korvelin.h"

#include "ui/IApplication.hpp"
#include "ui/IFont.hpp"

Pi_dialogPnl::Pi_dialogPnl(IWindow* parent, IWindow* owner)
    : ICanvas(ID_PRODINFO_PANEL, parent, owner, IRectangle(), IWindow::noStyle), hostFrame(nullptr),
      productText(ST_PRODUCT, this, this, mapDialogRect(IRectangle(1, 129, 299, 146)),
                  IStaticText::defaultStyle() | IStaticText::top | IStaticText::center),
      okPushButton(PB_OK, this, this, mapDialogRect(IRectangle(134, 3, 174, 17)),
                   IPushButton::defaultStyle() | IControl::tabStop) {
    // Null when the parent is no frame; command() then leaves Ok unhandled.
    hostFrame = dynamic_cast<IFrameWindow*>(parent);
    ICommandHandler::handleEventsFor(this);
    sizeTo(mapDialogRect(IRectangle(0, 0, 300, 150)).size());
    setupControls();
}

Pi_dialogPnl::~Pi_dialogPnl() = default;

void Pi_dialogPnl::fitTo(const ISize& room) {
    // A rectangle with both corners at u turns one coordinate into pixels with the same rounding
    // as the controls' rectangles.
    const auto x = [this](long u) { return mapDialogRect(IRectangle(u, 0, u, 0)).left(); };
    const auto y = [this](long u) { return mapDialogRect(IRectangle(0, u, 0, u)).bottom(); };
    const ISize full = mapDialogRect(IRectangle(0, 0, 300, 150)).size();
    // Across: both sides of "Ok" alike; up: between "Ok" and the product line.
    const FitSpan across[] = {{x(1), x(134), x(50)}, {x(174), x(299), x(50)}};
    const FitSpan up[] = {{y(17), y(129), y(8)}};
    const AxisFit fitX(across, full.width() - room.width());
    const AxisFit fitY(up, full.height() - room.height());
    IWindow* const controls[] = {&productText, &okPushButton};
    fitted_.fit(controls, fitX, fitY);
    // The far edges go through the same fits as the controls, so the panel ends where its moved
    // content does.
    sizeTo(ISize(fitX(full.width()), fitY(full.height())));
}

void Pi_dialogPnl::setupControls() {
    IResourceLibrary& lib = IApplication::current().userResourceLibrary();
    productText.setText(IResourceId(STR_PRODUCT, lib));
    productText.setFont(IFont("Helvetica Bold", 18));
    okPushButton.setText(IResourceId(STR_OK, lib));
}

IRectangle Pi_dialogPnl::mapDialogRect(const IRectangle& dialogRect) {
    return DialogUnitsToWindow(dialogRect);
}

Boolean Pi_dialogPnl::command(ICommandEvent& event) {
    if (event.commandId() == PB_OK && hostFrame != nullptr) {
        hostFrame->dismiss(0);
        return true;
    }
    return false;
}
