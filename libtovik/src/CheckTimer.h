// Test hooks for the 30-second completion checks of the request handlers.
#pragma once

#include <Ecore.h>

namespace tovik {

// The check timer's interval in seconds; 0 when no check runs.
inline double checkTimerIntervalOf(Ecore_Timer* timer) {
    return timer ? ecore_timer_interval_get(timer) : 0.0;
}

// Makes a running check fire on the next loop pass, from the real main loop, so tests need not
// wait 30 s. False when no check runs.
inline bool expediteCheckTimerOf(Ecore_Timer* timer) {
    if (!timer) return false;
    ecore_timer_interval_set(timer, 0.001);
    ecore_timer_reset(timer);
    return true;
}

}  // namespace tovik
