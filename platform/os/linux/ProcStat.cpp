#include "os/linux/ProcStat.hpp"

#include "os/StatusBuffer.hpp"
#include "res/Text.hpp"

#include <limits>

namespace korv::os::linux_proc {

namespace {

// Reads a decimal number at `pos` up to the next blank, newline or the end.
// Accepts an optional '-' when `allowSign`; rejects empty numbers, stray
// characters and values that overflow 64 bits.
bool readNumber(std::string_view s, std::size_t& pos, bool allowSign, std::int64_t& signedOut,
                std::uint64_t& unsignedOut) {
    const text::Scan scan =
        allowSign ? text::scanNumber(s, pos, signedOut) : text::scanNumber(s, pos, unsignedOut);
    if (scan != text::Scan::ok) {
        return false;
    }
    return pos == s.size() || s[pos] == ' ' || s[pos] == '\n';
}

constexpr std::uint64_t kMaxPid = static_cast<std::uint64_t>(std::numeric_limits<int>::max());

} // namespace

std::uint64_t execMarks(std::string_view s) {
    const std::size_t close = s.rfind(')');
    if (close == std::string_view::npos) {
        return 0;
    }
    // FNV-1a over the digits of the chosen fields and their numbers.
    std::uint64_t h = 0xcbf29ce484222325ULL;
    bool any = false;
    int field = 2; // the name ends here; field 3 follows the blank
    for (std::size_t i = close + 1; i < s.size() && field <= 51; ++i) {
        if (s[i] == ' ') {
            ++field;
            continue;
        }
        if (field < 26 || (field > 28 && field < 45)) {
            // Not one of them: on to the blank that ends it.
            const std::size_t blank = s.find(' ', i);
            if (blank == std::string_view::npos) {
                break;
            }
            i = blank - 1;
            continue;
        }
        if (s[i] != '0' || (i + 1 < s.size() && s[i + 1] != ' ' && s[i + 1] != '\n')) {
            any = true;
        }
        h = (h ^ static_cast<unsigned char>(s[i])) * 0x100000001b3ULL;
        h = (h ^ static_cast<std::uint64_t>(field)) * 0x100000001b3ULL;
    }
    return any ? h : 0;
}

std::optional<StatFields> parseStat(std::string_view s) {
    StatFields f;
    std::size_t pos = 0;
    std::int64_t sv = 0;
    std::uint64_t uv = 0;

    // (1) pid, then " (".
    if (!readNumber(s, pos, false, sv, uv) || uv == 0 || uv > kMaxPid) {
        return std::nullopt;
    }
    f.pid = static_cast<std::uint32_t>(uv);
    if (s.substr(pos, 2) != " (") {
        return std::nullopt;
    }
    // (2) comm: from the first '(' to the last ')'. Everything after the name
    // is numeric, so the last ')' in the record is the one that closes it.
    const std::size_t open = pos + 1;
    const std::size_t close = s.rfind(')');
    if (close == std::string_view::npos || close <= open) {
        return std::nullopt;
    }
    f.comm = s.substr(open + 1, close - open - 1);

    // (3) state: one letter between blanks.
    pos = close + 1;
    if (s.size() - pos < 3 || s[pos] != ' ' || s[pos + 2] != ' ') {
        return std::nullopt;
    }
    const char state = s[pos + 1];
    if (!((state >= 'A' && state <= 'Z') || (state >= 'a' && state <= 'z'))) {
        return std::nullopt;
    }
    f.state = state;
    pos += 3;

    // (4) to (22): numbers separated by single blanks. Every one is checked,
    // used or not, so that a damaged record cannot shift fields into place.
    for (int field = 4; field <= 22; ++field) {
        if (field > 4) {
            if (pos >= s.size() || s[pos] != ' ') {
                return std::nullopt;
            }
            ++pos;
        }
        // (22) starttime is unsigned (%llu); the others may be negative in
        // principle (tty_nr, tpgid, priority, nice, ...).
        const bool isSigned = field != 22 && field != 14 && field != 15;
        if (!readNumber(s, pos, isSigned, sv, uv)) {
            return std::nullopt;
        }
        switch (field) {
        case 4: // (4) ppid
            if (sv < 0 || static_cast<std::uint64_t>(sv) > kMaxPid) {
                return std::nullopt;
            }
            f.ppid = static_cast<std::uint32_t>(sv);
            break;
        case 5: // (5) pgrp
        case 6: // (6) session
            // 0 where the group or session lies outside the reader's pid
            // namespace; anything else unusable is taken as unknown too.
            (field == 5 ? f.group : f.session) = sv < 0 || static_cast<std::uint64_t>(sv) > kMaxPid
                                                     ? 0
                                                     : static_cast<std::uint32_t>(sv);
            break;
        case 9: // (9) flags, an unsigned int
            if (sv < 0 || sv > std::numeric_limits<std::uint32_t>::max()) {
                return std::nullopt;
            }
            f.flags = static_cast<std::uint32_t>(sv);
            break;
        case 14: // (14) utime, unsigned (%lu)
            f.userTime = uv;
            break;
        case 15: // (15) stime, unsigned (%lu)
            f.systemTime = uv;
            break;
        case 18: // (18) priority
            f.priority = sv;
            break;
        case 19: // (19) nice
            f.nice = sv;
            break;
        case 20: // (20) num_threads
            if (sv < 0) {
                return std::nullopt;
            }
            f.numThreads = sv;
            break;
        case 22: // (22) starttime
            f.startTime = uv;
            break;
        default:
            break;
        }
    }
    // (23) vsize and (24) rss, when they follow. A kernel has written them
    // since long before pidfds; a record without them still names a process.
    std::uint64_t vsize = 0;
    std::int64_t rss = 0;
    if (s.substr(pos, 1) == " ") {
        std::size_t at = pos + 1;
        if (readNumber(s, at, false, sv, vsize) && s.substr(at, 1) == " " &&
            readNumber(s, ++at, true, rss, uv) && rss >= 0) {
            f.residentPages = static_cast<std::uint64_t>(rss);
        }
    }
    // (25) rsslim and (26) startcode, when (23) to (26) are all there and
    // well formed. The kernel writes 1 for startcode where it hides it (a
    // process we may not trace) and 0 for a process without memory of its
    // own: both are "not known".
    {
        std::size_t at = pos;
        std::uint64_t value = 0;
        bool ok = true;
        for (int field = 23; field <= 26 && ok; ++field) {
            ok = s.substr(at, 1) == " " && readNumber(s, ++at, field == 24, sv, value);
        }
        if (ok) {
            f.startCode = value > 1 ? value : 0;
        }
    }
    return f;
}

std::optional<StatmFields> parseStatm(std::string_view s) {
    std::uint64_t values[3] = {};
    std::size_t pos = 0;
    std::int64_t unused = 0;
    for (std::uint64_t& v : values) {
        if (&v != values && (pos >= s.size() || s[pos++] != ' ')) {
            return std::nullopt;
        }
        if (!readNumber(s, pos, false, unused, v)) {
            return std::nullopt;
        }
    }
    if (values[2] > values[1]) {
        return std::nullopt;
    }
    return StatmFields{.size = values[0], .resident = values[1], .shared = values[2]};
}

namespace {

bool pagesToBytes(std::uint64_t pages, std::uint64_t pageSize, std::uint64_t& bytes) {
    if (pageSize == 0 || pages > std::numeric_limits<std::uint64_t>::max() / pageSize) {
        return false;
    }
    bytes = pages * pageSize;
    return true;
}

} // namespace

ProcessCost costOf(const StatFields& stat, const std::optional<StatmFields>& statm,
                   std::uint64_t pageSize) {
    ProcessCost c;
    if (stat.userTime > std::numeric_limits<std::uint64_t>::max() - stat.systemTime) {
        c.unknownFlags |= sb::kFlagCpuUnknown;
    } else {
        c.cpuTime = stat.userTime + stat.systemTime;
    }
    const std::optional<std::uint64_t> resident =
        statm ? std::optional<std::uint64_t>(statm->resident) : stat.residentPages;
    if (!resident || !pagesToBytes(*resident, pageSize, c.residentBytes)) {
        c.residentBytes = 0;
        c.unknownFlags |= sb::kFlagResidentUnknown;
    }
    // statm's shared pages are those backed by a file or shared memory
    // (RSS_FILE + RSS_SHMEM); what is left of the resident set is the
    // process's own anonymous memory.
    if (!statm || !pagesToBytes(statm->resident - statm->shared, pageSize, c.privateBytes)) {
        c.privateBytes = 0;
        c.unknownFlags |= sb::kFlagPrivateUnknown;
    }
    return c;
}

ProcessCost unknownCost() {
    return ProcessCost{.unknownFlags = static_cast<std::uint16_t>(sb::kFlagCpuUnknown |
                                                                  sb::kFlagResidentUnknown |
                                                                  sb::kFlagPrivateUnknown)};
}

std::uint16_t kernelPriority(std::int64_t statPriority) {
    constexpr std::int64_t kMaxPrio = 139; // MAX_PRIO - 1
    if (statPriority < -100) {
        return 0;
    }
    if (statPriority > kMaxPrio - 100) {
        return static_cast<std::uint16_t>(kMaxPrio);
    }
    return static_cast<std::uint16_t>(statPriority + 100);
}

} // namespace korv::os::linux_proc
