/*
 * StopwatchTimerUtility: the stopwatch clock and small conversions of its values. All times are
 * double seconds. Stateless; every operation is static.
 */
#ifndef STOPWATCH_TIMER_UTILITY_H
#define STOPWATCH_TIMER_UTILITY_H

#include <time.h>

// Which part of a time value convertDoubleValueToTime returns. The int base keeps any value a
// caller passes well defined (unknown values give 0).
enum TimerSystemTimeType : int {
    USEC = 0,  // the fractional part in microseconds
    SEC = 1,   // the whole seconds
};

class StopwatchTimerUtility {
public:
    StopwatchTimerUtility();
    ~StopwatchTimerUtility();

    // Seconds since boot from the kernel's uptime file ("/proc/uptime", or the copy under the
    // device root when one exists), read anew on every call; 0.0 when it can't be read.
    static double getSystemTime();

    // The whole seconds (SEC, truncated toward zero) or the fraction in microseconds (USEC,
    // rounded half away from zero, no carry: 0.9999996 gives 1000000) of dVal. 0 for 0.0, for an
    // unknown type and for a value that is not finite; SEC saturates at the time_t range.
    static time_t convertDoubleValueToTime(double dVal, TimerSystemTimeType type);

    // A new string with time formatted by "%02d" (5 -> "05", 123 -> "123", -5 -> "-5"); the caller
    // releases it with free().
    static const char* timeToText(int time);

private:
    // The first number of an uptime line, looking at no more than its first 100 bytes. The integer
    // part runs up to space, tab, newline or '.'; after a '.' the fraction runs up to space, tab or
    // newline. Any other byte that is not a digit (a zero byte, a sign, a second '.', a letter)
    // ends the parse where it stands, so the function never reads past a terminated string and
    // returns the value of the digits before it.
    static double _timerAtof(const char* uptimeStr);

    friend class StopwatchTimerUtilityTest;
};

#endif
