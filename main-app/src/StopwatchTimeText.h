// Conversions of stopwatch times (double seconds) into the fields and texts the views show, and
// the lap-list title. The main view and the digital lap view build their texts here, so both show
// the same reading the same way. Kept free of any toolkit so the rules can be table-tested on
// their own.
#pragma once

#include <string>

namespace stopwatch {

// Largest stopwatch reading: 2:59:59.99. A running total at or above it is shown as it.
constexpr double TIME_LIMIT = 10799.99;
// Laps are refused once this many have been recorded.
constexpr int LAP_LIMIT = 99;

// The running total of a running stopwatch, s: the finished run intervals since the last reset
// (`elapsedTime`) plus the time since the latest start or resume. `now` and `startTime` are
// readings of the same uptime clock, s.
double runningTotal(double now, double startTime, double elapsedTime);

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

// The texts of a time: each field as its own part shows it, and the whole reading.
struct TimeTexts {
    std::string hour;   // "%d"
    std::string min;    // "%.2d"
    std::string sec;    // "%.2d"
    std::string msec;   // "%.2d"
    std::string total;  // "%.2d:%.2d.%.2d" below one hour, "%d:%.2d:%.2d.%.2d" from one hour on
};

TimeTexts timeTexts(const TimeFields& fields);

// The whole reading of `seconds`, capped at 2:59:59.99: timeTexts(splitTime(seconds)).total.
std::string formatTime(double seconds);

// Replaces every occurrence of `from` in `text` by `to`, left to right.
std::string replaceAll(std::string text, const std::string& from, const std::string& to);

// The ratio sign shown in place of ':' in clock and lap texts (U+2236).
constexpr const char* RATIO_SIGN = "\xE2\x88\xB6";

// Fills "%s" in a translated title with `number`. The translation is data, so it is never used as
// a printf format: only the first "%s" is replaced and any other '%' is kept as it stands.
std::string fillTitle(const char* format, const char* number);

// The title of a list of `laps` laps: `oneLap` for a single lap, otherwise `lapsFormat` filled
// with `number`, the count in the region's digits. Empty when `number` is null (the region's
// digits could not be had).
std::string composeLapTitle(int laps, const char* oneLap, const char* lapsFormat,
                            const char* number);

// The same title in the current language and the region format's digits.
std::string lapTitle(int laps);

}  // namespace stopwatch
