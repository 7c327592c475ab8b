/* Feedback plays recorded as per-pattern counters in the device state. */
#include "feedback.h"

#include <stdio.h>

#include "dlog.h"
#include "watch_device_state.h"

#define TAG "FEEDBACK"

/* Nesting count of feedback_initialize calls; feedback_play works only while it is above zero. */
static int g_init_count;

/* Indexed by the pattern's value, from TAP (0) to GENERAL, and sized by FEEDBACK_PATTERN_MAX. */
static const char* const g_names[FEEDBACK_PATTERN_MAX] = {
    "tap", "sip", "hold", "multi_tap", "hw_tap", "hw_hold", "message", "wakeup", "timer", "general",
};

const char* feedback_pattern_name(feedback_pattern_e pattern) {
    /* Rejects NONE (-1), MAX and anything beyond before the array is indexed. */
    if (pattern < 0 || pattern >= FEEDBACK_PATTERN_MAX) return NULL;
    return g_names[pattern];
}

int feedback_initialize(void) {
    g_init_count++;
    return FEEDBACK_ERROR_NONE;
}

int feedback_deinitialize(void) {
    /* This guard keeps the count from going below zero. */
    if (g_init_count == 0) {
        dlog_print(DLOG_ERROR, TAG, "deinitialize without initialize");
        return FEEDBACK_ERROR_NOT_INITIALIZED;
    }
    g_init_count--;
    return FEEDBACK_ERROR_NONE;
}

int feedback_play(feedback_pattern_e pattern) {
    if (g_init_count == 0) {
        dlog_print(DLOG_ERROR, TAG, "play before initialize");
        return FEEDBACK_ERROR_NOT_INITIALIZED;
    }
    const char* name = feedback_pattern_name(pattern);
    if (!name) {
        dlog_print(DLOG_ERROR, TAG, "unknown pattern %d", (int)pattern);
        return FEEDBACK_ERROR_INVALID_PARAMETER;
    }
    char rel[64];
    /* For example "haptic/multi_tap", which fits easily in 64 bytes. */
    snprintf(rel, sizeof rel, "haptic/%s", name);
    long long n = watch_device_counter_add(rel, 1);
    /* A negative result from the counter is an error, and in that case no event is appended. */
    if (n < 0) {
        dlog_print(DLOG_ERROR, TAG, "cannot record pattern %s: %lld", name, n);
        return FEEDBACK_ERROR_OPERATION_FAILED;
    }
    watch_device_event_append("haptic", name);
    return FEEDBACK_ERROR_NONE;
}
