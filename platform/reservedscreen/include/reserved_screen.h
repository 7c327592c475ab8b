/*
 * The ongoing icon an application shows on the home screen while it has work in progress.
 * The icon of an application is recorded as "<root>/device/ongoing/<app id>" (see
 * watch_device_state.h); the application id is app_get_id()'s (WATCH_APP_ID).
 */
#ifndef WATCH_RESERVED_SCREEN_H
#define WATCH_RESERVED_SCREEN_H

#include <errno.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    RESERVED_SCREEN_ERROR_NONE = 0,
    RESERVED_SCREEN_ERROR_INVALID_PARAMETER = -EINVAL,
    RESERVED_SCREEN_ERROR_IO_ERROR = -EIO,
    RESERVED_SCREEN_ERROR_PERMISSION_DENIED = -EACCES, /* no application id */
    RESERVED_SCREEN_ERROR_INVALID_OPERATION = -ENOSYS, /* request without an icon */
} reserved_screen_error_e;

/* Names the icon of the next request: a file name relative to the application's resource
 * directory ("ongoing_icon_stopwatch.json") or an absolute path, which must exist.
 * RESERVED_SCREEN_ERROR_INVALID_PARAMETER for NULL, "", a ".." component or a missing absolute
 * file. */
int reserved_screen_set_icon(const char* file);
/* Shows the icon on the home screen (again, when already shown).
 * RESERVED_SCREEN_ERROR_INVALID_OPERATION when no icon was set,
 * RESERVED_SCREEN_ERROR_PERMISSION_DENIED without an application id. */
int reserved_screen_request(void);
/* Withdraws the icon; succeeds when none is shown. */
int reserved_screen_release(void);

#ifdef __cplusplus
}
#endif

#endif
