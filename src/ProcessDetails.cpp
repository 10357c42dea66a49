#include "ProcessDetails.hpp"

#include "os/StatusBuffer.hpp"
#include "res/TextCodec.hpp"

#include <charconv>
#include <cstdint>

namespace sb = korv::os::sb;

std::string ProcLineDescription(const PI_Object& table, int index) {
    // From the name's two parts: a deep entry's blanks are never built.
    std::string_view path = table.ProcPath(index);
    std::size_t blanks = table.ProcIndent(index);
    while (path.starts_with(' ')) {
        path.remove_prefix(1);
        ++blanks;
    }
    // One allocation: the list asks this of every line of every rebuild.
    char depth[24];
    char id[24];
    const std::string_view d(depth, std::to_chars(depth, depth + sizeof depth, blanks / 2).ptr);
    const std::string_view p(id, std::to_chars(id, id + sizeof id, table.ProcId(index)).ptr);
    std::string text;
    text.reserve(32 + d.size() + p.size() + path.size());
    text.append("Depth ").append(d).append(", process ID ").append(p).append(", ").append(path);
    if ((table.ProcFlags(index) & sb::kFlagStopped) != 0) {
        text.append(", paused");
    }
    return text;
}

std::string ProgramFileName(std::string_view name) {
    while (!name.empty() && name.front() == ' ') {
        name.remove_prefix(1);
    }
    if (name.starts_with('[')) {
        return std::string(name); // a kernel thread's name may hold '/' ("kworker/0:1")
    }
    constexpr std::string_view kChosen = "~ ";
    std::string out;
    if (name.starts_with(kChosen)) {
        out = kChosen;
        name.remove_prefix(kChosen.size());
    }
    if (const std::size_t slash = name.rfind('/'); slash != std::string_view::npos) {
        name.remove_prefix(slash + 1);
    }
    return out.append(name);
}

namespace {

// What the "Process Name :" line adds where the name is not the path of the
// entry's program file.
const char* nameOriginText(sb::NameOrigin origin) {
    switch (origin) {
    case sb::NameOrigin::programFile:
        return "";
    case sb::NameOrigin::argv0:
        return " (its first argument, which the process chose; not its program file)";
    case sb::NameOrigin::comm:
        return " (its command name, which the process chose; not its program file)";
    case sb::NameOrigin::kernelThread:
        return " (a kernel thread, by its flags)";
    case sb::NameOrigin::unknown:
        return " (unknown: nothing of the process can be read)";
    }
    return "";
}

} // namespace

std::vector<std::string> ProcDetailLines(PI_Object& table, int index) {
    std::vector<std::string> lines;
    // The display name without its leading blanks, whole.
    std::string_view name = table.ProcPath(index);
    while (name.starts_with(' ')) {
        name.remove_prefix(1);
    }
    const std::uint16_t flags = table.ProcFlags(index);
    const auto known = [flags](std::uint16_t flag) { return (flags & flag) == 0; };
    lines.push_back(std::string("Process Name :") + nameOriginText(sb::nameOrigin(flags)));
    lines.push_back("  " + std::string(name));
    lines.push_back("Process ID : " + std::to_string(table.ProcId(index)));
    lines.push_back("Process Priority : " + (known(sb::kFlagPriorityUnknown)
                                                 ? std::to_string(table.ProcPrty(index))
                                                 : std::string("unknown")));

    const std::uint32_t parent = table.ProcParId(index);
    std::string parentLine = "Parent Process : INIT";
    if (!known(sb::kFlagParentUnknown)) {
        parentLine = "Parent Process : unknown";
    } else if (parent != 0) {
        // We don't see the parent (hidepid, or another pid namespace): it is
        // named by its id, never passed off as INIT.
        parentLine = "Parent Process : hidden, ID : " + std::to_string(parent);
        // Ids may repeat in the table (a process can be listed twice); the
        // first entry wins.
        if (const int k = table.IndexOf(parent); k >= 0) {
            parentLine = std::string("Parent Process : ") + table.ProcName(k) +
                         ", ID : " + std::to_string(table.ProcId(k));
        }
    }
    lines.push_back(std::move(parentLine));
    lines.emplace_back("");
    lines.emplace_back("Threads :");
    const std::uint32_t threads = table.ThreadCount(index);
    if (!known(sb::kFlagThreadsUnknown)) {
        lines.emplace_back("  Number : unknown");
    } else {
        lines.push_back("  Number : " + std::to_string(threads));
        for (std::uint32_t t = 0; t < threads; ++t) {
            lines.emplace_back(table.ThreadInfo(index, static_cast<int>(t)));
        }
    }
    lines.emplace_back("");
    lines.emplace_back("Modules :");
    const int modules = table.ModuleNumber(index);
    for (int m = 0; m < modules; ++m) {
        const char* module = table.ModuleName(index, m);
        lines.push_back(module != nullptr ? std::string("  ") + module : std::string("  "));
    }
    // "No modules loaded !" only for a program that names none; where the
    // modules are not known, or not all of them are listed, the reason.
    if (const char* note = table.ModuleNote(index); note != nullptr) {
        lines.push_back(std::string("  ") + note);
    } else if (modules == 0) {
        lines.emplace_back("  No modules loaded !");
    }
    lines.emplace_back("");
    // After the lines above, so that they stay where they always are.
    if ((flags & sb::kFlagStopped) != 0) {
        lines.emplace_back("State : paused (it runs again when continued: Process menu, Continue)");
    }
    return lines;
}

std::vector<std::string> ProcOriginLines(const korv::os::ProcessOrigin& origin) {
    std::vector<std::string> lines;
    const auto add = [&](const char* label, const std::string& raw) {
        std::string line = label;
        korv::text::appendEscaped(line, raw);
        lines.push_back(std::move(line));
    };
    if (origin.service) {
        add("Service : ", korv::os::serviceText(*origin.service));
    }
    if (origin.container) {
        add("Container : ", korv::os::containerText(*origin.container));
    }
    if (origin.namespaceId) {
        lines.push_back("ID in its namespace : " + std::to_string(*origin.namespaceId));
    }
    return lines;
}

korv::os::ProcessOrigin ProcOrigin(PI_Object& table, int index) {
    korv::os::ProcessFacts facts;
    if (table.Source().facts(table.ProcKey(index), facts) != korv::os::FactsRead::ok) {
        return {};
    }
    return facts.origin;
}
