#include "pi_dialog.hpp"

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
    hostFrame = dynamic_cast<IFrameWindow*>(parent);
    ICommandHandler::handleEventsFor(this);
    sizeTo(mapDialogRect(IRectangle(0, 0, 300, 150)).size());
    setupControls();
}

Pi_dialogPnl::~Pi_dialogPnl() = default;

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
