// The product information panel: the product and version line and an "Ok"
// button, shown in a small modal frame by the start-up logo and by the Help
// menu. "Ok" dismisses the host frame with result 0.
#pragma once

#include "PanelFit.hpp"
#include "ui/ICanvas.hpp"
#include "ui/ICommandHandler.hpp"
#include "ui/IFrameWindow.hpp"
#include "ui/IPushButton.hpp"
#include "ui/IStaticText.hpp"

class Pi_dialogPnl : public ICanvas, public ICommandHandler {
public:
    // parent must be the frame that hosts the panel; both hosts pass their
    // frame as parent and owner.
    Pi_dialogPnl(IWindow* parent, IWindow* owner);
    ~Pi_dialogPnl() override;

    void setupControls();
    virtual IRectangle mapDialogRect(const IRectangle& dialogRect);
    // As KorvdialogPnl::fitTo: the product line narrows, "Ok" stays near the
    // middle and the space between them gives up height.
    void fitTo(const ISize& room);
    Boolean command(ICommandEvent& event) override;

private:
    IFrameWindow* hostFrame;
    IStaticText productText;
    IPushButton okPushButton;
    FittedControls fitted_;
};
