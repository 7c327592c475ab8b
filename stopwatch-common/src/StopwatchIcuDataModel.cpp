/*
 * Turns a time into localised text through the platform's i18n service and reads the device's zone
 * and region settings. getFormattedDateString reads the region format, makes it the default
 * locale, builds a date-pattern generator in the shared _dtpg handle, derives a pattern from the
 * skeleton and formats with a pattern formatter, releasing formatter and generator on every exit
 * after they exist. getFormattedAmpmString calls it with the "a" skeleton and looks for the marker
 * in a given text. The other three read the zone link, the region key or the default locale's
 * calendar, each on its own.
 */
#include "StopwatchIcuDataModel.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "CommonLog.h"
#include "vconf.h"
#include "watch_root.h"

i18n_udatepg_h StopwatchIcuDataModel::_dtpg = nullptr;

namespace {
constexpr const char* LOCALTIME_LINK = "/opt/etc/localtime";
// The zone database directory that prefixes the link's target; what follows it is the zone id.
constexpr const char* ZONEINFO_DIR = "/usr/share/zoneinfo/";
constexpr const char* ZONEINFO_PART = "/zoneinfo/";
constexpr const char* UTF8_SUFFIX = ".UTF-8";

constexpr int32_t ZONE_ID_CAPACITY = 64;   // zone ids have at most 63 characters
constexpr int32_t SKELETON_CAPACITY = 32;  // skeletons have at most 31 characters
constexpr int32_t BEST_PATTERN_CAPACITY = 32;
constexpr int32_t FORMATTED_CAPACITY = 64;
constexpr int AMPM_SIZE = 32;
constexpr size_t LINK_BUFFER_SIZE = 1024;
constexpr size_t REGION_BUFFER_SIZE = 512;

// Cuts the locale at the first ".UTF-8": "en_US.UTF-8" becomes "en_US"; a name without it is kept
// as it stands.
void stripUtf8Suffix(char* locale) {
    char* suffix = strstr(locale, UTF8_SUFFIX);
    if (suffix != nullptr) *suffix = '\0';
}

// Destroys the call's generator and clears the module-wide handle.
void releaseGenerator(i18n_udatepg_h& dtpg) {
    if (dtpg != nullptr) i18n_udatepg_destroy(dtpg);
    dtpg = nullptr;
}
}  // namespace

StopwatchIcuDataModel::StopwatchIcuDataModel() {}

StopwatchIcuDataModel::~StopwatchIcuDataModel() {}

bool StopwatchIcuDataModel::getFormattedDateString(time_t inTime, char* outStr, int outStrNum,
                                                   char* loc, const char* pattern,
                                                   const char* timezone) {
    if (outStr == nullptr) {
        SWLOG_CRITICAL("str nullptr");
        return false;
    }
    if (pattern == nullptr) {
        SWLOG_CRITICAL("pattern nullptr");
        return false;
    }
    if (outStrNum <= 0) {
        SWLOG_CRITICAL("no room in the output buffer [%d]", outStrNum);
        return false;
    }

    char* region = vconf_get_str(VCONFKEY_REGIONFORMAT);
    if (region == nullptr) {
        SWLOG_CRITICAL("get region format failed");
        return false;
    }
    stripUtf8Suffix(region);
    // Done even when loc is given, so a later getFirstDayOfWeek reads the calendar of this region.
    int ret = i18n_ulocale_set_default(region);
    if (ret != I18N_ERROR_NONE) {
        SWLOG_CRITICAL("Set default locale %s error [%d]", region, ret);
        free(region);
        return false;
    }
    free(region);

    // Taken from the default just set when loc is null; that string is not freed here.
    const char* locale = loc;
    if (locale == nullptr) {
        ret = i18n_ulocale_get_default(&locale);
        if (ret != I18N_ERROR_NONE) {
            SWLOG_CRITICAL("Get default locale error [%d]", ret);
            return false;
        }
        if (locale == nullptr) {
            SWLOG_CRITICAL("locale nullptr");
            return false;
        }
    }

    i18n_uchar zoneId[ZONE_ID_CAPACITY] = {0};
    // A zone id longer than 63 characters is cut; the zeroed last element keeps it terminated.
    // With no timezone the buffer stays empty and null is passed below.
    if (timezone != nullptr) i18n_ustring_copy_ua_n(zoneId, timezone, ZONE_ID_CAPACITY - 1);

    i18n_uchar skeleton[SKELETON_CAPACITY] = {0};
    i18n_ustring_copy_ua_n(skeleton, pattern, SKELETON_CAPACITY - 1);
    int32_t skeletonLength = i18n_ustring_get_length(skeleton);

    // Stored in the shared static handle, which is why two calls can't overlap; every path from
    // here on ends in releaseGenerator.
    ret = i18n_udatepg_create(locale, &_dtpg);
    if (ret != I18N_ERROR_NONE || _dtpg == nullptr) {
        SWLOG_CRITICAL("i18n_udatepg_create failed [%d]", ret);
        releaseGenerator(_dtpg);
        return false;
    }

    i18n_uchar bestPattern[BEST_PATTERN_CAPACITY] = {0};
    int32_t bestPatternLength = 0;
    if (strcmp(pattern, "a") == 0) {
        // The AM/PM marker alone: no lookup.
        i18n_ustring_copy_ua_n(bestPattern, pattern, BEST_PATTERN_CAPACITY);
        bestPatternLength = i18n_ustring_get_length(bestPattern);
    } else {
        ret = i18n_udatepg_get_best_pattern(_dtpg, skeleton, skeletonLength, bestPattern,
                                            BEST_PATTERN_CAPACITY, &bestPatternLength);
        // A reported length of 32 or more means the pattern did not fit with its terminator in the
        // 32-unit buffer.
        if (ret != I18N_ERROR_NONE || bestPatternLength >= BEST_PATTERN_CAPACITY) {
            // No usable pattern: never format with a missing or cut one.
            SWLOG_CRITICAL("i18n_udatepg_get_best_pattern failed [%d]", ret);
            releaseGenerator(_dtpg);
            return false;
        }
    }

    i18n_udate_format_h formatter = nullptr;
    // The -1 length lets the zone id be measured up to its terminator; a null zone selects the
    // default zone.
    ret = i18n_udate_create(I18N_UDATE_PATTERN, I18N_UDATE_PATTERN, locale,
                            timezone != nullptr ? zoneId : nullptr, -1, bestPattern,
                            bestPatternLength, &formatter);
    if (ret != I18N_ERROR_NONE || formatter == nullptr) {
        SWLOG_CRITICAL("i18n_udate_create failed");
        releaseGenerator(_dtpg);
        return false;
    }

    i18n_uchar formatted[FORMATTED_CAPACITY] = {0};
    int32_t formattedLength = 0;
    // The i18n date is in milliseconds: inTime 1700000000 becomes 1700000000000.0.
    ret = i18n_udate_format_date(formatter, static_cast<i18n_udate>(inTime) * 1000.0, formatted,
                                 FORMATTED_CAPACITY, nullptr, &formattedLength);
    if (ret != I18N_ERROR_NONE) {
        SWLOG_CRITICAL("Get i18n_udate_format_date error [%d]", ret);
        i18n_udate_destroy(formatter);
        releaseGenerator(_dtpg);
        return false;
    }
    // An empty text counts as failure, so a true result always brings at least one character.
    if (formattedLength == 0) {
        SWLOG_CRITICAL("formattedLength = 0");
        i18n_udate_destroy(formatter);
        releaseGenerator(_dtpg);
        return false;
    }

    // Always terminated: a text that fills the buffer is cut by one character at most.
    i18n_ustring_copy_au_n(outStr, formatted, outStrNum - 1);
    outStr[outStrNum - 1] = '\0';

    i18n_udate_destroy(formatter);
    releaseGenerator(_dtpg);
    return true;
}

bool StopwatchIcuDataModel::getFormattedAmpmString(time_t inTime, char* timeStr, char* ampmStr,
                                                   int /*size*/, const char* timezone) {
    if (timeStr == nullptr) {
        SWLOG_CRITICAL("timeStr is nullptr");
        return false;
    }

    char marker[AMPM_SIZE] = {0};
    // The result is not checked: on failure marker stays empty, strstr then returns timeStr
    // itself, and the call returns true with ampmStr set to "".
    getFormattedDateString(inTime, marker, AMPM_SIZE, nullptr, "a", timezone);
    if (ampmStr != nullptr) snprintf(ampmStr, AMPM_SIZE, "%s", marker);

    const char* found = strstr(timeStr, marker);
    if (found == nullptr) return true;
    // Marker before the time, as in "PM 3:45", gives true; "3:45 PM" gives false.
    return found == timeStr;
}

char* StopwatchIcuDataModel::getCurrentTimeZone() {
    char target[LINK_BUFFER_SIZE] = {0};
    char* path = watch_root_system_file(LOCALTIME_LINK);
    // Falls back to the plain link path when the device-root lookup gives null. readlink does not
    // terminate its output, hence the one byte kept free for the terminator written below.
    ssize_t length = readlink(path ? path : LOCALTIME_LINK, target, sizeof(target) - 1);
    free(path);
    if (length < 0) {
        SWLOG_CRITICAL("timezone get error");
        return nullptr;
    }
    target[length] = '\0';

    // The zone id follows the zone database directory ("/usr/share/zoneinfo/Europe/Berlin").
    const char* zone = nullptr;
    if (strncmp(target, ZONEINFO_DIR, strlen(ZONEINFO_DIR)) == 0) {
        zone = target + strlen(ZONEINFO_DIR);
    } else {
        // Other directories still yield the id after the first "/zoneinfo/", as
        // "/etc/zoneinfo/Asia/Seoul" gives "Asia/Seoul".
        const char* part = strstr(target, ZONEINFO_PART);
        if (part != nullptr) zone = part + strlen(ZONEINFO_PART);
    }
    // The directory alone, "/usr/share/zoneinfo/", leaves an empty id and is refused.
    if (zone == nullptr || *zone == '\0') {
        SWLOG_CRITICAL("timezone get error: %s is not a zone file", target);
        return nullptr;
    }
    return strdup(zone);
}

char* StopwatchIcuDataModel::getCurrentRegionFormat() {
    char* region = vconf_get_str(VCONFKEY_REGIONFORMAT);
    if (region == nullptr) {
        SWLOG_CRITICAL("vconf_get_str() failed : region format");
        // A copy, so the caller releases both results with free() alike.
        return strdup("en_US");
    }
    char buffer[REGION_BUFFER_SIZE] = {0};
    // The zeroed buffer and the size minus one keep the copy terminated; a longer value is cut at
    // 511 bytes.
    strncpy(buffer, region, sizeof(buffer) - 1);
    free(region);
    stripUtf8Suffix(buffer);
    return strdup(buffer);
}

int StopwatchIcuDataModel::getFirstDayOfWeek() {
    const char* locale = nullptr;
    if (i18n_ulocale_get_default(&locale) != I18N_ERROR_NONE) {
        // The calendar then takes the i18n service's default locale itself.
        SWLOG_CRITICAL("i18n_ulocale_get_default() is failed!!!");
        locale = nullptr;
    }

    i18n_ucalendar_h calendar = nullptr;
    // The null zone with -1 selects the default zone; a null locale leaves the choice to the
    // calendar.
    int ret = i18n_ucalendar_create(nullptr, -1, locale, I18N_UCALENDAR_DEFAULT, &calendar);
    if (ret != I18N_ERROR_NONE || calendar == nullptr) {
        SWLOG_CRITICAL("i18n_ucalendar_create failed.");
        return -1;
    }
    int32_t firstDay = 0;
    ret = i18n_ucalendar_get_attribute(calendar, I18N_UCALENDAR_FIRST_DAY_OF_WEEK, &firstDay);
    // Destroyed before the result is checked, so the calendar is released on both paths.
    i18n_ucalendar_destroy(calendar);
    if (ret != I18N_ERROR_NONE) {
        SWLOG_CRITICAL("i18n_ucalendar_get_attribute failed.");
        return -1;
    }
    return firstDay;
}
