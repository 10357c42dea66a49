// Kill and End tree in the window: the boxes they show, the retry as the
// administrator through a stand-in for pkexec, the second end at once.
#include "WindowFixture.hpp"

#include "Messages.hpp"

namespace {

using namespace korv::test;

// --- Kill -------------------------------------------------------------------

// The texts of the boxes shown, each titled as Kill is.
std::vector<std::string> boxTexts(const uitest::MessageBoxAnswers& boxes) {
    // The order of the boxes is kept, so comparing the result with a list checks the sequence of
    // the boxes as well as their wording.
    std::vector<std::string> texts;
    for (const auto& box : boxes.shown()) {
        // The title is checked here because the callers compare texts alone. As an EXPECT it lets
        // the loop go on, so a wrong title still leaves the full list of texts for the caller's
        // own comparison. End tree and the administrator's boxes pass through here too and carry
        // the same title.
        EXPECT_EQ(box.title, "KORVELIN - Kill");
        texts.push_back(box.text);
    }
    return texts;
}

// An administrator's end with both pkexec and the helper there, whatever this
// machine has installed, so that a failure box reads the same everywhere;
// the flows that take it answer its offer with OK and never run it.
std::unique_ptr<korv::os::AdminEnd> readyAdministrator() {
    // The first path is taken as pkexec, the second as the helper. Both need to exist for the
    // retry to be offered.
    return std::make_unique<korv::os::AdminEnd>("/bin/true", "/bin/true");
}

// A panel on a frame of its own with line `select` selected (none when -1),
// an administrator's end that is ready, and a new child of init that the
// rebuild after the action shows.
struct SelectedPanel {
    // The members below are built before this body runs, so the list can be clicked here. With -1
    // the click is left out and the panel stays as it was built, with nothing selected.
    explicit SelectedPanel(long select) {
        panel.useAdministratorEnd(readyAdministrator());
        if (select >= 0) {
            uitest::clickItem(list, static_cast<unsigned long>(select));
        }
        // Added after the panel has filled its list, so its line appears only if the command under
        // test takes a new snapshot. Moved above the panel's construction, it would prove nothing
        // about the rebuild.
        fake().addProcess(500000, 1, "/usr/bin/new");
    }
    // Must stay above the panel: members are initialised in the order they are declared, and the
    // panel is given the raw pointer. They are destroyed in reverse, so the panel goes before the
    // frame it sits on.
    std::unique_ptr<IFrameWindow> frame{hostFrame()};
    KorvdialogPnl panel{frame.get(), frame.get(), PI_Info};
    // Refers to a control inside the panel above, so it has to be declared after it and is valid
    // no longer than this struct.
    IListBox& list = child<IListBox>(panel, LB_PROCESSES);
};

// One press of Kill: the line selected, what the user and the source answer, and what must follow.
// An empty list of kills means the source was not asked at all.
struct KillCase {
    // Becomes part of the test's name, so it must be unique within the suite and hold only
    // letters, digits and underscores.
    const char* what;
    long select; // -1: nothing selected
    // Queued in each row, even in the one where no box is expected to take it.
    IMessageBox::Response answer;
    // Matters only where the kill reaches the source; the cancel row sets success and still
    // expects no kill.
    korv::os::KillResult result;
    std::vector<korv::os::ProcessKey> kills; // what MyKillProcess was asked
    std::vector<std::string> boxes;          // texts of the boxes shown, in order
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// struct. Without it a failing row would be printed as raw bytes.
void PrintTo(const KillCase& c, std::ostream* os) {
    *os << c.what;
}

// AppTest is a GoogleTest fixture already, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class KillFlow : public AppTest, public ::testing::WithParamInterface<KillCase> {};

// The rows differ in what reaches the source and which boxes appear. The state afterwards is the
// same in all of them: the list rebuilt, nothing selected and Kill greyed, even after Cancel or
// with nothing selected.
TEST_P(KillFlow, ConfirmsKillsReportsAndRebuilds) {
    const KillCase& c = GetParam();
    fake().setKillResult(c.result);
    SelectedPanel hosted(c.select);
    KorvdialogPnl& panel = hosted.panel;
    IListBox& list = hosted.list;
    // Queued before the click, because the click runs the whole command, boxes included, before it
    // returns.
    boxes_.answer(c.answer);
    uitest::click(child<IPushButton>(panel, PB_KILL));
    EXPECT_EQ(fake().kills, c.kills);
    EXPECT_EQ(boxTexts(boxes_), c.boxes);
    // The row with nothing selected shows no box, and then there is no first element to look at.
    // The mask keeps the low seven bits, where icon and buttons are compared, and drops the style
    // bits above them.
    if (!boxes_.shown().empty()) {
        EXPECT_EQ(boxes_.shown()[0].style & 0x7F,
                  IMessageBox::warningIcon | IMessageBox::enterCancelButton);
    }
    EXPECT_EQ(uitest::listItems(list), tableNames());
    // Four lines of the standard snapshot and the process SelectedPanel added; four would mean
    // that the list was not rebuilt.
    EXPECT_EQ(list.count(), 5u);
    // The rebuild drops the selection, so there is no process whose details could be shown, and
    // Kill must be greyed in colour and left out of the Tab order together.
    EXPECT_EQ(child<IListBox>(panel, LB_PROCINFO).count(), 0u);
    EXPECT_EQ(child<IPushButton>(panel, PB_KILL).color(IButton::foreground), IColor(140, 140, 140));
    EXPECT_FALSE(child<IPushButton>(panel, PB_KILL).isTabStop());
}

// Compared character for character with what the window shows, so the two have to change together.
const std::string kAsk = "Your really want to kill the process with ID 400000 ?";
// The start of a failure box. The rows append the reason from korv::messages::killResult, so a
// reworded reason needs no change here.
const std::string kNotKilled = "The process with ID 400000 was not killed.\n\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, KillFlow,
    ::testing::Values(
        KillCase{"nothing_selected", -1, IMessageBox::enter, korv::os::killSuccess, {}, {}},
        KillCase{"enter", 3, IMessageBox::enter, korv::os::killSuccess, {{400000, 0}}, {kAsk}},
        KillCase{"cancel", 3, IMessageBox::cancel, korv::os::killSuccess, {}, {kAsk}},
        KillCase{"not_permitted",
                 3,
                 IMessageBox::enter,
                 korv::os::killNotPermitted,
                 {{400000, 0}},
                 {kAsk, kNotKilled + korv::messages::killResult(korv::os::killNotPermitted)}},
        KillCase{"already_ended",
                 3,
                 IMessageBox::enter,
                 korv::os::killAlreadyEnded,
                 {{400000, 0}},
                 {kAsk, kNotKilled + korv::messages::killResult(korv::os::killAlreadyEnded)}},
        KillCase{"id_reused",
                 3,
                 IMessageBox::enter,
                 korv::os::killIdReused,
                 {{400000, 0}},
                 {kAsk, kNotKilled + korv::messages::killResult(korv::os::killIdReused)}}),
    [](const auto& testInfo) { return std::string(testInfo.param.what); });

// --- End tree ---------------------------------------------------------------

using korv::os::EndSignal;
using korv::os::TreeEndResult;
using korv::os::TreeMember;

// Keeps the order of the members, so the comparisons below also check that parents come before
// their children.
std::vector<std::uint32_t> memberPids(const std::vector<TreeMember>& ms) {
    std::vector<std::uint32_t> v;
    for (const TreeMember& m : ms) {
        v.push_back(m.key.pid);
    }
    return v;
}

// A member for results in which the id is all that counts: start time 0, no parent, no name. Where
// the start time is passed on, refusedMember sets it afterwards.
TreeMember member(std::uint32_t pid) {
    return TreeMember{.key = {pid, 0}, .parentPid = 0, .name = {}, .self = false};
}

// At most one of members and kills is filled in a row: End tree goes either through the tree end
// or, for a process without descendants, through the ordinary Kill.
struct EndTreeCase {
    const char* what;
    long select; // -1: nothing selected
    IMessageBox::Response answer;
    // Written as {} in a row, this is an empty optional and not an empty result: the test then
    // clears the fake's result rather than setting one that reports nothing.
    std::optional<TreeEndResult> result;     // nullopt: every member ended
    std::vector<std::uint32_t> members;      // what endTree was asked to end; {}: not called
    std::vector<korv::os::ProcessKey> kills; // what the ordinary Kill was asked
    std::vector<std::string> boxes;
};

void PrintTo(const EndTreeCase& c, std::ostream* os) {
    *os << c.what;
}

class EndTreeFlow : public AppTest, public ::testing::WithParamInterface<EndTreeCase> {};

// Sends the End tree command straight to the panel, as there is no menu bar on the plain host
// frame, then checks which of the two ways it took and what the report said.
TEST_P(EndTreeFlow, ConfirmsEndsReportsAndRebuilds) {
    const EndTreeCase& c = GetParam();
    // The count checked below is that of the whole log, so entries from before this run have to
    // go.
    fake().treeEnds.clear();
    if (c.result) {
        fake().setTreeEndResult(*c.result);
    } else {
        // A result that was set stays in force for later calls, so a row without one has to remove
        // what an earlier row left.
        fake().clearTreeEndResult();
    }
    SelectedPanel hosted(c.select);
    KorvdialogPnl& panel = hosted.panel;
    IListBox& list = hosted.list;
    // The first answer is for the question, the second for the report. Rows that show fewer boxes
    // leave the rest of the queue unused.
    boxes_.answer(c.answer).answer(IMessageBox::ok);
    ICommandEvent e(IEvent(&panel, kMsgCommand, CMD_ENDTREE, kCmdSrcMenu));
    // The panel must report the command as handled in each row, also when nothing is selected and
    // nothing is done.
    EXPECT_TRUE(panel.command(e));

    EXPECT_EQ(boxTexts(boxes_), c.boxes);
    if (c.members.empty()) {
        EXPECT_TRUE(fake().treeEnds.empty());
    } else {
        // An ASSERT, since the next lines index the first entry.
        ASSERT_EQ(fake().treeEnds.size(), 1u);
        EXPECT_EQ(memberPids(fake().treeEnds[0].members), c.members);
        // A first End tree asks the processes to end; ending at once is kept for a repeated one.
        EXPECT_EQ(fake().treeEnds[0].signal, EndSignal::request);
    }
    EXPECT_EQ(fake().kills, c.kills);
    // Five lines again prove the rebuild, here after Cancel and after the empty selection as well
    // as after an end.
    EXPECT_EQ(list.count(), 5u);
    EXPECT_EQ(list.selection(), -1);
    EXPECT_FALSE(child<IPushButton>(panel, PB_KILL).isTabStop());
}

// The count leaves out the process itself: the tree 17 -> 70023 has two members and one
// descendant. That one is shown by the last part of its path, /usr/bin/edit as edit.
const std::string kAskTree = "End the process with ID 17 and its 1 descendants ?\n\nedit";

// The counts need not match the two members that were sent. The report is worded from this result
// alone: 1 ended, 2 had already ended, 1 was not permitted.
TreeEndResult partly() {
    TreeEndResult r;
    r.ended = {member(17)};
    r.notPermitted = {member(70023)};
    r.alreadyEnded = 2;
    return r;
}

TreeEndResult manyRefused() {
    TreeEndResult r;
    // Twelve ids, 4701 to 4712, two more than the report names: it lists 4701 to 4710 and then
    // says "and 2 more".
    for (std::uint32_t pid = 4701; pid <= 4712; ++pid) {
        r.notPermitted.push_back(member(pid));
    }
    r.failed = 1;
    r.ended = {member(17), member(18)};
    // Counted among those that ended and not on top of them: two in ended and one late child read
    // as "2 processes ended (1 of them started after the list was taken)".
    r.lateChildren = 1;
    return r;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EndTreeFlow,
    ::testing::Values(
        EndTreeCase{"nothing_selected", -1, IMessageBox::enter, {}, {}, {}, {}},
        // No descendants: the ordinary Kill, its box and its path.
        EndTreeCase{"leaf_is_an_ordinary_kill",
                    3,
                    IMessageBox::enter,
                    {},
                    {},
                    {{400000, 0}},
                    {"Your really want to kill the process with ID 400000 ?"}},
        EndTreeCase{"enter", 1, IMessageBox::enter, {}, {17, 70023}, {}, {kAskTree}},
        EndTreeCase{"cancel", 1, IMessageBox::cancel, {}, {}, {}, {kAskTree}},
        EndTreeCase{"partly",
                    1,
                    IMessageBox::enter,
                    partly(),
                    {17, 70023},
                    {},
                    {kAskTree, "1 process ended; 2 had already ended; 1 was not permitted "
                               "(ID 70023)."}},
        EndTreeCase{"many_refused",
                    1,
                    IMessageBox::enter,
                    manyRefused(),
                    {17, 70023},
                    {},
                    {kAskTree, "2 processes ended (1 of them started after the list was taken); "
                               "12 were not permitted (IDs 4701, 4702, 4703, 4704, 4705, 4706, "
                               "4707, 4708, 4709, 4710 and 2 more); 1 could not be ended."}}),
    [](const auto& testInfo) { return std::string(testInfo.param.what); });

// --- Retry as administrator -------------------------------------------------

using korv::test::PkexecStandIn;
constexpr const char* kHelperStandIn = "/bin/true"; // only its path is passed on
// Does two jobs: as a path with nothing there it keeps the retry from being offered, and the test
// recognises the row by this value. It also appears in the hint that tells the user what is
// missing.
constexpr const char* kNoHelper = "/nonexistent/libexec/korvelin/korvelin-kill";
// The label of the extra button. A box recorded with an empty label had no such button.
const std::string kRetry = "Retry as administrator";

// A panel on its own whose administrator's end runs a stand-in for pkexec
// doing `body`; with body nullptr pkexec is not installed.
struct AdminPanel {
    AdminPanel(const char* body, const char* helper) {
        if (body != nullptr) {
            pkexec.emplace(body);
        }
        panel.useAdministratorEnd(std::make_unique<korv::os::AdminEnd>(
            pkexec ? pkexec->path() : "/nonexistent/pkexec", helper));
    }
    // Declared first and so destroyed last: the script outlives the panel that may run it. Empty
    // means that pkexec is not installed.
    std::optional<PkexecStandIn> pkexec;
    std::unique_ptr<IFrameWindow> frame{hostFrame()};
    KorvdialogPnl panel{frame.get(), frame.get(), PI_Info};
};

// Another user's process, with the start time the snapshot took of it.
void othersProcess() {
    // The start time 987654 comes back in the arguments expected of the helper, so the two have to
    // change together.
    addStarted(4242, 1, 987654, "/usr/bin/others");
}

// Its line in the process list.
unsigned long othersLine() {
    const Lines names = tableNames();
    // The two spaces in front are the indent of a child of init. If the name is missing, the
    // result is the number of names, one past the last line.
    return static_cast<unsigned long>(std::find(names.begin(), names.end(), "  /usr/bin/others") -
                                      names.begin());
}

// One refused Kill and what the user does about it. The Kill question is the same in all rows and
// is left out of both lists.
struct AdminKillCase {
    const char* what;
    const char* body; // what the stand-in for pkexec does; nullptr: no pkexec
    const char* helper;
    // Must not be empty: the test reads its last element to tell whether the user stopped waiting.
    std::vector<IMessageBox::Response> answers; // to the boxes after the Kill box
    std::vector<std::string> boxes;             // the texts after the Kill box's
};

void PrintTo(const AdminKillCase& c, std::ostream* os) {
    *os << c.what;
}

class AdminKillFlow : public AppTest, public ::testing::WithParamInterface<AdminKillCase> {};

const std::string kNotKilled4242 = "The process with ID 4242 was not killed.\n\n";
// Built from the string above it, which has to stay above: such constants are initialised in the
// order they stand in the file.
const std::string kFailure4242 =
    kNotKilled4242 + korv::messages::killResult(korv::os::killNotPermitted);
// Also serves to recognise the waiting box among those shown, as the tests compare box texts with
// it.
const std::string kWaiting4242 =
    "Waiting for the administrator's authentication to end the process with ID 4242...";
// Starts the report when the helper ran and could not end the process. When the authentication
// itself failed, the report starts with kNotKilled4242 instead, as nothing was tried with more
// rights.
const std::string kEvenAsAdmin =
    "The process with ID 4242 was not killed, even as administrator.\n\n";
// Where the retry cannot be offered, the failure says what would work.
std::string noPkexecHint(const char* them) {
    // The argument is "it" for one process and "them" for the members of a tree. The first piece
    // is made a std::string so that + joins text instead of adding pointers.
    return std::string("\n\nTo end ") + them +
           " as administrator, install pkexec (/nonexistent/pkexec, in the package pkexec).";
}
const std::string kNoHelperHint =
    std::string("\n\nTo end it as administrator, run KORVELIN as installed (from its package or "
                "after make install): its helper program ") +
    kNoHelper + " is not installed here.";

// The source refuses the kill, so the failure box follows the question. From there the row's
// answers decide whether pkexec is run, and its exit code decides the last box.
TEST_P(AdminKillFlow, OffersTheRetryRunsTheHelperAndTellsTheResult) {
    const AdminKillCase& c = GetParam();
    // Has to come before the panel is built, since the panel lists the snapshot it finds and the
    // line is clicked afterwards.
    othersProcess();
    fake().setKillResult(korv::os::killNotPermitted);
    AdminPanel admin(c.body, c.helper);
    const std::optional<PkexecStandIn>& pkexec = admin.pkexec;
    KorvdialogPnl& panel = admin.panel;
    auto& list = child<IListBox>(panel, LB_PROCESSES);
    uitest::clickItem(list, othersLine());
    fake().addProcess(500000, 1, "/usr/bin/new"); // the rebuild shows it
    // For the Kill question, which is Enter in all rows; the row's own answers follow in the order
    // of the boxes.
    boxes_.answer(IMessageBox::enter);
    for (const IMessageBox::Response r : c.answers) {
        boxes_.answer(r);
    }
    uitest::click(child<IPushButton>(panel, PB_KILL));

    std::vector<std::string> texts = boxTexts(boxes_);
    // Question and failure box are there in every row. The index into the boxes and the erase
    // below rely on it.
    ASSERT_GE(texts.size(), 2u);
    // Offered only where both pkexec and the helper are installed.
    const bool offered = pkexec && std::string_view(c.helper) != kNoHelper;
    // Two rows answer retry although the box has no such button; they expect no further box and no
    // run. The helper is compared as a string_view because != on two char pointers would compare
    // addresses.
    EXPECT_EQ(boxes_.shown()[1].retryButton, offered ? kRetry : "");
    // From here texts[0] is the failure box and texts[1] the waiting box, one less than their
    // places in boxes_.shown().
    texts.erase(texts.begin());
    EXPECT_EQ(texts, c.boxes);
    // The box that waits for pkexec, and only that one, ends when it exits.
    for (std::size_t k = 0; k < boxes_.shown().size(); ++k) {
        EXPECT_EQ(boxes_.shown()[k].waited, boxes_.shown()[k].text == kWaiting4242) << k;
    }
    // When the user stops waiting at once, the stand-in may be ended before
    // it has recorded anything.
    const bool started = texts.size() > 1 && texts[1] == kWaiting4242;
    if (c.answers.back() != IMessageBox::cancel) {
        EXPECT_EQ(pkexec && pkexec->ran(), started);
    }
    if (started && pkexec->ran()) {
        // Ended at once, it may have recorded that it ran but not yet what it was given.
        const Lines args = pkexec->lines("args");
        if (c.answers.back() != IMessageBox::cancel || !args.empty()) {
            // The id, its start time and the signal, 15 for SIGTERM. With the start time the
            // helper can tell a process that has taken over the id; its exit code 4 in the rows
            // below reports that.
            EXPECT_EQ(args, (Lines{"--disable-internal-agent", c.helper, "4242", "987654", "15"}));
        }
    }
    // The source was asked once, before the retry. The administrator's end goes through pkexec and
    // leaves no second entry here.
    EXPECT_EQ(fake().kills, (std::vector<korv::os::ProcessKey>{{4242, 987654}}));
    EXPECT_EQ(uitest::listItems(list), tableNames());
    // The four standard lines, the other user's process and the one added after the click.
    EXPECT_EQ(list.count(), 6u);
    EXPECT_EQ(list.selection(), -1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AdminKillFlow,
    ::testing::Values(
        AdminKillCase{"ended",
                      "exit 0",
                      kHelperStandIn,
                      {IMessageBox::retry},
                      {kFailure4242, kWaiting4242,
                       "The process with ID 4242 was asked to end, as administrator."}},
        AdminKillCase{"already_ended",
                      "exit 3",
                      kHelperStandIn,
                      {IMessageBox::retry},
                      {kFailure4242, kWaiting4242,
                       kEvenAsAdmin + korv::messages::killResult(korv::os::killAlreadyEnded)}},
        AdminKillCase{"id_now_taken",
                      "exit 4",
                      kHelperStandIn,
                      {IMessageBox::retry},
                      {kFailure4242, kWaiting4242,
                       kEvenAsAdmin + korv::messages::killResult(korv::os::killIdReused)}},
        AdminKillCase{"not_permitted_even_to_root",
                      "exit 5",
                      kHelperStandIn,
                      {IMessageBox::retry},
                      {kFailure4242, kWaiting4242,
                       kEvenAsAdmin + korv::messages::killResult(korv::os::killNotPermitted)}},
        AdminKillCase{"other",
                      "exit 6",
                      kHelperStandIn,
                      {IMessageBox::retry},
                      {kFailure4242, kWaiting4242,
                       kEvenAsAdmin + korv::messages::killResult(korv::os::killFailed)}},
        AdminKillCase{
            "authentication_dismissed",
            "exit 126",
            kHelperStandIn,
            {IMessageBox::retry},
            {kFailure4242, kWaiting4242, kNotKilled4242 + "The authentication was cancelled."}},
        AdminKillCase{"not_authorised",
                      "exit 127",
                      kHelperStandIn,
                      {IMessageBox::retry},
                      {kFailure4242, kWaiting4242,
                       kNotKilled4242 + "The authentication was refused, or there was no way to "
                                        "ask for it (no authentication agent runs)."}},
        AdminKillCase{"helper_not_installed",
                      "exit 0",
                      kNoHelper,
                      {IMessageBox::retry},
                      {kFailure4242 + kNoHelperHint}},
        AdminKillCase{"stopped_waiting",
                      "exec sleep 1000",
                      kHelperStandIn,
                      {IMessageBox::retry, IMessageBox::cancel},
                      {kFailure4242, kWaiting4242,
                       "You stopped waiting for the authentication; the list shows what has "
                       "ended."}},
        AdminKillCase{"ok_declines", "exit 0", kHelperStandIn, {IMessageBox::ok}, {kFailure4242}},
        AdminKillCase{"no_pkexec",
                      nullptr,
                      kHelperStandIn,
                      {IMessageBox::retry},
                      {kFailure4242 + noPkexecHint("it")}}),
    [](const auto& testInfo) { return std::string(testInfo.param.what); });

// Ended as the administrator, the process still runs: the second Kill offers
// to end it at once, and its retry sends SIGKILL.
TEST_F(AppTest, ASecondKillAfterTheAdministratorsEndRequestRetriesAtOnce) {
    othersProcess();
    // Refuses in both passes, so the source's own kill cannot be what leads to the second
    // question; the helper's success in the first pass is.
    fake().setKillResult(korv::os::killNotPermitted);
    AdminPanel admin("exit 0", kHelperStandIn);
    const PkexecStandIn& pkexec = *admin.pkexec;
    KorvdialogPnl& panel = admin.panel;
    auto& list = child<IListBox>(panel, LB_PROCESSES);
    for (int pass = 0; pass < 2; ++pass) {
        // Selected anew in each pass, because the rebuild after the first one dropped the
        // selection.
        uitest::clickItem(list, othersLine());
        boxes_.answer(IMessageBox::enter).answer(IMessageBox::retry);
        uitest::click(child<IPushButton>(panel, PB_KILL));
    }
    // Four boxes for each pass: question, failure, wait and report. The second pass differs in its
    // question and in its report, which says "ended at once" instead of "asked to end".
    EXPECT_EQ(
        boxTexts(boxes_),
        (Lines{"Your really want to kill the process with ID 4242 ?", kFailure4242, kWaiting4242,
               "The process with ID 4242 was asked to end, as administrator.",
               "The process with ID 4242 has not ended. End it at once ?", kFailure4242,
               kWaiting4242, "The process with ID 4242 was ended at once, as administrator."}));
    // Shows the last run alone. Its signal is 9, SIGKILL, where a first request sends 15.
    EXPECT_EQ(pkexec.lines("args"),
              (Lines{"--disable-internal-agent", kHelperStandIn, "4242", "987654", "9"}));
    // Each pass tries the source first, without the administrator, and already with the signal
    // that the retry then uses.
    EXPECT_EQ(fake().killSignals, (std::vector<EndSignal>{EndSignal::request, EndSignal::atOnce}));
}

// The members of the tree 17 -> 70023 that End tree was refused, and the
// administrator's run for them.
struct AdminTreeCase {
    // Names the row, and so must be unique and free of spaces and punctuation other than
    // underscores.
    const char* what;
    const char* body;               // the stand-in for pkexec; nullptr: no pkexec
    IMessageBox::Response answer;   // to the report box
    std::vector<std::string> boxes; // after the End tree box and the report box
};

void PrintTo(const AdminTreeCase& c, std::ostream* os) {
    *os << c.what;
}

class AdminTreeFlow : public AppTest, public ::testing::WithParamInterface<AdminTreeCase> {};

// Two members need different start times here, so that the arguments show each id paired with its
// own.
TreeMember refusedMember(std::uint32_t pid, std::uint64_t start) {
    TreeMember m = member(pid);
    m.key.startTime = start;
    return m;
}

// 70024 appears in this result and not in the snapshot, so its presence in the helper's arguments
// shows that the retry takes its members from the result.
TreeEndResult twoRefused() {
    TreeEndResult r;
    r.ended = {member(17)};
    r.notPermitted = {refusedMember(70023, 555), refusedMember(70024, 556)};
    return r;
}

const std::string kTwoRefused = "1 process ended; 2 were not permitted (IDs 70023, 70024).";
const std::string kWaitingTree =
    "Waiting for the administrator's authentication to end 2 processes of the tree...";

// After a tree end with two refusals, checks that one run of pkexec covers both, so that the user
// authenticates once, and that its answer is turned into a second report.
TEST_P(AdminTreeFlow, OffersTheRetryForTheRefusedMembersInOneRun) {
    const AdminTreeCase& c = GetParam();
    fake().treeEnds.clear();
    fake().setTreeEndResult(twoRefused());
    AdminPanel admin(c.body, kHelperStandIn);
    const std::optional<PkexecStandIn>& pkexec = admin.pkexec;
    KorvdialogPnl& panel = admin.panel;
    uitest::clickItem(child<IListBox>(panel, LB_PROCESSES), 1);
    boxes_.answer(IMessageBox::enter).answer(c.answer);
    ICommandEvent e(IEvent(&panel, kMsgCommand, CMD_ENDTREE, kCmdSrcMenu));
    EXPECT_TRUE(panel.command(e));

    std::vector<std::string> texts = boxTexts(boxes_);
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts[0], kAskTree);
    EXPECT_EQ(texts[1], pkexec ? kTwoRefused : kTwoRefused + noPkexecHint("them"));
    EXPECT_EQ(boxes_.shown()[1].retryButton, pkexec ? kRetry : "");
    // Drops the question and the report, so texts[0] is now the waiting box, which is number 2 in
    // boxes_.shown().
    texts.erase(texts.begin(), texts.begin() + 2);
    EXPECT_EQ(texts, c.boxes);
    const bool started = !texts.empty() && texts[0] == kWaitingTree;
    EXPECT_EQ(pkexec && pkexec->ran(), started);
    if (started) {
        EXPECT_TRUE(boxes_.shown()[2].waited);
        // Id and start time in pairs, then the signal once for all of them. Process 17 is not
        // among them, as it had ended already.
        EXPECT_EQ(pkexec->lines("args"), (Lines{"--disable-internal-agent", kHelperStandIn, "70023",
                                                "555", "70024", "556", "15"}));
    }
    // The retry does not go through the source, so the first tree end stays the only one.
    EXPECT_EQ(fake().treeEnds.size(), 1u);
    EXPECT_EQ(child<IListBox>(panel, LB_PROCESSES).selection(), -1);
}

// Exit code 0 stands for all ended. With 7 the helper prints a line with id and result for each
// process, using the codes of a single kill: "70024 3" is one that had already ended, "70023 5"
// one not permitted. The third row prints the ids in the other order, so the lines have to be
// matched by id.
INSTANTIATE_TEST_SUITE_P(
    Cases, AdminTreeFlow,
    ::testing::Values(
        AdminTreeCase{"all_ended",
                      "exit 0",
                      IMessageBox::retry,
                      {kWaitingTree, "As administrator: 2 processes ended."}},
        AdminTreeCase{"one_had_ended",
                      "printf '70023 0\\n70024 3\\n'; exit 7",
                      IMessageBox::retry,
                      {kWaitingTree, "As administrator: 1 process ended; 1 had already ended."}},
        AdminTreeCase{"one_refused_even_to_root",
                      "printf '70024 0\\n70023 5\\n'; exit 7",
                      IMessageBox::retry,
                      {kWaitingTree, "As administrator: 1 process ended; 1 was not permitted "
                                     "(ID 70023)."}},
        AdminTreeCase{"not_authorised",
                      "exit 127",
                      IMessageBox::retry,
                      {kWaitingTree,
                       "The processes that were not permitted were not ended.\n\nThe "
                       "authentication was refused, or there was no way to ask for it (no "
                       "authentication agent runs)."}},
        AdminTreeCase{"ok_declines", "exit 0", IMessageBox::ok, {}},
        AdminTreeCase{"no_pkexec", nullptr, IMessageBox::retry, {}}),
    [](const auto& testInfo) { return std::string(testInfo.param.what); });

// The second End tree's pass ends at once, and so does its retry.
TEST_F(AppTest, TheRetryOfTheSecondEndTreeSendsSigkill) {
    fake().treeEnds.clear();
    // Set once and used by both passes: the source refuses the same two members again.
    fake().setTreeEndResult(twoRefused());
    AdminPanel admin("exit 0", kHelperStandIn);
    const PkexecStandIn& pkexec = *admin.pkexec;
    KorvdialogPnl& panel = admin.panel;
    for (int pass = 0; pass < 2; ++pass) {
        // The fake's snapshot still lists 17 after its reported end, and that makes the second
        // pass a repeated End tree of the same process.
        uitest::clickItem(child<IListBox>(panel, LB_PROCESSES), 1);
        boxes_.answer(IMessageBox::enter).answer(IMessageBox::retry);
        ICommandEvent e(IEvent(&panel, kMsgCommand, CMD_ENDTREE, kCmdSrcMenu));
        panel.command(e);
    }
    EXPECT_EQ(boxTexts(boxes_),
              (Lines{kAskTree, kTwoRefused, kWaitingTree, "As administrator: 2 processes ended.",
                     "The tree of the process with ID 17 has not ended. End it at once ?",
                     kTwoRefused, kWaitingTree, "As administrator: 2 processes ended."}));
    // The second tree end must itself be sent at once; that alone does not prove the retry, whose
    // signal is checked below as the 9 at the end of the arguments.
    ASSERT_EQ(fake().treeEnds.size(), 2u);
    EXPECT_EQ(fake().treeEnds[1].signal, EndSignal::atOnce);
    EXPECT_EQ(pkexec.lines("args"), (Lines{"--disable-internal-agent", kHelperStandIn, "70023",
                                           "555", "70024", "556", "9"}));
}

// A member that End tree sent the end request and that still runs is ended
// at once by Kill; a process that took a member's id meanwhile is asked the
// first question.
TEST_F(AppTest, KillOfAMemberThatSurvivedEndTreeOffersToEndItAtOnce) {
    // Both rows end the tree, change the snapshot and press Kill on 70023; its start time alone
    // decides which question follows.
    struct Case {
        const char* what;
        std::uint64_t startNow; // 70023's start time after End tree
        const char* question;
        EndSignal signal;
    };
    // The tree is ended while 70023 has start time 60. With 60 afterwards it is the same process;
    // with 61 the id belongs to another one.
    const Case cases[] = {
        {"survived", 60, "The process with ID 70023 has not ended. End it at once ?",
         EndSignal::atOnce},
        {"id_taken", 61, "Your really want to kill the process with ID 70023 ?",
         EndSignal::request},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeProcessSource& f = fake();
        // Replaces the whole snapshot, so the lines are the same each time: init at 0, 17 at 1 and
        // 70023 at 2.
        const auto snapshot = [&](std::uint64_t start) {
            f.clear();
            addStarted(1, 0, 1);
            addStarted(17, 1, 50);
            addStarted(70023, 17, start);
        };
        snapshot(60);
        f.kills.clear();
        f.killSignals.clear();
        f.treeEnds.clear();
        f.clearTreeEndResult();
        // A new record of boxes for each row, so that the count of two and the index 1 below hold
        // in the second row too.
        uitest::MessageBoxAnswers boxes;
        std::unique_ptr<IFrameWindow> frame(hostFrame());
        KorvdialogPnl panel(frame.get(), frame.get(), PI_Info);
        auto& list = child<IListBox>(panel, LB_PROCESSES);
        uitest::clickItem(list, 1);
        // The first Enter is for the End tree box, the second for the Kill question that comes
        // after the refresh.
        boxes.answer(IMessageBox::enter).answer(IMessageBox::enter);
        ICommandEvent e(IEvent(&panel, kMsgCommand, CMD_ENDTREE, kCmdSrcMenu));
        panel.command(e);
        ASSERT_EQ(f.treeEnds.size(), 1u);

        snapshot(c.startNow);
        // Without this refresh the panel would still hold the start time from before, and the row
        // with the taken id would test nothing.
        panel.command(*std::make_unique<ICommandEvent>(
            IEvent(&panel, kMsgCommand, PB_REFRESH, kCmdSrcPushButton)));
        uitest::clickItem(list, 2);
        uitest::click(child<IPushButton>(panel, PB_KILL));
        ASSERT_EQ(boxes.shown().size(), 2u);
        EXPECT_EQ(boxes.shown()[1].text, c.question);
        // The key carries the start time of the refreshed snapshot, so the process the user sees
        // is the one acted on.
        EXPECT_EQ(f.kills, (std::vector<korv::os::ProcessKey>{{70023, c.startNow}}));
        EXPECT_EQ(f.killSignals, (std::vector<EndSignal>{c.signal}));
    }
}

// A make with twelve compilers, one of them with a child of its own, and this
// program among them.
TEST_F(AppTest, EndTreeBoxNamesTenDescendantsCountsTheRestAndWarnsOfItself) {
    FakeProcessSource& f = fake();
    f.clear();
    f.treeEnds.clear();
    f.clearTreeEndResult();
    f.addProcess(1, 0, "/sbin/init");
    f.addProcess(100, 1, "/usr/bin/make");
    // Ids 101 to 112, named cc1 to cc12, all children of make.
    for (std::uint32_t k = 1; k <= 12; ++k) {
        f.addProcess(100 + k, 100, "/usr/lib/gcc/cc" + std::to_string(k));
    }
    // A child of 101, so it follows cc1 directly in the box and in the members, ahead of cc2.
    f.addProcess(200, 101, "/opt/korvelin/bin/korvelin");
    f.addProcess(300, 1, "/usr/bin/sibling");
    // Makes 200 count as this program, which adds the warning at the end of the box.
    f.setSelfPid(200);
    std::unique_ptr<IFrameWindow> frame(hostFrame());
    KorvdialogPnl panel(frame.get(), frame.get(), PI_Info);
    uitest::clickItem(child<IListBox>(panel, LB_PROCESSES), 1);
    boxes_.answer(IMessageBox::enter);
    ICommandEvent e(IEvent(&panel, kMsgCommand, CMD_ENDTREE, kCmdSrcAccelerator));
    panel.command(e);
    // Taken back before the checks, since the fake would otherwise go on treating 200 as this
    // program.
    f.setSelfPid(0);

    // Twelve compilers and korvelin make 13 descendants. Ten are named, cc1, korvelin and cc2 to
    // cc9, which leaves 3. The sibling under init is in neither the count nor the names.
    EXPECT_EQ(boxTexts(boxes_),
              (std::vector<std::string>{"End the process with ID 100 and its 13 descendants ?\n\n"
                                        "cc1\nkorvelin\ncc2\ncc3\ncc4\ncc5\ncc6\ncc7\ncc8\ncc9\n"
                                        "... and 3 more\n\n"
                                        "This program is part of the tree and ends too."}));
    ASSERT_EQ(f.treeEnds.size(), 1u);
    // The box shortens its list, the end does not: all 14 processes are sent, make first and each
    // parent before its children.
    EXPECT_EQ(memberPids(f.treeEnds[0].members),
              (std::vector<std::uint32_t>{100, 101, 200, 102, 103, 104, 105, 106, 107, 108, 109,
                                          110, 111, 112}));
}

// The tree 17 -> 70023 -> 70030 is sent the end request; 17 ignores it, 70023
// ends and 70030 is adopted by init, and a stranger takes the id 70023.
TEST_F(AppTest, SecondEndTreeOfTheSameProcessEndsTheMembersLeftAtOnce) {
    FakeProcessSource& f = fake();
    f.clear();
    f.treeEnds.clear();
    f.clearTreeEndResult();
    // The last number is the start time. Together with the id it is what lets the second End tree
    // recognise a member.
    addStarted(1, 0, 1);
    addStarted(17, 1, 50);
    addStarted(70023, 17, 60);
    addStarted(70030, 70023, 70);
    addStarted(400, 1, 80);
    std::unique_ptr<IFrameWindow> frame(hostFrame());
    KorvdialogPnl panel(frame.get(), frame.get(), PI_Info);
    auto& list = child<IListBox>(panel, LB_PROCESSES);
    const auto endTree = [&] {
        ICommandEvent e(IEvent(&panel, kMsgCommand, CMD_ENDTREE, kCmdSrcMenu));
        panel.command(e);
    };
    uitest::clickItem(list, 1);
    // One Enter for each box to come: the first End tree, the ordinary Kill of 400 and the second
    // End tree.
    boxes_.answer(IMessageBox::enter).answer(IMessageBox::enter).answer(IMessageBox::enter);
    endTree();

    // The snapshot after the first end: 17 is unchanged, 70030 has a new parent and the same start
    // time 70, and 70023 has start time 90 where the member had 60.
    f.clear();
    addStarted(1, 0, 1);
    addStarted(17, 1, 50);
    addStarted(70030, 1, 70);
    addStarted(70023, 1, 90); // the stranger
    addStarted(400, 1, 80);
    panel.command(*std::make_unique<ICommandEvent>(
        IEvent(&panel, kMsgCommand, PB_REFRESH, kCmdSrcPushButton)));
    // Another process first: its first End tree is an ordinary one.
    uitest::clickItem(list, 4); // 400, no descendants: the ordinary Kill
    endTree();
    // The End tree of 400 in between must not make the panel forget what it sent to the tree of
    // 17.
    uitest::clickItem(list, 1);
    endTree();

    EXPECT_EQ(boxTexts(boxes_),
              (std::vector<std::string>{
                  "End the process with ID 17 and its 2 descendants ?\n\np70023\np70030",
                  "Your really want to kill the process with ID 400 ?",
                  "The tree of the process with ID 17 has not ended. End it at once ?"}));
    ASSERT_EQ(f.treeEnds.size(), 2u);
    EXPECT_EQ(f.treeEnds[0].signal, EndSignal::request);
    EXPECT_EQ(f.treeEnds[1].signal, EndSignal::atOnce);
    // 70030 is no longer below 17, yet it is ended: it is known by its key from the first pass.
    // 70023 is left out because its start time differs.
    EXPECT_EQ(memberPids(f.treeEnds[1].members), (std::vector<std::uint32_t>{17, 70030}));
    EXPECT_EQ(f.kills, (std::vector<korv::os::ProcessKey>{{400, 80}}));
}

// While the End tree box was open, a member double-forked: the daemon it
// left runs outside the tree, and the end lists it (with its child). After
// the report, a box names them by id and program and asks; only Enter ends
// them, through the same tree end, by the keys they were listed with.
TEST_F(AppTest, ProcessesThatLeftTheTreeAreOfferedAndEndedOnlyOnEnter) {
    // The programs are shown as in the End tree box: the path is cut to daemon, while "~ worker"
    // keeps its mark.
    const std::string ask =
        "2 processes that started after the list was taken now run outside the tree, each in "
        "the same session, process group or control group as a member of the tree but not as "
        "its parent, or started by one of these. The system does not record which process "
        "started them, so they were not ended:\n\nID 70500: daemon\nID 70501: ~ worker\n\n"
        "End them too ?";
    // The same scene twice: Enter must lead to a second tree end, Cancel must leave the two
    // processes alone.
    for (const IMessageBox::Response answer : {IMessageBox::enter, IMessageBox::cancel}) {
        FakeProcessSource& f = fake();
        f.clear();
        f.treeEnds.clear();
        addStarted(1, 0, 1);
        addStarted(17, 1, 50);
        addStarted(70023, 17, 60);
        TreeEndResult r;
        r.ended = {member(17), member(70023)};
        // The start times 900 and 910 are found nowhere else, so finding them in the second end
        // proves that the listed keys were used.
        r.outside = {TreeMember{.key = {70500, 900}, .parentPid = 1, .name = "/usr/sbin/daemon"},
                     TreeMember{.key = {70501, 910}, .parentPid = 70500, .name = "~ worker"}};
        f.setTreeEndResult(r);
        std::unique_ptr<IFrameWindow> frame(hostFrame());
        KorvdialogPnl panel(frame.get(), frame.get(), PI_Info);
        uitest::clickItem(child<IListBox>(panel, LB_PROCESSES), 1);
        // The fixture's record of boxes runs on through both rounds; the texts of the earlier
        // round are skipped from here. The signed type suits the iterator arithmetic below.
        const auto before = static_cast<std::ptrdiff_t>(boxes_.shown().size());
        boxes_.answer(IMessageBox::enter).answer(answer);
        ICommandEvent e(IEvent(&panel, kMsgCommand, CMD_ENDTREE, kCmdSrcMenu));
        panel.command(e);
        f.clearTreeEndResult();

        const std::vector<std::string> texts = boxTexts(boxes_);
        // Two boxes in both rounds: the question and the offer. Nothing more is shown after Enter
        // or Cancel.
        EXPECT_EQ(std::vector<std::string>(texts.begin() + before, texts.end()),
                  (std::vector<std::string>{
                      "End the process with ID 17 and its 1 descendants ?\n\np70023", ask}));
        ASSERT_EQ(f.treeEnds.size(), answer == IMessageBox::enter ? 2u : 1u);
        if (answer == IMessageBox::enter) {
            // It is the second tree end of the round but the first for these processes, so they
            // are asked to end and not ended at once.
            EXPECT_EQ(f.treeEnds[1].signal, EndSignal::request);
            std::vector<korv::os::ProcessKey> keys;
            for (const TreeMember& m : f.treeEnds[1].members) {
                keys.push_back(m.key);
            }
            EXPECT_EQ(keys, (std::vector<korv::os::ProcessKey>{{70500, 900}, {70501, 910}}));
        }
    }
}

// Follows the menu item and the Kill button through nothing selected, a line selected and the
// rebuild after an end; the two must change together.
TEST_F(AppTest, EndTreeIsGreyedExactlyWhenKillIsAndCtrlTReachesIt) {
    boxes_.answer(IMessageBox::ok); // no help file here
    KorvelinWin win(IWindow::desktopWindow(), nullptr);
    win.show();
    // The box about the help file must have used up its answer by now. Otherwise the Enter queued
    // later would go to the wrong box, and the index 1 below would not be the End tree question.
    ASSERT_EQ(boxes_.shown().size(), 1u);
    auto& list = child<IListBox>(*win.panel(), LB_PROCESSES);
    auto& kill = child<IPushButton>(*win.panel(), PB_KILL);
    // The ~ stands before the mnemonic letter, and the text after the tab is the shortcut shown
    // beside the item.
    EXPECT_EQ(win.menuBar().itemText(CMD_ENDTREE), "End ~tree...\tCtrl+T");
    EXPECT_FALSE(win.menuBar().isItemEnabled(CMD_ENDTREE));
    EXPECT_FALSE(kill.isTabStop());
    uitest::clickItem(list, 1);
    EXPECT_TRUE(win.menuBar().isItemEnabled(CMD_ENDTREE));
    EXPECT_TRUE(kill.isTabStop());
    fake().treeEnds.clear();
    fake().clearTreeEndResult();
    boxes_.answer(IMessageBox::enter);
    uitest::sendKey(win, 't', uitest::control);
    ASSERT_EQ(boxes_.shown().size(), 2u);
    EXPECT_EQ(boxes_.shown()[1].text, kAskTree);
    EXPECT_EQ(fake().treeEnds.size(), 1u);
    // The command rebuilt the lists without a selection, so both are greyed again without a
    // further click.
    EXPECT_FALSE(win.menuBar().isItemEnabled(CMD_ENDTREE));
    EXPECT_FALSE(kill.isTabStop());
}

TEST_F(AppTest, TheContextMenuEndsTheTreeOfItsLineAndGreysEndTreeWithKill) {
    KorvelinWin win(IWindow::desktopWindow(), nullptr);
    win.show();
    auto& list = child<IListBox>(*win.panel(), LB_PROCESSES);
    EXPECT_EQ(uitest::popupMenuItemEnabled(CMD_ENDTREE), std::optional<bool>(false));
    // The right click must select the line under it first, as the menu's command acts on the
    // selection.
    uitest::rightClickItem(list, 1);
    EXPECT_EQ(list.selection(), 1);
    EXPECT_EQ(uitest::popupMenuItemEnabled(CMD_ENDTREE), std::optional<bool>(true));
    EXPECT_TRUE(win.menuBar().isItemEnabled(CMD_ENDTREE));
    fake().treeEnds.clear();
    fake().clearTreeEndResult();
    boxes_.answer(IMessageBox::enter);
    ASSERT_TRUE(uitest::choosePopupMenuItem(CMD_ENDTREE));
    ASSERT_FALSE(boxes_.shown().empty());
    EXPECT_EQ(boxes_.shown().back().text, kAskTree);
    ASSERT_EQ(fake().treeEnds.size(), 1u);
    // The root of the tree comes first, and it must be the process of the line that was
    // right-clicked.
    EXPECT_EQ(fake().treeEnds[0].members.front().key.pid, 17u);
    // The lists were rebuilt without a selection: greyed as Kill is.
    EXPECT_EQ(list.selection(), -1);
    EXPECT_FALSE(child<IPushButton>(*win.panel(), PB_KILL).isTabStop());
    EXPECT_EQ(uitest::popupMenuItemEnabled(CMD_ENDTREE), std::optional<bool>(false));
}

// --- A second Kill ------------------------------------------------------------

TEST_F(AppTest, ASecondKillOfTheSameProcessEndsItAtOnce) {
    KorvelinWin win(IWindow::desktopWindow(), nullptr);
    win.show();
    auto& list = child<IListBox>(*win.panel(), LB_PROCESSES);
    // Selects the line, confirms and returns the text of the last box. That is the question as
    // long as the kill succeeds, because success shows no box after it.
    const auto killLine = [&](unsigned long line) {
        uitest::clickItem(list, line);
        boxes_.answer(IMessageBox::enter);
        uitest::click(child<IPushButton>(*win.panel(), PB_KILL));
        return boxes_.shown().back().text;
    };
    EXPECT_EQ(killLine(2), "Your really want to kill the process with ID 70023 ?");
    // It ignored the request and is listed again.
    EXPECT_EQ(killLine(2), "The process with ID 70023 has not ended. End it at once ?");
    EXPECT_EQ(boxes_.shown().back().title, "KORVELIN - Kill");
    // The changed question has to go with a changed signal: the second Enter ends the process at
    // once.
    EXPECT_EQ(fake().killSignals, (std::vector<korv::os::EndSignal>{korv::os::EndSignal::request,
                                                                    korv::os::EndSignal::atOnce}));
    // Another process (line 3) gets the first question.
    EXPECT_EQ(killLine(3), "Your really want to kill the process with ID 400000 ?");

    // The same id with another start time is another process.
    fake().clear();
    fake().addProcess({.pid = 70023, .parentPid = 0, .module = "/usr/bin/edit", .startTime = 7});
    uitest::click(child<IPushButton>(*win.panel(), PB_REFRESH));
    EXPECT_EQ(killLine(0), "Your really want to kill the process with ID 70023 ?");
}

// The counterpart of the test above: a request that was refused was not delivered, so a second
// Kill has to ask the first question again.
TEST_F(AppTest, AFailedFirstKillDoesNotArmTheForceEnd) {
    fake().setKillResult(korv::os::killNotPermitted);
    KorvelinWin win(IWindow::desktopWindow(), nullptr);
    auto& list = child<IListBox>(*win.panel(), LB_PROCESSES);
    // Boxes that were shown before this point are left out of the count.
    const std::size_t before = boxes_.shown().size();
    for (int round = 0; round < 2; ++round) {
        uitest::clickItem(list, 2);
        boxes_.answer(IMessageBox::enter);
        uitest::click(child<IPushButton>(*win.panel(), PB_KILL));
    }
    // question, failure, question, failure
    ASSERT_EQ(boxes_.shown().size(), before + 4);
    // The boxes come in pairs, question and failure, so before + 2 is the question of the second
    // round.
    EXPECT_EQ(boxes_.shown()[before + 2].text,
              "Your really want to kill the process with ID 70023 ?");
}

} // namespace
