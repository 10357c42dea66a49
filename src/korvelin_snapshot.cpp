// korvelin-snapshot: one refresh of the process table as text, exactly the
// lines the process list (or, with --details, the details list) shows, or as
// one JSON document for scripts.
#include "ProcessDetails.hpp"
#include "ProcessFigures.hpp"
#include "ProcessInfo.hpp"
#include "RemoteSnapshot.hpp"
#include "SnapshotJson.hpp"
#include "Words.hpp"

#include "os/IndexRunner.hpp"
#include "os/ProcessSource.hpp"
#include "res/Text.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

// TRANSLATORS: the text of korvelin-snapshot --help; keep the options, the JSON names and the
// program names as they are, and the second column aligned.
constexpr const char* kUsage = korv::words::noop(
    "usage: korvelin-snapshot [--details] [--json] [--repeat N] [--interval MS]\n"
    "                         [--proc DIR | --host HOST]\n"
    "       korvelin-snapshot [--proc DIR] --status-buffer | --facts PID START\n"
    "       korvelin-snapshot [--proc DIR] --end PID START [PID START ...] SIGNAL\n"
    "       korvelin-snapshot [--proc DIR] --end-tree PID START [PID START ...] SIGNAL\n"
    "       korvelin-snapshot --version | --help\n"
    "  --details   print every entry's detail lines instead of its name, then its\n"
    "              \"Service : \", \"Container : \" and \"ID in its namespace : \"\n"
    "              lines where they are known, its \"CPU time : \", \"CPU share : \",\n"
    "              \"Resident memory : \" and \"Private memory : \" lines, and an\n"
    "              empty line\n"
    "  --json      print one JSON array in table order, an object per entry:\n"
    "              pid, parent_pid, depth, name, path (null for kernel threads,\n"
    "              zombies and unknown programs), priority, thread_count,\n"
    "              start_time {ticks after boot, local ISO 8601 time}, uid, user,\n"
    "              state (the letter of proc(5)), service {unit, user}, container\n"
    "              {engine, id or name}, namespace_id, modules or modules_unknown\n"
    "              (the reason), ended, cpu_seconds, cpu_share (the fraction of\n"
    "              one CPU between the last two refreshes: with --interval or\n"
    "              --repeat; else null), resident_bytes, private_bytes (null\n"
    "              where not known); with --details also threads [{id,\n"
    "              system_id, priority}]. Names are exact, not escaped for display:\n"
    "              a byte b that is not part of valid UTF-8 is written as the\n"
    "              character U+EF00+b, and so are the bytes of U+EF80..U+EFFF\n"
    "              themselves; every U+EF80..U+EFFF read back as byte (c - 0xEF00)\n"
    "              gives the name's bytes\n"
    "  --repeat N  refresh N times (N >= 1) and print the last snapshot\n"
    "  --interval MS\n"
    "              wait MS milliseconds (1 to 3600000) between the refreshes, so\n"
    "              that the CPU shares are over that time; alone, take two\n"
    "              readings that far apart\n"
    "  --proc DIR  read the process file system mounted at DIR "
    "(default /proc)\n"
    "  --host HOST take the snapshot on [USER@]HOST through ssh (your own ssh\n"
    "              configuration, keys and agent; never a password): it runs\n"
    "              korvelin-snapshot --status-buffer there, found on the PATH of\n"
    "              its ssh sessions or at the absolute path KORV_REMOTE_SNAPSHOT\n"
    "              names; every connection has a deadline\n"
    "  --status-buffer  write the snapshot in the binary hand-over format that\n"
    "              --host and the window's Connect to... read\n"
    "  --facts PID START  write the facts of one process in that format\n"
    "  --end PID START [PID START ...] SIGNAL  end processes as the user who runs\n"
    "              this, each only if it still started at START (clock ticks\n"
    "              after boot); SIGNAL 15 or 9, or pause, continue or\n"
    "              lower-priority in its place; exit statuses as korvelin-kill's\n"
    "  --end-tree PID START [PID START ...] SIGNAL  end a tree (parents first)\n"
    "              as End tree does: each member checked by its start time,\n"
    "              all stopped, children started since found under them, then\n"
    "              all signalled (15 or 9); one line a process on standard output\n"
    "  --version   print the program's version and end\n"
    "  --help      print this text and end\n");

int usage(const char* problem) {
    std::fprintf(stderr, "korvelin-snapshot: %s\n%s", problem, korv::words::tr(kUsage));
    return 2;
}

// What a program reads rather than a person (JSON, the hand-over formats
// that --host reads) stays in English whatever the locale.
bool forPrograms(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--json" || arg == "--status-buffer" || arg == "--facts" || arg == "--end" ||
            arg == "--end-tree") {
            return true;
        }
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    using korv::words::fill;
    using korv::words::tr;
    if (!forPrograms(argc, argv)) {
        korv::words::useCatalogs();
    }
    bool details = false;
    bool json = false;
    long repeat = 1;
    std::optional<long> intervalMs;
    std::optional<std::string> root;
    std::optional<std::string> host;
    // What the remote source asks for over ssh.
    enum class Serve { none, statusBuffer, facts, end, endTree } serve = Serve::none;
    std::vector<std::string_view> serveArgs;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--status-buffer") {
            serve = Serve::statusBuffer;
        } else if (arg == "--facts") {
            if (i + 2 >= argc) {
                return usage(tr("option --facts needs a process ID and its start time"));
            }
            serve = Serve::facts;
            serveArgs = {argv[i + 1], argv[i + 2]};
            i += 2;
        } else if (arg == "--end" || arg == "--end-tree") {
            // The helper's contract takes every argument that follows.
            serve = arg == "--end" ? Serve::end : Serve::endTree;
            serveArgs.assign(argv + i + 1, argv + argc);
            break;
        } else if (arg == "--host") {
            if (i + 1 >= argc) {
                return usage(tr("option --host needs a value"));
            }
            host = argv[++i];
        } else if (arg == "--details") {
            details = true;
        } else if (arg == "--json") {
            json = true;
        } else if (arg == "--repeat" || arg == "--proc" || arg == "--interval") {
            if (i + 1 >= argc) {
                // TRANSLATORS: %1 is an option, such as --proc.
                return usage(fill(tr("option %1 needs a value"), {arg}).c_str());
            }
            const std::string_view value = argv[++i];
            if (arg == "--proc") {
                root = value;
                continue;
            }
            const std::optional<long> n = korv::text::parseNumber<long>(value);
            if (arg == "--interval") {
                constexpr long kMaxIntervalMs = 3600L * 1000;
                if (!n || *n < 1 || *n > kMaxIntervalMs) {
                    return usage(tr("--interval needs a whole number of milliseconds from 1 to "
                                    "3600000"));
                }
                intervalMs = *n;
                continue;
            }
            if (!n || *n < 1) {
                return usage(tr("--repeat needs a whole number of at least 1"));
            }
            repeat = *n;
        } else if (arg == "--version") {
            std::fputs("korvelin-snapshot " KORV_VERSION "\n", stdout);
            return 0;
        } else if (arg == "--help" || arg == "-h") {
            std::fputs(tr(kUsage), stdout);
            return 0;
        } else {
            // TRANSLATORS: %1 is what was given as an option.
            return usage(fill(tr("unknown option '%1'"), {arg}).c_str());
        }
    }

    if (host && root) {
        return usage(tr("options --host and --proc cannot be given together"));
    }
    // These act on this machine (a remote source asks for them over ssh): with
    // a host, ending or asking here would reach a process of the wrong
    // machine that happens to hold the same id and start time. In English, as
    // their other answers are (forPrograms).
    if (host && (serve == Serve::end || serve == Serve::endTree || serve == Serve::facts)) {
        return usage("option --host cannot be given with --end, --end-tree or --facts: they act "
                     "on this machine");
    }
    if (serve == Serve::end) {
        return ServeEnd(serveArgs, root.value_or("/proc"));
    }
    if (serve == Serve::endTree) {
        return ServeEndTree(serveArgs, root.value_or("/proc"));
    }
    // --proc needs a backend that reads a process file system; without it
    // the snapshot is the default source's, /proc for the linux backend.
    std::unique_ptr<korv::os::ProcessSource> own;
    if (host) {
        std::string problem;
        own = RemoteSourceFor(*host, problem);
        if (!own) {
            std::fprintf(stderr, "korvelin-snapshot: %s\n", problem.c_str());
            return 2;
        }
    } else if (root) {
        own = korv::os::processSourceAt(*root);
        if (!own) {
            return usage(tr("option --proc is not available: this build has no process file "
                            "system reader (process backend none)"));
        }
    }
    korv::os::ProcessSource& source = own ? *own : korv::os::defaultProcessSource();
    // The plain listing prints each process's name in the tree and nothing
    // else of it: its snapshots need not look at program files, memory or
    // threads.
    if (!details && !json && serve == Serve::none) {
        source.setSnapshotScope(korv::os::SnapshotScope::tree);
    }
    PI_Object table(source);
    // A share needs two readings of each process: --interval alone asks for
    // them, and --repeat decides how many there are.
    if (intervalMs && repeat == 1) {
        repeat = 2;
    }
    if (serve == Serve::facts) {
        return ServeFacts(table.Source(), serveArgs[0], serveArgs[1]);
    }
    for (long n = 0; n < repeat; ++n) {
        if (n > 0 && intervalMs) {
            std::this_thread::sleep_for(std::chrono::milliseconds(*intervalMs));
        }
        table.Refresh();
        if (!table.LastError().empty()) {
            std::fprintf(stderr, "korvelin-snapshot: %s\n", table.LastError().c_str());
            return 1;
        }
    }
    if (serve == Serve::statusBuffer) {
        return ServeStatusBuffer(table);
    }
    if (!table.Notice().empty()) {
        std::fprintf(stderr, "korvelin-snapshot: %s\n", table.Notice().c_str());
    }
    if (json) {
        const std::string doc = SnapshotJson(table, details);
        std::fwrite(doc.data(), 1, doc.size(), stdout);
    }
    // The origin of every entry, read on several threads as the scan reads
    // the list (one per 64 processes, at most as many as the scan uses): each
    // costs a few files of its process.
    std::vector<korv::os::ProcessOrigin> origins;
    if (details && !json) {
        origins.resize(static_cast<std::size_t>(table.GetNumber()));
        const auto threads = static_cast<unsigned>(
            std::min<std::size_t>(korv::os::scanThreadsAvailable(), (origins.size() + 63) / 64));
        korv::os::forEachIndex(origins.size(), threads, [&](unsigned, std::size_t i) {
            origins[i] = ProcOrigin(table, static_cast<int>(i));
        });
    }
    for (int i = 0; i < table.GetNumber() && !json; ++i) {
        if (!details) {
            // The display name in its two parts, so that a deep chain's
            // names are never built in memory.
            static const std::string blanks(256, ' ');
            for (std::uint32_t k = table.ProcIndent(i); k > 0;) {
                const std::size_t n = std::min<std::size_t>(k, blanks.size());
                std::fwrite(blanks.data(), 1, n, stdout);
                k -= static_cast<std::uint32_t>(n);
            }
            const std::string_view path = table.ProcPath(i);
            std::fwrite(path.data(), 1, path.size(), stdout);
            std::fputc('\n', stdout);
            continue;
        }
        std::vector<std::string> lines = ProcDetailLines(table, i);
        const std::vector<std::string> origin =
            ProcOriginLines(origins[static_cast<std::size_t>(i)]);
        const std::vector<std::string> figures = ProcFigureLines(table, i);
        lines.insert(lines.end(), origin.begin(), origin.end());
        lines.insert(lines.end(), figures.begin(), figures.end());
        lines.emplace_back("");
        for (const std::string& line : lines) {
            std::fwrite(line.data(), 1, line.size(), stdout);
            std::fputc('\n', stdout);
        }
    }
    if (std::fflush(stdout) != 0) {
        // TRANSLATORS: %1 is the system's reason.
        std::fprintf(stderr, "korvelin-snapshot: %s\n",
                     fill(tr("cannot write the output: %1"), {std::strerror(errno)}).c_str());
        return 1;
    }
    return 0;
}
