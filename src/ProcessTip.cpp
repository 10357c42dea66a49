#include "ProcessTip.hpp"

#include "ProcessDetails.hpp"
#include "ProcessFigures.hpp"
#include "ProcessInfo.hpp"

namespace {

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

const char* ProcStateText(char state) {
    switch (state) {
    case 'R':
        return "running";
    case 'S':
        return "sleeping";
    case 'D':
        return "waiting for input or output";
    case 'I':
        return "idle";
    case 'T':
        // SIGSTOP (Pause) or a terminal's Ctrl+Z: it runs again when continued.
        return "paused";
    case 't':
        return "stopped by a debugger";
    case 'Z':
        return "zombie (ended, not yet collected by its parent)";
    case 'X':
    case 'x':
        return "dead";
    case 'P':
        return "parked";
    case 'W':
        return "waking";
    case 'K':
        return "ending";
    default:
        return "unknown";
    }
}

std::string LocalDateTime(std::time_t when) {
    std::tm local{};
    if (::localtime_r(&when, &local) == nullptr) {
        return "unknown";
    }
    char text[64];
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return n == 0 ? std::string("unknown") : std::string(text, n);
}

std::vector<std::string> ProcTipLines(std::uint32_t pid, korv::os::FactsRead read,
                                      const korv::os::ProcessFacts& facts) {
    switch (read) {
    case korv::os::FactsRead::ended:
        return {"This process has ended."};
    case korv::os::FactsRead::refused:
        return {"Process ID : " + std::to_string(pid),
                "The details of this process may not be read."};
    case korv::os::FactsRead::ok:
        break;
    }
    std::vector<std::string> lines;
    lines.push_back("Process ID : " + std::to_string(pid));
    std::string owner = "unknown";
    if (facts.uid) {
        owner = facts.user.empty() ? "user " + std::to_string(*facts.uid)
                                   : facts.user + " (" + std::to_string(*facts.uid) + ")";
    }
    lines.push_back("Owner : " + owner);
    lines.push_back(std::string("State : ") + ProcStateText(facts.state));
    lines.push_back("Started : " + (facts.startedAt
                                        ? LocalDateTime(static_cast<std::time_t>(*facts.startedAt))
                                        : std::string("unknown")));
    // Kernel threads and zombies have no arguments.
    lines.push_back("Command line : " +
                    (facts.commandLine.empty()
                         ? std::string("none")
                         : facts.commandLine + (facts.commandLineCut ? " ..." : "")));
    for (std::string& line : ProcOriginLines(facts.origin)) {
        lines.push_back(std::move(line));
    }
    return lines;
}

std::string ProcTipText(PI_Object& table, int index) {
    korv::os::ProcessFacts facts;
    const std::uint32_t pid = table.ProcId(index);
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
