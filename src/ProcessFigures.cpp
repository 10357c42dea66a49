/*
 * Turns the raw figures of a process table entry into the text a person reads. ProcFigureLines
 * fetches the CPU time, share, interval and memory sizes from the table, hands each known figure
 * to its formatter and puts a translated word in place of each missing one. CpuShareBetween works
 * the other way round: the table calls it to compute the share that ProcFigureLines later asks
 * for. The functions keep no state but the translated strings, which are looked up on the first
 * call.
 */
#include "ProcessFigures.hpp"

#include "ProcessInfo.hpp"
#include "Words.hpp"

#include <cmath>
#include <cstdio>

std::optional<double> CpuShareBetween(std::uint64_t before, std::uint64_t after, double seconds,
                                      long ticksPerSecond) {
    // The subtraction below is unsigned, so a time that went back would wrap to a huge share.
    // Writing the test as !(seconds > 0.0) also refuses NaN.
    if (after < before || !(seconds > 0.0) || ticksPerSecond <= 0) {
        return std::nullopt;
    }
    // 250 ticks at 100 a second over 2 s give 2.5 / 2 = 1.25 CPUs.
    return static_cast<double>(after - before) / static_cast<double>(ticksPerSecond) / seconds;
}

std::string ByteSizeText(std::uint64_t bytes) {
    if (bytes < 1024) {
        return std::to_string(bytes) + " B";
    }
    static constexpr const char* kUnits[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    double value = static_cast<double>(bytes) / 1024.0;
    std::size_t unit = 0;
    // Rounded as it is shown: 1023.96 KiB is "1.0 MiB", never "1024 KiB".
    while (unit + 1 < std::size(kUnits) && std::round(value) >= 1024.0) {
        value /= 1024.0;
        ++unit;
    }
    char text[32];
    // Tests the value as rounded to one decimal, so 9.96 becomes "10" and not "10.0".
    if (std::round(value * 10.0) < 100.0) {
        std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
    } else {
        std::snprintf(text, sizeof text, "%.0f %s", value, kUnits[unit]);
    }
    return text;
}

std::string CpuTimeText(std::uint64_t ticks, long ticksPerSecond) {
    if (ticksPerSecond <= 0) {
        return korv::words::trc("a CPU time", "unknown");
    }
    const auto perSecond = static_cast<std::uint64_t>(ticksPerSecond);
    const std::uint64_t seconds = ticks / perSecond;
    char text[64];
    // The form is chosen by whole seconds, rounded down: 8399 ticks at 100 a second are 83 s,
    // shown as "1 min 23 s".
    if (seconds < 60) {
        const double exact = static_cast<double>(ticks) / static_cast<double>(perSecond);
        std::snprintf(text, sizeof text, "%.2f s", exact);
    } else if (seconds < 3600) {
        std::snprintf(text, sizeof text, "%llu min %02llu s",
                      static_cast<unsigned long long>(seconds / 60),
                      static_cast<unsigned long long>(seconds % 60));
    } else {
        std::snprintf(text, sizeof text, "%llu h %02llu min",
                      static_cast<unsigned long long>(seconds / 3600),
                      static_cast<unsigned long long>(seconds / 60 % 60));
    }
    return text;
}

std::string CpuShareText(double share, double seconds) {
    const double percent = share * 100.0;
    char number[48];
    char over[48];
    // An exact zero goes to the other branch and reads "0", not "0.0"; 9.96 rounds to 100 tenths
    // and reads "10".
    if (percent > 0.0 && std::round(percent * 10.0) < 100.0) {
        std::snprintf(number, sizeof number, "%.1f", percent);
    } else {
        std::snprintf(number, sizeof number, "%.0f", percent);
    }
    std::snprintf(over, sizeof over, "%.1f", seconds);
    // TRANSLATORS: %1 is a percentage (a number), %2 a number of seconds.
    return korv::words::fill(korv::words::tr("%1 % of one CPU over the last %2 s"), {number, over});
}

std::vector<std::string> ProcFigureLines(const PI_Object& table, int index) {
    const long ticks = korv::os::clockTicksPerSecond();
    const std::optional<std::uint64_t> cpu = table.CpuTime(index);
    const std::optional<double> share = table.CpuShare(index);
    const std::optional<double> interval = table.ShareInterval();
    using korv::words::fill;
    using korv::words::tr;
    using korv::words::trc;
    // Looked up once: the catalogs are chosen at start and stay, and
    // korvelin-snapshot --details asks for every process.
    static const char* const kShareUnknown = trc("a CPU share", "unknown");
    static const char* const kShareLater = tr("unknown: it is measured between two refreshes");
    static const char* const kBytesUnknown = trc("an amount of memory", "unknown");
    static const char* const kCpuUnknown = trc("a CPU time", "unknown");
    // TRANSLATORS: %1 is a time, a share or an amount, or the word for unknown.
    static const char* const kCpuTime = tr("CPU time : %1");
    static const char* const kCpuShare = tr("CPU share : %1");
    static const char* const kResident = tr("Resident memory : %1");
    static const char* const kPrivate = tr("Private memory : %1");
    std::string shareText = kShareUnknown;
    // A share without its interval cannot be worded, so both must be there before either is
    // dereferenced. With neither branch taken, the CPU time itself is unreadable and the plain
    // unknown stays.
    if (share && interval) {
        shareText = CpuShareText(*share, *interval);
    } else if (cpu) {
        // Known as soon as a second snapshot has seen this same process.
        shareText = kShareLater;
    }
    // Both arms must be std::string, since the unknown word is a C string.
    const auto bytes = [](const std::optional<std::uint64_t>& b) {
        return b ? ByteSizeText(*b) : std::string(kBytesUnknown);
    };
    return {
        fill(kCpuTime, {cpu ? CpuTimeText(*cpu, ticks) : std::string(kCpuUnknown)}),
        fill(kCpuShare, {shareText}),
        fill(kResident, {bytes(table.ResidentBytes(index))}),
        fill(kPrivate, {bytes(table.PrivateBytes(index))}),
    };
}
