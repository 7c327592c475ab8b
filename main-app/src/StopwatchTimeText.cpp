#include "StopwatchTimeText.h"

#include <cstdio>

#include "StopwatchStrings.h"

namespace stopwatch {

TimeFields splitTime(double seconds) {
    if (seconds >= TIME_LIMIT) return {2, 59, 59, 99};
    if (seconds < 0.0) seconds = 0.0;
    // Readings are differences of uptimes given in hundredths, so a whole hundredth can land a
    // hair below itself in binary (1005.05 - 1000.00 = 5.0499999...); the nudge keeps it whole.
    const int t = static_cast<int>(seconds * 100 + 1e-6);
    return {(t / 360000) % 60, (t / 6000) % 60, (t / 100) % 60, t % 100};
}

double secondHandDegree(const TimeFields& fields) { return fields.sec * 6.0 + fields.msec * 0.06; }

std::string formatTime(double seconds) {
    const TimeFields f = splitTime(seconds);
    char buf[64];
    if (f.hour == 0)
        snprintf(buf, sizeof(buf), "%.2d:%.2d.%.2d", f.min, f.sec, f.msec);
    else
        snprintf(buf, sizeof(buf), "%d:%.2d:%.2d.%.2d", f.hour, f.min, f.sec, f.msec);
    return buf;
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    if (from.empty()) return text;
    size_t pos = 0;
    while ((pos = text.find(from, pos)) != std::string::npos) {
        text.replace(pos, from.size(), to);
        pos += to.size();
    }
    return text;
}

std::string fillTitle(const char* format, const char* number) {
    std::string title = format ? format : "";
    if (title.size() > 255) title.resize(255);
    const size_t pos = title.find("%s");
    if (pos != std::string::npos) title.replace(pos, 2, number ? number : "");
    return title;
}

}  // namespace stopwatch
