/*
 * Haptic and sound feedback. Every successful feedback_play adds one to the device's count of
 * that pattern ("<root>/device/haptic/<pattern name>", see watch_device_state.h).
 * feedback_initialize / feedback_deinitialize are counted: the feedback stays usable until as
 * many deinitialize calls as initialize calls were made.
 */
#ifndef WATCH_FEEDBACK_H
#define WATCH_FEEDBACK_H

#include <errno.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    FEEDBACK_ERROR_NONE = 0,
    FEEDBACK_ERROR_INVALID_PARAMETER = -EINVAL,
    FEEDBACK_ERROR_NOT_SUPPORTED = -ENOTSUP,
    FEEDBACK_ERROR_OPERATION_FAILED = -EIO,
    FEEDBACK_ERROR_NOT_INITIALIZED = -ENODEV,
} feedback_error_e;

typedef enum {
    FEEDBACK_PATTERN_NONE = -1,
    FEEDBACK_PATTERN_TAP = 0,
    FEEDBACK_PATTERN_SIP,
    FEEDBACK_PATTERN_HOLD,
    FEEDBACK_PATTERN_MULTI_TAP,
    FEEDBACK_PATTERN_HW_TAP,
    FEEDBACK_PATTERN_HW_HOLD,
    FEEDBACK_PATTERN_MESSAGE,
    FEEDBACK_PATTERN_WAKEUP,
    FEEDBACK_PATTERN_TIMER,
    FEEDBACK_PATTERN_GENERAL,
    FEEDBACK_PATTERN_MAX
} feedback_pattern_e;

int feedback_initialize(void);
/* FEEDBACK_ERROR_NOT_INITIALIZED when not initialised. */
int feedback_deinitialize(void);
/* FEEDBACK_ERROR_NOT_INITIALIZED when not initialised, FEEDBACK_ERROR_INVALID_PARAMETER for an
 * unknown pattern, FEEDBACK_ERROR_OPERATION_FAILED when the state cannot be recorded. */
int feedback_play(feedback_pattern_e pattern);
/* The name used for a pattern in the device state ("tap", "sip" ...), NULL when unknown. */
const char* feedback_pattern_name(feedback_pattern_e pattern);

#ifdef __cplusplus
}
#endif

#endif
