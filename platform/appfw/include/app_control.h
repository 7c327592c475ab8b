/*
 * Application control: a launch request for another application, with an optional operation
 * and string extra data.
 *
 * app_control_send_launch_request() hands the request to watch_launch_app() (watch_launch.h):
 * an unregistered id fails with APP_CONTROL_ERROR_APP_NOT_FOUND, a running instance receives the
 * request on its main loop, and an application that is not running is started detached.
 */
#ifndef WATCH_APP_CONTROL_H
#define WATCH_APP_CONTROL_H

#include <errno.h>
#include <stdbool.h>

#include "app_common.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    APP_CONTROL_ERROR_NONE = 0,
    APP_CONTROL_ERROR_INVALID_PARAMETER = -EINVAL,
    APP_CONTROL_ERROR_OUT_OF_MEMORY = -ENOMEM,
    APP_CONTROL_ERROR_IO_ERROR = -EIO,
    APP_CONTROL_ERROR_PERMISSION_DENIED = -EACCES,
    APP_CONTROL_ERROR_TIMED_OUT = -ETIMEDOUT,
    /* The key of get_extra_data / remove_extra_data is not in the request. */
    APP_CONTROL_ERROR_KEY_NOT_FOUND = WATCH_APP_ERROR_BASE | 0x20,
    /* The target application id is not registered. */
    APP_CONTROL_ERROR_APP_NOT_FOUND = -17825759, /* WATCH_APP_ERROR_BASE | 0x21 */
    /* The request has no target application id. */
    APP_CONTROL_ERROR_LAUNCH_REJECTED = WATCH_APP_ERROR_BASE | 0x22,
    /* The application is registered but could not be started (missing or unusable executable,
     * socket path too long, the running instance did not accept the request). */
    APP_CONTROL_ERROR_LAUNCH_FAILED = WATCH_APP_ERROR_BASE | 0x23,
    /* A key is not acceptable (empty, or starting with the reserved "__watch_"). */
    APP_CONTROL_ERROR_KEY_REJECTED = WATCH_APP_ERROR_BASE | 0x24,
} app_control_error_e;

typedef enum {
    /* The target application accepted the request (it was started or the running instance got
     * it). No reply data comes with it. */
    APP_CONTROL_RESULT_APP_STARTED = 1,
    APP_CONTROL_RESULT_SUCCEEDED = 0,
    APP_CONTROL_RESULT_FAILED = -1,
    APP_CONTROL_RESULT_CANCELED = -2,
} app_control_result_e;

typedef struct app_control_s* app_control_h;

/* Called on the caller's Ecore main loop after a successful send. reply is NULL (the launched
 * applications do not answer with data); result is APP_CONTROL_RESULT_APP_STARTED. */
typedef void (*app_control_reply_cb)(app_control_h request, app_control_h reply,
                                     app_control_result_e result, void* user_data);

/* Called per extra-data key; return true to continue. */
typedef bool (*app_control_extra_data_cb)(app_control_h app_control, const char* key,
                                          void* user_data);

int app_control_create(app_control_h* app_control);
int app_control_destroy(app_control_h app_control);
int app_control_clone(app_control_h* clone, app_control_h app_control);

/* NULL clears the value. */
int app_control_set_app_id(app_control_h app_control, const char* app_id);
/* *app_id malloc'd, or NULL when unset. */
int app_control_get_app_id(app_control_h app_control, char** app_id);
int app_control_set_operation(app_control_h app_control, const char* operation);
int app_control_get_operation(app_control_h app_control, char** operation);

/* Adds or replaces the string value of key. */
int app_control_add_extra_data(app_control_h app_control, const char* key, const char* value);
/* *value malloc'd; APP_CONTROL_ERROR_KEY_NOT_FOUND when absent. */
int app_control_get_extra_data(app_control_h app_control, const char* key, char** value);
int app_control_remove_extra_data(app_control_h app_control, const char* key);
int app_control_foreach_extra_data(app_control_h app_control, app_control_extra_data_cb cb,
                                   void* user_data);

/* Sends the request to the application named by app_control_set_app_id (see the overview).
 * Returns 0 when the launch was accepted, otherwise an APP_CONTROL_ERROR_* code; on error the
 * reply callback is never called. reply_cb may be NULL; when set, it needs an Ecore main loop. */
int app_control_send_launch_request(app_control_h app_control, app_control_reply_cb reply_cb,
                                    void* user_data);

#ifdef __cplusplus
}
#endif

#endif
