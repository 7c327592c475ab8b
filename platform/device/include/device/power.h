/*
 * Power locks. A lock is held per process: a second request by the same process renews it (new
 * timeout), one release ends it. The holder is recorded as "<root>/device/<lock>_lock/<pid>"
 * (see watch_device_state.h); a lock of a process that has ended counts as released. While any
 * display lock is held by this process and DISPLAY is set, the X screen saver is suspended.
 */
#ifndef WATCH_DEVICE_POWER_H
#define WATCH_DEVICE_POWER_H

#include "device/device_error.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    POWER_LOCK_CPU = 0,
    POWER_LOCK_DISPLAY = 1,
    POWER_LOCK_DISPLAY_DIM = 2,
} power_lock_e;

/* timeout_ms 0: until released; > 0: the lock ends by itself after that many milliseconds.
 * DEVICE_ERROR_INVALID_PARAMETER for an unknown type or a negative timeout,
 * DEVICE_ERROR_OPERATION_FAILED when the state cannot be written. */
int device_power_request_lock(power_lock_e type, int timeout_ms);
/* Ends this process's lock of that type. Releasing a lock that is not held succeeds (and is
 * recorded as such in the event history). */
int device_power_release_lock(power_lock_e type);

#ifdef __cplusplus
}
#endif

#endif
