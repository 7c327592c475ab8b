#include "StopwatchTimerUtility.h"

#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "watch_root.h"

namespace {
// Size of the uptime line buffer; also the most bytes _timerAtof looks at.
constexpr int UPTIME_LINE_SIZE = 100;
constexpr const char* UPTIME_FILE = "/proc/uptime";
// timeToText formats into a buffer of this size.
constexpr size_t TIME_TEXT_SIZE = 32;
}  // namespace

StopwatchTimerUtility::StopwatchTimerUtility() {}

StopwatchTimerUtility::~StopwatchTimerUtility() {}

double StopwatchTimerUtility::getSystemTime() {
    char line[UPTIME_LINE_SIZE];
    memset(line, 0, sizeof(line));

    // The device root may hold a stand-in uptime file (tests drive the clock with it).
    char* path = watch_root_system_file(UPTIME_FILE);
    FILE* fp = fopen(path ? path : UPTIME_FILE, "r");
    free(path);
    if (fp == nullptr) return 0.0;

    const char* read = fgets(line, sizeof(line), fp);
    double result = read ? _timerAtof(line) : 0.0;
    fclose(fp);
    return read ? result : 0.0;
}

double StopwatchTimerUtility::_timerAtof(const char* uptimeStr) {
    double result = 0.0;
    if (uptimeStr == nullptr) return result;

    int i = 0;
    for (; i < UPTIME_LINE_SIZE; ++i) {
        char c = uptimeStr[i];
        if (c >= '0' && c <= '9') {
            result = result * 10.0 + (c - '0');
            continue;
        }
        if (c != '.') return result;  // space, tab, newline, a zero byte or anything unexpected
        break;
    }
    if (i >= UPTIME_LINE_SIZE) return result;

    double weight = 0.1;
    for (++i; i < UPTIME_LINE_SIZE; ++i) {
        char c = uptimeStr[i];
        if (c < '0' || c > '9') break;
        result += (c - '0') * weight;
        weight /= 10.0;
    }
    return result;
}

time_t StopwatchTimerUtility::convertDoubleValueToTime(double dVal, TimerSystemTimeType type) {
    if (dVal == 0.0 || !isfinite(dVal)) return 0;
    switch (type) {
        case SEC: {
            double whole = trunc(dVal);
            // Saturate instead of an undefined conversion of an out-of-range value.
            if (whole >= 9223372036854775807.0) return INT64_MAX;
            if (whole <= -9223372036854775808.0) return INT64_MIN;
            return static_cast<time_t>(whole);
        }
        case USEC:
            return static_cast<time_t>(llround((dVal - trunc(dVal)) * 1000000.0));
        default:
            return 0;
    }
}

const char* StopwatchTimerUtility::timeToText(int time) {
    char text[TIME_TEXT_SIZE];
    snprintf(text, sizeof(text), "%02d", time);
    return strdup(text);
}
