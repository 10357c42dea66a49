// The process panel: the client of the main window. The process list shows
// the process table in table order (line i is entry i of the table), the
// details list the selected process, and four buttons act on them.
#pragma once

#include "EndFlows.hpp"
#include "PanelFit.hpp"
#include "ProcessFind.hpp"
#include "ui/ICanvas.hpp"
#include "ui/ICommandHandler.hpp"
#include "ui/IListBox.hpp"

#include "ui/IHandler.hpp"
#include "ui/IPopupMenu.hpp"
#include "ui/IPushButton.hpp"
#include "ui/ISelectHandler.hpp"
#include "ui/IStaticText.hpp"

#include "os/AdminEnd.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

class HeaviestPick;
class IMessageBox;
class KorvelinWin;

// Dialog units to window coordinates: x by a quarter of the average character
// width and y by an eighth of the maximum character height of "System
// Proportional", each product taken in 32 bits and its remainder dropped.
// Both panels and the main window place themselves by it.
IRectangle DialogUnitsToWindow(const IRectangle& dialogRect);

class KorvdialogPnl : public ICanvas, public ICommandHandler, public ISelectHandler {
public:
    // parent must be the main window; it is kept to show help. The panel
    // shows and acts on `table` (the program's PI_Info), which must outlive it.
    KorvdialogPnl(IWindow* parent, IWindow* owner, PI_Object& table);
    ~KorvdialogPnl() override;

    void setupControls();
    virtual IRectangle mapDialogRect(const IRectangle& dialogRect);
    // Lays the panel out again for a client area of `room` where its
    // designed size does not fit (PanelFit.hpp): the two lists give up
    // height and width, labels and buttons keep theirs. Called at most once,
    // on the designed layout; a room as large as the panel changes nothing.
    void fitTo(const ISize& room);

    Boolean command(ICommandEvent& event) override;
    Boolean selected(IControlEvent& event) override;

    // The last text searched with Find; empty before the first search.
    const std::string& findText() const { return findText_; }

    // Shows the processes of `host` ([USER@]HOST, through ssh) in place of
    // this machine's; a host that fails is told in a box and the lists show
    // this machine's processes.
    void connectTo(const std::string& host);

    // How the panel ends processes as the administrator; by default pkexec
    // and the installed helper (tests give a stand-in).
    void useAdministratorEnd(std::unique_ptr<korv::os::AdminEnd> admin) {
        ends_.useAdministratorEnd(std::move(admin));
    }

    // How Connect to... makes another machine's source: by default through
    // /usr/bin/ssh (RemoteSourceFor); tests give one over a stand-in ssh.
    // Answers nullptr with `problem` set when the host is refused.
    using RemoteSourceMaker = std::function<std::unique_ptr<korv::os::ProcessSource>(
        const std::string& host, std::string& problem)>;
    void useRemoteSources(RemoteSourceMaker make) { makeRemote_ = std::move(make); }

private:
    // Typed characters and the context menu of the process list, and the
    // ticks of the live refresh.
    class ListEvents : public IHandler {
    public:
        explicit ListEvents(KorvdialogPnl& panel) : panel_(panel) {}
        Boolean dispatchHandlerEvent(IEvent& event) override;

    private:
        KorvdialogPnl& panel_;
    };

    // Which snapshot a rebuild shows: a new one (another machine's waited
    // for in a box with Cancel), or the one already begun (its descriptor
    // readable).
    enum class Snapshot { fresh, begun };
    // False when the user stopped waiting for another machine's snapshot:
    // then nothing of the lists changed.
    bool rebuildLists(Snapshot snapshot = Snapshot::fresh);
    // Waits for the snapshot `source` begins (another machine's) in a box
    // "Connecting to HOST..." with Cancel, while the window keeps drawing;
    // false when the user cancelled, and then its ssh is ended. A fresh
    // wait first gives up one begun before (a tick's, taken before the
    // command that rebuilds now).
    bool awaitSnapshot(korv::os::ProcessSource& source, Snapshot snapshot);
    void greyKillButton();
    void armKillButton();
    void kill();
    void endTree();
    void enableEndTree(bool enable);
    // Pause, Continue or Lower priority of the selected process.
    void act(korv::os::ProcessAction action);
    // A new snapshot that keeps what the user looks at: the selected process
    // (same id, same start time) stays selected, both lists keep their place,
    // and the details are those of the process now.
    void refreshInPlace(Snapshot snapshot = Snapshot::fresh);
    // Refresh every 2 seconds: on starts the timer, off stops it.
    void setLiveRefresh(bool on);
    void liveTick();
    void stopLiveOnFailure();
    void find(bool again);
    void connect();
    // Back to this machine's processes; forgets what was asked to end there.
    void leaveRemote();
    void typeAhead(char32_t key);
    void copy(bool processLine);
    void selectLine(int index);

    IPushButton killPushButton;
    IPushButton exitPushButton;
    IPushButton helpPushButton;
    IStaticText processesText;
    IStaticText processInfoText;
    IListBox processInfoListBox;
    IListBox processListBox;
    IPushButton refreshPushButton;
    FittedControls fitted_;
    KorvelinWin* mainWindow;
    std::string findText_;
    bool searched_ = false;
    TypeAhead typed_;
    IPopupMenu contextMenu;
    ListEvents listEvents;
    PI_Object& table_;
    EndFlows ends_;
    // Busiest and Largest (Heaviest.hpp).
    std::unique_ptr<HeaviestPick> heaviest_;
    // Refresh every 2 seconds is on.
    bool live_ = false;
    // Commands being carried out (their boxes and frames run nested message
    // loops): a tick of the live refresh that comes meanwhile is skipped, so
    // that the snapshot a command acts on never changes under it.
    int busy_ = 0;
    // The source of another machine's processes while the lists show them,
    // and the table's own source, given back when they no longer do.
    std::unique_ptr<korv::os::ProcessSource> remote_;
    korv::os::ProcessSource* local_ = nullptr;
    std::string host_; // the host last typed into Connect to...
    RemoteSourceMaker makeRemote_;
};
