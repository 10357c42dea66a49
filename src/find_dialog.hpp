// The small entry frames: "Find :" for Find, "Host :" for Connect to...: one
// label, one entry field and the buttons "Ok" (the default) and "Cancel", in
// a small modal frame centred on the main window. Only the keyboard is
// needed: the text is selected when the frame opens, Enter presses "Ok" and
// Esc closes the frame.
#pragma once

#include "PanelFit.hpp"
#include "ui/ICanvas.hpp"
#include "ui/ICommandHandler.hpp"
#include "ui/IEntryField.hpp"
#include "ui/IFrameWindow.hpp"
#include "ui/IPushButton.hpp"
#include "ui/IStaticText.hpp"

#include <optional>
#include <string>

// What one entry frame is: the ids of its frame, panel and controls, the
// string of its label and its title.
struct EntryFrameKind {
    unsigned long frame;
    unsigned long panel;
    unsigned long label;
    unsigned long field;
    unsigned long ok;
    unsigned long cancel;
    unsigned long labelText;
    const char* title;
};

class Find_dialogPnl : public ICanvas, public ICommandHandler {
public:
    // parent must be the frame that hosts the panel.
    Find_dialogPnl(IWindow* parent, IWindow* owner, const std::string& text,
                   const EntryFrameKind& kind);
    ~Find_dialogPnl() override;

    void setupControls();
    virtual IRectangle mapDialogRect(const IRectangle& dialogRect);
    // As KorvdialogPnl::fitTo: the entry field narrows, the space between it
    // and the buttons gives up height.
    void fitTo(const ISize& room);
    Boolean command(ICommandEvent& event) override;

    std::string text() const { return findEntryField.text(); }
    IEntryField& entryField() { return findEntryField; }

    // The frame's results.
    static constexpr unsigned long kSearch = 1;
    static constexpr unsigned long kCancelled = 2;

private:
    const EntryFrameKind& kind_;
    IFrameWindow* hostFrame;
    IStaticText findText;
    IEntryField findEntryField;
    IPushButton okPushButton;
    IPushButton cancelPushButton;
    FittedControls fitted_;
};

// Shows the Find frame over `mainWindow` with `text` selected in its field;
// answers the text to search for, or nothing when the user cancelled.
std::optional<std::string> AskFindText(IWindow* mainWindow, const std::string& text);

// Shows the Connect frame, titled "KORVELIN - Connect", with `host`
// selected in its field; answers the host typed (empty: this machine), or
// nothing when the user cancelled.
std::optional<std::string> AskConnectHost(IWindow* mainWindow, const std::string& host);
