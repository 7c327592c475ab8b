/*
 * Turns stopwatch readings in seconds into display fields and texts, and builds the lap-list
 * title. A reading goes through runningTotal, then splitTime, then either timeTexts for the digits
 * or secondHandDegree for the analog hand; formatTime chains splitTime and timeTexts. The lap
 * title takes translated strings from the stopwatch text domain and puts in the count without
 * using the translation as a printf format.
 */
#include "StopwatchTimeText.h"

#include <cstdio>
#include <cstdlib>

#include "StopwatchStringUtil.h"
#include "StopwatchStrings.h"

namespace stopwatch {

double runningTotal(double now, double startTime, double elapsedTime) {
    return (now - startTime) + elapsedTime;
}

TimeFields splitTime(double seconds) {
    // The limit is checked before the clamp and the int cast, so a reading at or past it shows
    // 2:59:59.99 and a very large value never reaches the conversion.
    if (seconds >= TIME_LIMIT) return {2, 59, 59, 99};
    if (seconds < 0.0) seconds = 0.0;
    // Readings are differences of uptimes given in hundredths, so a whole hundredth can land a
    // hair below itself in binary (1005.05 - 1000.00 = 5.0499999...); the nudge keeps it whole.
    const int t = static_cast<int>(seconds * 100 + 1e-6);
    // Example: 3723.45 s gives t = 372345, so hour 1, minutes 6205 % 60 = 2, seconds 3723 % 60 = 3
    // and 45 hundredths, shown as 1:02:03.45.
    return {(t / 360000) % 60, (t / 6000) % 60, (t / 100) % 60, t % 100};
}

// The hand moves 6 degrees per second plus 0.06 per hundredth, so 15.50 s points at 93 degrees.
double secondHandDegree(const TimeFields& fields) { return fields.sec * 6.0 + fields.msec * 0.06; }

TimeTexts timeTexts(const TimeFields& fields) {
    char hour[16], min[16], sec[16], msec[16], total[64];
    snprintf(hour, sizeof(hour), "%d", fields.hour);
    snprintf(min, sizeof(min), "%.2d", fields.min);
    snprintf(sec, sizeof(sec), "%.2d", fields.sec);
    snprintf(msec, sizeof(msec), "%.2d", fields.msec);
    if (fields.hour == 0)
        snprintf(total, sizeof(total), "%s:%s.%s", min, sec, msec);
    else
        snprintf(total, sizeof(total), "%s:%s:%s.%s", hour, min, sec, msec);
    return {hour, min, sec, msec, total};
}

std::string formatTime(double seconds) { return timeTexts(splitTime(seconds)).total; }

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    // An empty pattern would match at every position and never advance, so the text is returned
    // unchanged.
    if (from.empty()) return text;
    size_t pos = 0;
    while ((pos = text.find(from, pos)) != std::string::npos) {
        text.replace(pos, from.size(), to);
        // Moving past the inserted text stops a `to` that contains `from` from being matched and
        // replaced again.
        pos += to.size();
    }
    return text;
}

std::string fillTitle(const char* format, const char* number) {
    std::string title = format ? format : "";
    // The text is cut to 255 bytes before the search, so a "%s" beyond that point is left
    // unfilled.
    if (title.size() > 255) title.resize(255);
    const size_t pos = title.find("%s");
    if (pos != std::string::npos) title.replace(pos, 2, number ? number : "");
    return title;
}

std::string composeLapTitle(int laps, const char* oneLap, const char* lapsFormat,
                            const char* number) {
    if (laps == 1) return oneLap ? oneLap : "";
    return number ? fillTitle(lapsFormat, number) : "";
}

std::string lapTitle(int laps) {
    // A single lap needs no number in the region's digits.
    char* number = laps == 1 ? nullptr : StopwatchStringUtil::changeNumberToString(laps);
    std::string title = composeLapTitle(laps, _STOPWATCH_TEXT(_STRING_SWT_ONE_LAP),
                                        _STOPWATCH_TEXT(_STRING_SWT_LAPS), number);
    // free(nullptr) does nothing, so the single-lap case needs no check here.
    free(number);
    return title;
}

}  // namespace stopwatch
