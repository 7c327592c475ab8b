/*
 * StopwatchIcuDataModel: a point in time as text in the user's region format and time zone, the
 * AM/PM marker and the first day of the week, through the platform's i18n service. Stateless
 * apart from one date-pattern generator handle used during a single getFormattedDateString call.
 * Main loop only; getFormattedDateString is not reentrant.
 *
 * Failures are logged (tag "stopwatch-common") and reported by the return value. Returned char*
 * strings are released with free().
 */
#ifndef STOPWATCH_ICU_DATA_MODEL_H
#define STOPWATCH_ICU_DATA_MODEL_H

#include <time.h>

#include "utils_i18n.h"

class StopwatchIcuDataModel {
public:
    StopwatchIcuDataModel();
    ~StopwatchIcuDataModel();

    // Formats inTime with the best pattern of the skeleton pattern ("hhmm", "HHmm"; "a" alone
    // gives the AM/PM marker) for locale loc (null: the region format), in zone timezone (null:
    // the default zone), into outStr of outStrNum bytes. Makes the region format the process-wide
    // default locale. True when outStr received the text; outStr is untouched on failure.
    static bool getFormattedDateString(time_t inTime, char* outStr, int outStrNum, char* loc,
                                       const char* pattern, const char* timezone);

    // Writes the AM/PM marker of inTime (in timezone) into ampmStr (32 bytes). Returns false only
    // when the marker is found in timeStr after its start, that is, when it follows the time.
    static bool getFormattedAmpmString(time_t inTime, char* timeStr, char* ampmStr, int size,
                                       const char* timezone);

    // The device time-zone id (for example "Europe/Berlin") from the link "/opt/etc/localtime";
    // null when the link can't be read or its target is not under the zone database directory.
    static char* getCurrentTimeZone();

    // The region-format locale name without ".UTF-8"; "en_US" when it can't be read.
    static char* getCurrentRegionFormat();

    // The first day of the week of the default locale, 1 = Sunday ... 7 = Saturday; -1 on failure.
    static int getFirstDayOfWeek();

private:
    // The date-pattern generator of the getFormattedDateString call in progress; null between
    // calls.
    static i18n_udatepg_h _dtpg;

    friend class StopwatchIcuDataModelTest;
};

#endif
