/*
 * Read-only information about a registered application: its id, package, type, executable and
 * package metadata, as recorded by the package registry (watch_registry.h).
 */
#ifndef WATCH_APP_INFO_H
#define WATCH_APP_INFO_H

#include <errno.h>
#include <stdbool.h>

#include "app_common.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    APP_MANAGER_ERROR_NONE = 0,
    APP_MANAGER_ERROR_INVALID_PARAMETER = -EINVAL,
    APP_MANAGER_ERROR_OUT_OF_MEMORY = -ENOMEM,
    APP_MANAGER_ERROR_IO_ERROR = -EIO,
    /* The application id is not in the registry. */
    APP_MANAGER_ERROR_NO_SUCH_APP = WATCH_APP_ERROR_BASE | 0x10,
    APP_MANAGER_ERROR_APP_NO_RUNNING = WATCH_APP_ERROR_BASE | 0x11,
} app_manager_error_e;

typedef struct app_info_s* app_info_h;

/* Called once per metadata entry, in manifest order. Return true to continue, false to stop.
 * The strings are valid only during the call. */
typedef bool (*app_info_metadata_cb)(const char* metadata_key, const char* metadata_value,
                                     void* user_data);

/* Snapshot of the registry entry of app_id. APP_MANAGER_ERROR_NO_SUCH_APP when it is not
 * registered, APP_MANAGER_ERROR_IO_ERROR when its entry cannot be read. */
int app_info_create(const char* app_id, app_info_h* app_info);
int app_info_destroy(app_info_h app_info);

/* Calls cb for each metadata entry until it returns false. APP_MANAGER_ERROR_INVALID_PARAMETER
 * when app_info or cb is NULL. */
int app_info_foreach_metadata(app_info_h app_info, app_info_metadata_cb cb, void* user_data);

/* Malloc'd copies; the caller frees them. */
int app_info_get_app_id(app_info_h app_info, char** app_id);
int app_info_get_package(app_info_h app_info, char** package_id);
int app_info_get_label(app_info_h app_info, char** label);
int app_info_get_exec(app_info_h app_info, char** exec_path);
/* "ui" or "service". */
int app_info_get_type(app_info_h app_info, char** type);

#ifdef __cplusplus
}
#endif

#endif
