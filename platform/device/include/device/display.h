/* Display state: "<root>/device/display_state" holds "normal", "dim" or "off". */
#ifndef WATCH_DEVICE_DISPLAY_H
#define WATCH_DEVICE_DISPLAY_H

#include "device/device_error.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    DISPLAY_STATE_NORMAL = 0,
    DISPLAY_STATE_SCREEN_DIM = 1,
    DISPLAY_STATE_SCREEN_OFF = 2,
} display_state_e;

/* DEVICE_ERROR_INVALID_PARAMETER for an unknown state; DEVICE_ERROR_OPERATION_FAILED when the
 * state cannot be written. Switching to NORMAL also resets the X screen saver when DISPLAY is
 * set. */
int device_display_change_state(display_state_e state);
/* The current state (NORMAL when never set). DEVICE_ERROR_INVALID_PARAMETER for NULL. */
int device_display_get_state(display_state_e* state);

#ifdef __cplusplus
}
#endif

#endif
