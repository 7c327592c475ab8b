/*
 * StopwatchStringUtil: numbers in the digits of the user's region format and UTF-8 upper-casing.
 * Stateless; every operation is static. Returned strings are released with free().
 */
#ifndef STOPWATCH_STRING_UTIL_H
#define STOPWATCH_STRING_UTIL_H

class StopwatchStringUtil {
public:
    StopwatchStringUtil();
    ~StopwatchStringUtil();

    // Upper-cases the UTF-8 text in place. text must point to a buffer of at least 256 bytes; the
    // result is cut to at most 255 bytes at a character boundary and the rest of the 256 bytes is
    // zero-filled. Text that is not valid UTF-8 is left unchanged (and logged).
    static void changeStringToUpper(char* text);

    // A new string with number in the decimal format of the region-format locale (vconf
    // "db/menu_widget/regionformat"); null when the region format can't be read.
    static char* changeNumberToString(int number);
};

#endif
