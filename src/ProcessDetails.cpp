#include "ProcessDetails.hpp"

#include "Words.hpp"

#include "os/StatusBuffer.hpp"
#include "res/TextCodec.hpp"

#include <charconv>
#include <cstdint>

namespace sb = korv::os::sb;
using korv::words::fill;
using korv::words::tr;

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
    // Looked up once: the catalogs are chosen at start and stay.
    // TRANSLATORS: a screen reader's description of a line of the process list: %1 is its depth
    // in the tree, %2 the process ID, %3 its name.
    static const char* const kLine = tr("Depth %1, process ID %2, %3");
    // TRANSLATORS: the same for a paused process.
    static const char* const kPausedLine = tr("Depth %1, process ID %2, %3, paused");
    const bool paused = (table.ProcFlags(index) & sb::kFlagStopped) != 0;
    return fill(paused ? kPausedLine : kLine, {d, p, path});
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

// The "Process Name :" line, which says where the name comes from when it
// is not the path of the entry's program file. Each text is looked up once:
// the catalogs are chosen at start and stay, and --details asks for every
// process.
const char* nameLine(sb::NameOrigin origin) {
    switch (origin) {
    case sb::NameOrigin::programFile:
        break;
    case sb::NameOrigin::argv0: {
        static const char* const kArgv0 =
            tr("Process Name : (its first argument, which the process chose; not its program "
               "file)");
        return kArgv0;
    }
    case sb::NameOrigin::comm: {
        static const char* const kComm =
            tr("Process Name : (its command name, which the process chose; not its program "
               "file)");
        return kComm;
    }
    case sb::NameOrigin::kernelThread: {
        static const char* const kKernel = tr("Process Name : (a kernel thread, by its flags)");
        return kKernel;
    }
    case sb::NameOrigin::unknown: {
        static const char* const kUnknown =
            tr("Process Name : (unknown: nothing of the process can be read)");
        return kUnknown;
    }
    }
    // TRANSLATORS: the details' labels end in " :" as the details always wrote them.
    static const char* const kName = tr("Process Name :");
    return kName;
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
    lines.emplace_back(nameLine(sb::nameOrigin(flags)));
    lines.push_back("  " + std::string(name));
    // Looked up once, as in nameLine.
    // TRANSLATORS: %1 is a process ID.
    static const char* const kId = tr("Process ID : %1");
    // TRANSLATORS: %1 is a priority, a number.
    static const char* const kPriority = tr("Process Priority : %1");
    static const char* const kPriorityUnknown = tr("Process Priority : unknown");
    lines.push_back(fill(kId, {std::to_string(table.ProcId(index))}));
    lines.push_back(known(sb::kFlagPriorityUnknown)
                        ? fill(kPriority, {std::to_string(table.ProcPrty(index))})
                        : kPriorityUnknown);

    const std::uint32_t parent = table.ProcParId(index);
    // TRANSLATORS: INIT names the first process, the root of the tree.
    static const char* const kInit = tr("Parent Process : INIT");
    static const char* const kParentUnknown = tr("Parent Process : unknown");
    // TRANSLATORS: %1 is the parent's name (its program file), %2 its process ID.
    static const char* const kParent = tr("Parent Process : %1, ID : %2");
    std::string parentLine = kInit;
    if (!known(sb::kFlagParentUnknown)) {
        parentLine = kParentUnknown;
    } else if (parent != 0) {
        // We don't see the parent (hidepid, or another pid namespace): it is
        // named by its id, never passed off as INIT.
        // TRANSLATORS: %1 is a process ID.
        parentLine = fill(tr("Parent Process : hidden, ID : %1"), {std::to_string(parent)});
        // Ids may repeat in the table (a process can be listed twice); the
        // first entry wins.
        if (const int k = table.IndexOf(parent); k >= 0) {
            parentLine = fill(kParent, {table.ProcName(k), std::to_string(table.ProcId(k))});
        }
    }
    lines.push_back(std::move(parentLine));
    lines.emplace_back("");
    static const char* const kThreads = tr("Threads :");
    static const char* const kNumberUnknown = tr("Number : unknown");
    // TRANSLATORS: %1 is the number of threads of the process.
    static const char* const kNumber = tr("Number : %1");
    lines.emplace_back(kThreads);
    const std::uint32_t threads = table.ThreadCount(index);
    if (!known(sb::kFlagThreadsUnknown)) {
        lines.push_back(std::string("  ") + kNumberUnknown);
    } else {
        lines.push_back("  " + fill(kNumber, {std::to_string(threads)}));
        for (std::uint32_t t = 0; t < threads; ++t) {
            lines.emplace_back(table.ThreadInfo(index, static_cast<int>(t)));
        }
    }
    lines.emplace_back("");
    static const char* const kModules = tr("Modules :");
    lines.emplace_back(kModules);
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
        static const char* const kNoModules = tr("No modules loaded !");
        lines.push_back(std::string("  ") + kNoModules);
    }
    lines.emplace_back("");
    // After the lines above, so that they stay where they always are.
    if ((flags & sb::kFlagStopped) != 0) {
        lines.emplace_back(
            tr("State : paused (it runs again when continued: Process menu, Continue)"));
    }
    return lines;
}

std::vector<std::string> ProcOriginLines(const korv::os::ProcessOrigin& origin) {
    std::vector<std::string> lines;
    const auto add = [&](const char* line, const std::string& raw) {
        std::string value;
        korv::text::appendEscaped(value, raw);
        lines.push_back(fill(line, {value}));
    };
    if (origin.service) {
        // TRANSLATORS: %1 is the name of a systemd unit.
        add(tr("Service : %1"), korv::os::serviceText(*origin.service));
    }
    if (origin.container) {
        // TRANSLATORS: %1 names a container.
        add(tr("Container : %1"), korv::os::containerText(*origin.container));
    }
    if (origin.namespaceId) {
        // TRANSLATORS: %1 is the process ID inside its own pid namespace.
        lines.push_back(
            fill(tr("ID in its namespace : %1"), {std::to_string(*origin.namespaceId)}));
    }
    return lines;
}

korv::os::ProcessOrigin ProcOrigin(PI_Object& table, int index) {
    korv::os::ProcessFacts facts;
    if (table.Source().facts(table.ProcKey(index), facts, korv::os::FactsDepth::originAlone) !=
        korv::os::FactsRead::ok) {
        return {};
    }
    return facts.origin;
}
