#include "SnapshotJson.hpp"

#include "Messages.hpp"

#include "res/TextCodec.hpp"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <ctime>
#include <optional>

namespace {

using Json = nlohmann::ordered_json;
using korv::text::decodeUtf8;

// The private-use characters that carry the bytes of ExactText.
constexpr char32_t kByteBase = 0xEF00;
constexpr char32_t kFirstByteChar = kByteBase + 0x80;
constexpr char32_t kLastByteChar = kByteBase + 0xFF;

// The character U+EF00 + b that stands for byte b (0x80 to 0xFF).
void appendByteChar(std::string& out, unsigned char b) {
    korv::text::appendUtf8(out, kByteBase + b);
}

Json exact(std::string_view bytes) {
    return ExactText(bytes);
}

template <class T> Json orNull(const std::optional<T>& v) {
    return v ? Json(*v) : Json(nullptr);
}

// Seconds since the epoch as local time in ISO 8601, with the offset from UTC.
Json localTime(std::int64_t seconds) {
    const auto t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    if (::localtime_r(&t, &tm) == nullptr) {
        return nullptr;
    }
    const long offset = tm.tm_gmtoff / 60;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                  offset < 0 ? '-' : '+', std::labs(offset) / 60, std::labs(offset) % 60);
    return buf;
}

Json serviceJson(const std::optional<korv::os::ServiceUnit>& unit) {
    if (!unit) {
        return nullptr;
    }
    return Json{{"unit", exact(unit->name)}, {"user", orNull(unit->user)}};
}

Json containerJson(const std::optional<korv::os::ContainerRef>& c) {
    if (!c) {
        return nullptr;
    }
    return Json{{"engine", exact(c->engine)}, {c->named ? "name" : "id", exact(c->id)}};
}

} // namespace

std::string ExactText(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        char32_t cp = 0;
        std::size_t len = decodeUtf8(bytes, cp);
        if (len != 0 && (cp < kFirstByteChar || cp > kLastByteChar)) {
            out.append(bytes.substr(0, len));
        } else {
            // Not UTF-8, or a character that stands for a byte itself: the
            // bytes one by one. The three bytes of U+EF80..U+EFFF are all
            // >= 0x80, as every byte that is not part of UTF-8 is.
            len = len == 0 ? 1 : len;
            for (std::size_t i = 0; i < len; ++i) {
                appendByteChar(out, static_cast<unsigned char>(bytes[i]));
            }
        }
        bytes.remove_prefix(len);
    }
    return out;
}

std::string BytesOfExactText(std::string_view text) {
    std::string out;
    while (!text.empty()) {
        char32_t cp = 0;
        const std::size_t len = decodeUtf8(text, cp);
        if (len == 0) {
            out += text.front(); // not UTF-8 to begin with: kept as it is
            text.remove_prefix(1);
            continue;
        }
        if (cp >= kFirstByteChar && cp <= kLastByteChar) {
            out += static_cast<char>(cp - kByteBase);
        } else {
            out.append(text.substr(0, len));
        }
        text.remove_prefix(len);
    }
    return out;
}

// The start time the source records for a process whose stat could not be
// read.
constexpr std::uint64_t kStartUnknown = UINT64_MAX;

std::string SnapshotJson(PI_Object& table, bool details) {
    korv::os::ProcessSource& source = table.Source();
    const std::optional<std::int64_t> boot = source.bootTime();
    const long hz = korv::os::clockTicksPerSecond();
    Json all = Json::array();
    for (int i = 0; i < table.GetNumber(); ++i) {
        korv::os::ProcessFacts f;
        const korv::os::FactsRead read =
            source.facts(table.ProcKey(i), f, korv::os::FactsDepth::withModules);
        const bool known = read == korv::os::FactsRead::ok;
        const std::uint64_t ticks = table.ProcStartTime(i);
        Json e;
        // What the snapshot could not read (hidepid, another user's process)
        // is null, never a number that looks read.
        const std::uint16_t flags = table.ProcFlags(i);
        const auto unless = [&](std::uint16_t unknown, Json value) {
            return (flags & unknown) != 0 ? Json(nullptr) : std::move(value);
        };
        const bool startKnown = ticks != kStartUnknown;
        e["pid"] = table.ProcId(i);
        e["parent_pid"] = unless(korv::os::sb::kFlagParentUnknown, table.ProcParId(i));
        e["depth"] = table.ProcDepth(i);
        if (known) {
            e["name"] = exact(f.name);
        } else {
            // The process ended (or hid) before it was asked: the name as
            // the list shows it, escaped.
            e["name"] = exact(table.ProcPath(i));
        }
        e["path"] = f.programPath ? exact(*f.programPath) : Json(nullptr);
        e["priority"] = unless(korv::os::sb::kFlagPriorityUnknown, table.ProcPrty(i));
        e["thread_count"] = unless(korv::os::sb::kFlagThreadsUnknown, table.ThreadCount(i));
        e["start_time"] = {{"ticks", startKnown ? Json(ticks) : Json(nullptr)},
                           {"local", boot && startKnown
                                         ? localTime(*boot + static_cast<std::int64_t>(ticks) / hz)
                                         : Json(nullptr)}};
        e["uid"] = orNull(f.uid);
        // The source looked the name up with the facts; empty when unknown.
        e["user"] = f.uid && !f.user.empty() ? exact(f.user) : Json(nullptr);
        e["state"] = known ? Json(std::string(1, f.state)) : Json(nullptr);
        e["service"] = serviceJson(f.origin.service);
        e["container"] = containerJson(f.origin.container);
        e["namespace_id"] = orNull(f.origin.namespaceId);
        if (f.modules) {
            Json modules = Json::array();
            for (const std::string& m : *f.modules) {
                modules.push_back(exact(m));
            }
            e["modules"] = std::move(modules);
            e["modules_unknown"] = nullptr;
        } else {
            e["modules"] = nullptr;
            e["modules_unknown"] = known ? korv::messages::modulesUnknown(f.modulesUnknown)
                                         : std::string(read == korv::os::FactsRead::ended
                                                           ? "The process has ended."
                                                           : "The process cannot be read.");
        }
        e["ended"] = read == korv::os::FactsRead::ended;
        // Unknown is null, never 0: a process that cannot be read uses
        // something, and a share needs two snapshots (--interval).
        const std::optional<std::uint64_t> cpu = table.CpuTime(i);
        e["cpu_seconds"] = cpu && hz > 0 ? Json(static_cast<double>(*cpu) / static_cast<double>(hz))
                                         : Json(nullptr);
        e["cpu_share"] = orNull(table.CpuShare(i));
        e["resident_bytes"] = orNull(table.ResidentBytes(i));
        e["private_bytes"] = orNull(table.PrivateBytes(i));
        if (details && (flags & korv::os::sb::kFlagThreadsUnknown) != 0) {
            e["threads"] = nullptr;
        } else if (details) {
            Json threads = Json::array();
            for (std::uint32_t t = 0; t < table.ThreadCount(i); ++t) {
                const korv::os::sb::ThreadFields th = table.ThreadRecord(i, static_cast<int>(t));
                threads.push_back(
                    {{"id", th.threadId}, {"system_id", th.sysId}, {"priority", th.priority}});
            }
            e["threads"] = std::move(threads);
        }
        all.push_back(std::move(e));
    }
    return all.dump(2) + "\n";
}
