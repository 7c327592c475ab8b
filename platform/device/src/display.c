/* Display state recorded under the device root. */
#include "device/display.h"

#include <stdlib.h>
#include <string.h>

#include "device_x11.h"
#include "dlog.h"
#include "watch_device_state.h"

#define TAG "DEVICE"

/* Records the state as its name plus a newline, logs an event, and on NORMAL also wakes the X
   screen; an invalid state returns before anything is written. */
int device_display_change_state(display_state_e state) {
    const char* name;
    switch (state) {
        case DISPLAY_STATE_NORMAL:
            name = "normal";
            break;
        case DISPLAY_STATE_SCREEN_DIM:
            name = "dim";
            break;
        case DISPLAY_STATE_SCREEN_OFF:
            name = "off";
            break;
        default:
            dlog_print(DLOG_ERROR, TAG, "change_state: invalid state %d", (int)state);
            return DEVICE_ERROR_INVALID_PARAMETER;
    }
    /* The longest name, "normal", needs 8 bytes with the newline and terminator, well within 16. */
    char content[16];
    strcpy(content, name);
    strcat(content, "\n");
    if (watch_device_write_file("display_state", content) < 0) return DEVICE_ERROR_OPERATION_FAILED;
    /* The event result is ignored; only a failed file write makes the call fail. */
    watch_device_event_append("display_state", name);
    /* The saver is reset only after the new state is on disk. */
    if (state == DISPLAY_STATE_NORMAL) device_x11_screensaver_reset();
    return DEVICE_ERROR_NONE;
}

int device_display_get_state(display_state_e* state) {
    if (!state) return DEVICE_ERROR_INVALID_PARAMETER;
    /* Any stored text other than "dim" or "off", including a state never set, reads as NORMAL. */
    const char* s = watch_device_display_state();
    *state = strcmp(s, "dim") == 0   ? DISPLAY_STATE_SCREEN_DIM
             : strcmp(s, "off") == 0 ? DISPLAY_STATE_SCREEN_OFF
                                     : DISPLAY_STATE_NORMAL;
    return DEVICE_ERROR_NONE;
}
