/*
 * Builds the text shown for one row of the process table. ProcTipText asks the table's source for
 * the facts of that row's process, ProcTipLines turns the answer into lines, and joinLines makes
 * one string of them. The facts are read during the call while the figures appended after them
 * belong to the last refresh, so the two parts can describe slightly different moments.
 */
#include "ProcessTip.hpp"

#include "ProcessDetails.hpp"
#include "ProcessFigures.hpp"
#include "ProcessInfo.hpp"
#include "Words.hpp"

using korv::words::fill;
using korv::words::tr;
using korv::words::trc;

namespace {

// The separator goes in before a line once there is text, so the result has no trailing newline.
// An empty line in the middle is kept ("a", "", "b" gives "a\n\nb"), but empty lines at the start
// vanish.
std::string joinLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        if (!text.empty()) {
            text += '\n';
        }
        text += line;
    }
    return text;
}

} // namespace

// Case matters: 'T' and 't' are different states, while 'X' and 'x' share one text. Letters
// without a case here fall through to "unknown".
const char* ProcStateText(char state) {
    switch (state) {
    case 'R':
        return trc("a process state", "running");
    case 'S':
        return trc("a process state", "sleeping");
    case 'D':
        return trc("a process state", "waiting for input or output");
    case 'I':
        return trc("a process state", "idle");
    case 'T':
        // SIGSTOP (Pause) or a terminal's Ctrl+Z: it runs again when continued.
        return trc("a process state", "paused");
    case 't':
        return trc("a process state", "stopped by a debugger");
    case 'Z':
        return trc("a process state", "zombie (ended, not yet collected by its parent)");
    case 'X':
    case 'x':
        return trc("a process state", "dead");
    case 'P':
        return trc("a process state", "parked");
    case 'W':
        return trc("a process state", "waking");
    case 'K':
        return trc("a process state", "ending");
    default:
        return trc("a process state", "unknown");
    }
}

std::string LocalDateTime(std::time_t when) {
    std::tm local{};
    // The conversion fails when the year does not fit in the tm structure.
    if (::localtime_r(&when, &local) == nullptr) {
        return trc("a date", "unknown");
    }
    char text[64];
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    // strftime returns 0 when the result does not fit, and the buffer's contents are then
    // unspecified, so it must not be read.
    return n == 0 ? std::string(trc("a date", "unknown")) : std::string(text, n);
}

// Only an ok read gets past the switch; the two early answers do not touch facts.
std::vector<std::string> ProcTipLines(std::uint32_t pid, korv::os::FactsRead read,
                                      const korv::os::ProcessFacts& facts) {
    switch (read) {
    case korv::os::FactsRead::ended:
        return {tr("This process has ended.")};
    case korv::os::FactsRead::refused:
        return {fill(tr("Process ID : %1"), {std::to_string(pid)}),
                tr("The details of this process may not be read.")};
    case korv::os::FactsRead::ok:
        break;
    }
    std::vector<std::string> lines;
    lines.push_back(fill(tr("Process ID : %1"), {std::to_string(pid)}));
    // Three outcomes: no uid stays "unknown", uid 1000 without a name gives "user 1000", and uid 0
    // named root gives "root (0)". The test is for presence, so uid 0 counts as known.
    std::string owner = trc("an owner", "unknown");
    if (facts.uid) {
        const std::string uid = std::to_string(*facts.uid);
        // TRANSLATORS: %1 is a user ID, a number (the user has no name).
        owner = facts.user.empty() ? fill(tr("user %1"), {uid})
                                   // TRANSLATORS: %1 is a user's name, %2 the user ID.
                                   : fill(tr("%1 (%2)"), {facts.user, uid});
    }
    // TRANSLATORS: the lines of the tip of a process; %1 is the value.
    lines.push_back(fill(tr("Owner : %1"), {owner}));
    lines.push_back(fill(tr("State : %1"), {ProcStateText(facts.state)}));
    lines.push_back(
        fill(tr("Started : %1"),
             {facts.startedAt ? LocalDateTime(static_cast<std::time_t>(*facts.startedAt))
                              : std::string(trc("a date", "unknown"))}));
    // Kernel threads and zombies have no arguments.
    lines.push_back(fill(tr("Command line : %1"),
                         {facts.commandLine.empty()
                              ? std::string(trc("a command line", "none"))
                              // TRANSLATORS: %1 is a command line that was cut short.
                              : (facts.commandLineCut ? fill(tr("%1 ..."), {facts.commandLine})
                                                      : facts.commandLine)}));
    for (std::string& line : ProcOriginLines(facts.origin)) {
        lines.push_back(std::move(line));
    }
    return lines;
}

std::string ProcTipText(PI_Object& table, int index) {
    korv::os::ProcessFacts facts;
    const std::uint32_t pid = table.ProcId(index);
    // The row's key is passed, not just its pid, so that a new process reusing the number is not
    // described as this one.
    const korv::os::FactsRead read = table.Source().facts(table.ProcKey(index), facts);
    std::vector<std::string> lines = ProcTipLines(pid, read, facts);
    // The figures of the last refresh, for a process that still runs.
    if (read == korv::os::FactsRead::ok) {
        for (std::string& line : ProcFigureLines(table, index)) {
            lines.push_back(std::move(line));
        }
    }
    return joinLines(lines);
}
