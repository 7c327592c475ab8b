/*
 * Application identity and resource paths of the running application.
 *
 * The application id comes from the environment variable WATCH_APP_ID, which the launcher sets for
 * every process it starts (tests set it themselves). The id must be registered in the device
 * root's package registry (see watch_registry.h); the resource paths are derived from the package
 * directory recorded there.
 */
#ifndef WATCH_APP_COMMON_H
#define WATCH_APP_COMMON_H

#include <errno.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Base of the application framework's own error codes (negative, disjoint from -errno values). */
#define WATCH_APP_ERROR_BASE (-0x01100000)

typedef enum {
    APP_ERROR_NONE = 0,
    APP_ERROR_INVALID_PARAMETER = -EINVAL,
    APP_ERROR_OUT_OF_MEMORY = -ENOMEM,
    APP_ERROR_NO_SUCH_FILE = -ENOENT,
    APP_ERROR_IO_ERROR = -EIO,
    APP_ERROR_ALREADY_RUNNING = -EALREADY,
    APP_ERROR_PERMISSION_DENIED = -EACCES,
    /* WATCH_APP_ID is unset, empty, or names an application that is not registered. */
    APP_ERROR_INVALID_CONTEXT = WATCH_APP_ERROR_BASE | 0x01,
} app_error_e;

/* The id of the calling application, malloc'd into *id (the caller frees it).
 * APP_ERROR_INVALID_PARAMETER for a NULL id; APP_ERROR_INVALID_CONTEXT when WATCH_APP_ID is unset
 * or not registered; *id is untouched on error. */
int app_get_id(char** id);

/* "<package dir>/res/" of the calling application (always ends in '/'), malloc'd; NULL when the
 * application context is invalid (see app_get_id). */
char* app_get_resource_path(void);

/* "<package dir>/shared/res/" of the calling application, malloc'd; NULL on an invalid context. */
char* app_get_shared_resource_path(void);

/* "<root>/apps-data/<app id>/data/" (created on first use, mode 0700), malloc'd; NULL on an
 * invalid context or when the directory cannot be created. */
char* app_get_data_path(void);

#ifdef __cplusplus
}
#endif

#endif
