/*
 * Per-application preferences: typed key/value pairs that persist across runs.
 *
 * Stored under "<root>/preference/<app id>/", one file per key, each replaced atomically (written
 * to a temporary file and renamed), so a reader sees either the old or the new value. The
 * application is the one named by app_get_id(); without a valid context every call fails with
 * PREFERENCE_ERROR_INVALID_CONTEXT.
 */
#ifndef WATCH_APP_PREFERENCE_H
#define WATCH_APP_PREFERENCE_H

#include <errno.h>
#include <stdbool.h>

#include "app_common.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    PREFERENCE_ERROR_NONE = 0,
    PREFERENCE_ERROR_INVALID_PARAMETER = -EINVAL,
    PREFERENCE_ERROR_OUT_OF_MEMORY = -ENOMEM,
    PREFERENCE_ERROR_IO_ERROR = -EIO,
    /* The key does not exist. */
    PREFERENCE_ERROR_NO_KEY = -ENOKEY,
    /* The key exists with another type than the one asked for. */
    PREFERENCE_ERROR_TYPE_MISMATCH = WATCH_APP_ERROR_BASE | 0x30,
    /* No application context (see app_get_id). */
    PREFERENCE_ERROR_INVALID_CONTEXT = WATCH_APP_ERROR_BASE | 0x31,
} preference_error_e;

/* Keys are non-empty strings of at most 255 bytes; any characters are allowed. */
int preference_set_int(const char* key, int value);
int preference_get_int(const char* key, int* value);
int preference_set_double(const char* key, double value);
int preference_get_double(const char* key, double* value);
int preference_set_boolean(const char* key, bool value);
int preference_get_boolean(const char* key, bool* value);
int preference_set_string(const char* key, const char* value);
/* *value is malloc'd; the caller frees it. */
int preference_get_string(const char* key, char** value);

int preference_remove(const char* key);
int preference_is_existing(const char* key, bool* existing);
int preference_remove_all(void);

#ifdef __cplusplus
}
#endif

#endif
