// What a process costs, in the words and units a person reads: its CPU time,
// its share of one CPU between two snapshots and its memory. The table
// (ProcessInfo.hpp) holds the figures; this is where they become text, and
// where the share is computed, for every view that shows one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class PI_Object;

// The CPU time a process used between two readings of its CPU time (clock
// ticks, proc(5) stat 14 + 15) taken `seconds` apart, as a fraction of one
// CPU: 1.0 kept one CPU busy all the time, 2.0 two of them. None when the
// readings cannot be of one process (the time went back) or the interval or
// the clock rate is not positive.
std::optional<double> CpuShareBetween(std::uint64_t before, std::uint64_t after, double seconds,
                                      long ticksPerSecond);

// "512 B", "4.0 KiB", "1.2 GiB", "300 MiB": binary units, one decimal below 10.
std::string ByteSizeText(std::uint64_t bytes);

// "0.12 s", "59.99 s", "1 min 23 s", "2 h 05 min".
std::string CpuTimeText(std::uint64_t ticks, long ticksPerSecond);

// "97 % of one CPU over the last 2.0 s"; below 10 % with one decimal, so that
// a little is not said as nothing ("0.5 %").
std::string CpuShareText(double share, double seconds);

// The lines the details list and the tip show of entry `index`:
// "CPU time : ...", "CPU share : ...", "Resident memory : ..." and
// "Private memory : ...", each "unknown" where the figure is not known.
std::vector<std::string> ProcFigureLines(const PI_Object& table, int index);
