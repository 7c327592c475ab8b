// The current wall-clock time as the views show it: hours and minutes in the region format's
// pattern for the 12- or 24-hour setting, with the ratio sign in place of ':' and '-', and when
// the minute timer that refreshes it fires next.
#pragma once

#include <ctime>
#include <string>

namespace stopwatch {

// The text for `now`, read with the device time zone, region format and 12/24-hour setting.
std::string currentTimeText(time_t now);

// The rewriting rules on their own: `formatted` is the formatter's output (empty when it failed),
// `ok` the formatter's result, `regionFormat` the region-format locale (may be null).
std::string composeCurrentTimeText(const char* formatted, bool ok, bool is12Hour,
                                   const char* regionFormat);

// Seconds from `now` to the next whole minute of the local clock (the process's time zone): 60
// on the minute, 1 in its last second.
int secondsToNextMinute(time_t now);

}  // namespace stopwatch
