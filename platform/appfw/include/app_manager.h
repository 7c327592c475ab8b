/*
 * Queries about other applications: their shared resources, their info and whether they run.
 */
#ifndef WATCH_APP_MANAGER_H
#define WATCH_APP_MANAGER_H

#include <stdbool.h>

#include "app_info.h"

#ifdef __cplusplus
extern "C" {
#endif

/* "<package dir>/shared/res/" of app_id (ends in '/'), malloc'd into *path; the caller frees it.
 * APP_MANAGER_ERROR_NO_SUCH_APP when app_id is not registered. */
int app_manager_get_shared_resource_path(const char* app_id, char** path);

/* Same as app_info_create. */
int app_manager_get_app_info(const char* app_id, app_info_h* app_info);

/* *running = whether an instance of app_id holds its instance record (see watch_launch.h). */
int app_manager_is_running(const char* app_id, bool* running);

#ifdef __cplusplus
}
#endif

#endif
