#include "korvdialog.hpp"

#include "ProcessInfo.hpp"
#include "korvelin.h"
#include "korvelin.hpp"

#include "ui/IApplication.hpp"
#include "ui/IColor.hpp"
#include "ui/IFont.hpp"
#include "ui/IMessageBox.hpp"

#include <cstdint>
#include <string>

namespace {

constexpr IColor kGreyedForeground(140, 140, 140);
constexpr IColor kGreyedBorder(180, 180, 180);
constexpr IColor kArmedForeground(0, 0, 0);
constexpr IColor kArmedBorder(130, 130, 130);

// A box that tells of a failure and has only an OK button.
constexpr IMessageBox::Style kNoticeStyle = IMessageBox::okButton | IMessageBox::warningIcon |
                                            IMessageBox::applicationModal | IMessageBox::moveable;

} // namespace

IRectangle DialogUnitsToWindow(const IRectangle& r) {
    const IFont font("System Proportional", 0);
    const auto w = static_cast<std::uint32_t>(font.avgCharWidth());
    const auto h = static_cast<std::uint32_t>(font.maxCharHeight());
    const auto x = [w](long v) {
        return static_cast<long>((static_cast<std::uint32_t>(v) * w) >> 2);
    };
    const auto y = [h](long v) {
        return static_cast<long>((static_cast<std::uint32_t>(v) * h) >> 3);
    };
    // IRectangle sorts its corners: lower left the smaller value of each axis.
    return IRectangle(x(r.left()), y(r.bottom()), x(r.right()), y(r.top()));
}

KorvdialogPnl::KorvdialogPnl(IWindow* parent, IWindow* owner)
    : ICanvas(ID_PROCESS_PANEL, parent, owner, IRectangle(), IWindow::noStyle),
      killPushButton(PB_KILL, this, this, mapDialogRect(IRectangle(51, 97, 91, 111)),
                     IPushButton::defaultStyle()),
      exitPushButton(PB_EXIT, this, this, mapDialogRect(IRectangle(95, 97, 135, 111)),
                     IPushButton::defaultStyle() | IControl::tabStop),
      helpPushButton(PB_HELP, this, this, mapDialogRect(IRectangle(321, 97, 361, 111)),
                     IPushButton::defaultStyle() | IControl::tabStop | IPushButton::defaultButton),
      processesText(ST_PROCESSES, this, this, mapDialogRect(IRectangle(7, 224, 59, 232)),
                    IStaticText::defaultStyle() | IStaticText::top | IStaticText::left),
      processInfoText(ST_PROCINFO, this, this, mapDialogRect(IRectangle(7, 81, 67, 89)),
                      IStaticText::defaultStyle() | IStaticText::top | IStaticText::left),
      processInfoListBox(LB_PROCINFO, this, this, mapDialogRect(IRectangle(7, 5, 358, 79)),
                         IListBox::defaultStyle() | IControl::tabStop),
      processListBox(LB_PROCESSES, this, this, mapDialogRect(IRectangle(7, 116, 358, 219)),
                     IListBox::defaultStyle() | IControl::tabStop),
      refreshPushButton(PB_REFRESH, this, this, mapDialogRect(IRectangle(7, 97, 47, 111)),
                        IPushButton::defaultStyle() | IControl::tabStop),
      mainWindow(dynamic_cast<KorvelinWin*>(parent)) {
    ICommandHandler::handleEventsFor(this);
    ISelectHandler::handleEventsFor(this);
    sizeTo(mapDialogRect(IRectangle(0, 0, 367, 235)).size());
    setupControls();
    rebuildLists();
    greyKillButton();
}

KorvdialogPnl::~KorvdialogPnl() = default;

void KorvdialogPnl::setupControls() {
    IResourceLibrary& lib = IApplication::current().userResourceLibrary();
    killPushButton.setText(IResourceId(STR_KILL, lib));
    exitPushButton.setText(IResourceId(STR_EXIT, lib));
    helpPushButton.setText(IResourceId(STR_HELP, lib));
    processesText.setText(IResourceId(STR_PROCESSES, lib));
    processInfoText.setText(IResourceId(STR_PROCINFO, lib));
    refreshPushButton.setText(IResourceId(STR_REFRESH, lib));
    // Screen readers name the lists after the labels above them.
    processListBox.setLabel(processesText);
    processInfoListBox.setLabel(processInfoText);
}

IRectangle KorvdialogPnl::mapDialogRect(const IRectangle& dialogRect) {
    return DialogUnitsToWindow(dialogRect);
}

// Line i of the process list is entry i of the table: the list is filled
// only here, in table order, straight after the refresh.
void KorvdialogPnl::rebuildLists() {
    processListBox.removeAll();
    processInfoListBox.removeAll();
    PI_Info.Refresh();
    for (int i = 0; i < PI_Info.GetNumber(); ++i) {
        // ProcName(i), given in its two parts: the list keeps the blanks
        // of a deep entry as a count.
        const unsigned long line =
            processListBox.addAsLast(PI_Info.ProcPath(i), PI_Info.ProcIndent(i));
        // The tree depth is only leading blanks on the screen; say it.
        processListBox.setItemDescription(line, ProcLineDescription(PI_Info, i).c_str());
    }
    if (!PI_Info.LastError().empty()) {
        IMessageBox box(this);
        box.setTitle("KORVELIN - Refresh");
        box.show(PI_Info.LastError().c_str(), kNoticeStyle);
    }
}

void KorvdialogPnl::greyKillButton() {
    killPushButton.setColor(IButton::foreground, kGreyedForeground);
    killPushButton.setColor(IButton::border, kGreyedBorder);
    killPushButton.disableTabStop();
    killPushButton.setAccessibleDescription("No process is selected: Kill has nothing to act on");
}

void KorvdialogPnl::armKillButton() {
    killPushButton.setColor(IButton::foreground, kArmedForeground);
    killPushButton.setColor(IButton::border, kArmedBorder);
    killPushButton.enableTabStop(true);
    killPushButton.setAccessibleDescription("");
}

Boolean KorvdialogPnl::command(ICommandEvent& event) {
    switch (event.commandId()) {
    case PB_HELP:
        if (mainWindow != nullptr) {
            mainWindow->showHelp();
        }
        return true;
    case PB_EXIT:
        IApplication::current().exit();
    case PB_KILL:
        kill();
        return true;
    case PB_REFRESH:
        greyKillButton();
        rebuildLists();
        return true;
    default:
        return false;
    }
}

void KorvdialogPnl::kill() {
    IMessageBox box(this);
    box.setTitle("KORVELIN - Kill");
    const long i = processListBox.selection();
    if (i >= 0 && i < PI_Info.GetNumber()) {
        const std::uint32_t pid = PI_Info.ProcId(static_cast<int>(i));
        const std::string question =
            "Your really want to kill the process with ID " + std::to_string(pid) + " ?";
        if (box.show(question.c_str(), IMessageBox::warning, 0) == IMessageBox::enter) {
            const int result = MyKillProcess(pid);
            if (result != korv::os::killSuccess) {
                const std::string failure = "The process with ID " + std::to_string(pid) +
                                            " was not killed.\n\n" +
                                            korv::os::killResultText(result);
                box.show(failure.c_str(), kNoticeStyle);
            }
        }
    }
    rebuildLists();
    greyKillButton();
}

Boolean KorvdialogPnl::selected(IControlEvent& event) {
    switch (event.controlId()) {
    case LB_PROCESSES: {
        const long i = processListBox.selection();
        // With no line selected there is no process to show or to kill.
        if (i < 0 || i >= PI_Info.GetNumber()) {
            processInfoListBox.removeAll();
            greyKillButton();
            return true;
        }
        armKillButton();
        processInfoListBox.removeAll();
        for (const std::string& line : ProcDetailLines(PI_Info, static_cast<int>(i))) {
            processInfoListBox.addAsLast(line.c_str());
        }
        return true;
    }
    case LB_PROCINFO:
        return true;
    default:
        return false;
    }
}
