/*
 * Builds the clock text and its refresh delay. currentTimeText reads the time zone, region format
 * and 12/24-hour setting, formats hours and minutes with them, then passes the result to
 * composeCurrentTimeText for the sign and spacing rules.
 */
#include "StopwatchClockText.h"

#include <cstdlib>
#include <cstring>

#include "StopwatchIcuDataModel.h"
#include "StopwatchStrings.h"
#include "StopwatchTimeText.h"
#include "vconf.h"

namespace stopwatch {

std::string composeCurrentTimeText(const char* formatted, bool ok, bool is12Hour,
                                   const char* regionFormat) {
    std::string text = formatted ? formatted : "";
    // Right-to-left scripts keep their own ':'; a '-' always becomes the ratio sign.
    const bool keepColon = regionFormat == nullptr || strncmp(regionFormat, "ar", 2) == 0 ||
                           strncmp(regionFormat, "fa", 2) == 0 ||
                           strncmp(regionFormat, "ur", 2) == 0;
    // For example "10:05" under a region format not starting with "ar", "fa" or "ur" becomes "10",
    // the ratio sign, "05"; a null region format keeps ':'.
    if (!keepColon) text = replaceAll(text, ":", RATIO_SIGN);
    text = replaceAll(text, "-", RATIO_SIGN);
    // In 12-hour mode one space is added: before the text when formatting succeeded, after it
    // otherwise.
    if (is12Hour) text = ok ? " " + text : text + " ";
    if (text.size() > 255) text.resize(255);
    return text;
}

std::string currentTimeText(time_t now) {
    char* timezone = StopwatchIcuDataModel::getCurrentTimeZone();
    char* regionFormat = StopwatchIcuDataModel::getCurrentRegionFormat();
    int timeFormat = 0;
    // A failed read falls back to the 24-hour pattern.
    if (vconf_get_int(_TIME_FORMAT_VCONF_KEY, &timeFormat) != VCONF_OK) timeFormat = 0;
    const bool is12Hour = timeFormat == VCONFKEY_TIME_FORMAT_12;

    char timeStr[256] = {0};
    const bool ok = StopwatchIcuDataModel::getFormattedDateString(
        now, timeStr, sizeof(timeStr), nullptr, is12Hour ? "hhmm" : "HHmm", timezone);
    std::string text = composeCurrentTimeText(timeStr, ok, is12Hour, regionFormat);
    // Both strings from the data model are released only after the text has been composed from
    // them.
    free(timezone);
    free(regionFormat);
    return text;
}

// At 10:05:42 local time this returns 18.
int secondsToNextMinute(time_t now) {
    struct tm local;
    localtime_r(&now, &local);
    return 60 - local.tm_sec;
}

}  // namespace stopwatch
