// Conversions of stopwatch times (double seconds) into the fields and texts the views show.
// Kept free of any toolkit so the rules can be table-tested on their own.
#pragma once

#include <string>

namespace stopwatch {

// Largest stopwatch reading: 2:59:59.99. A running total at or above it is shown as it.
constexpr double TIME_LIMIT = 10799.99;
// Laps are refused once this many have been recorded.
constexpr int LAP_LIMIT = 99;

// A time split into its display fields. Hundredths are truncated, never rounded.
struct TimeFields {
    int hour;  // 0..2 below the limit
    int min;   // 0..59
    int sec;   // 0..59
    int msec;  // hundredths, 0..99
};

// Fields of a running total; any value >= TIME_LIMIT gives 2:59:59.99.
TimeFields splitTime(double seconds);

// Second-hand angle in degrees for the fields: one turn per minute.
double secondHandDegree(const TimeFields& fields);

// "%.2d:%.2d.%.2d" below one hour, "%d:%.2d:%.2d.%.2d" from one hour on, capped at 2:59:59.99.
std::string formatTime(double seconds);

// Replaces every occurrence of `from` in `text` by `to`, left to right.
std::string replaceAll(std::string text, const std::string& from, const std::string& to);

// The ratio sign shown in place of ':' in clock and lap texts (U+2236).
constexpr const char* RATIO_SIGN = "\xE2\x88\xB6";

}  // namespace stopwatch
