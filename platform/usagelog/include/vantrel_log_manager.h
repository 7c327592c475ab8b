/*
 * Usage-log client: records feature-usage events in the device's usage log.
 *
 * Each record is a bundle of strings ("app_id", "feature", optional "extra" and "value") inserted
 * under a content URI. Records go into the SQLite database "<root>/usagelog/usage.db" (table
 * "usage": id, time, uri, app_id, feature, extra, value). The insert copies everything it needs
 * from the bundle before it returns, so the caller may free the bundle at once.
 */
#ifndef VANTREL_LOG_MANAGER_H
#define VANTREL_LOG_MANAGER_H

#include <bundle.h>
#include <errno.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    VANTREL_LOG_MANAGER_ERROR_NONE = 0,
    VANTREL_LOG_MANAGER_ERROR_INVALID_PARAMETER = -EINVAL,
    VANTREL_LOG_MANAGER_ERROR_OUT_OF_MEMORY = -ENOMEM,
    /* The store cannot be opened or written. */
    VANTREL_LOG_MANAGER_ERROR_IO_ERROR = -EIO,
} vantrel_log_manager_error_e;

/* The content URI of feature-usage records. */
#define VANTREL_LOG_MANAGER_URI_FEATURE_SURVEY \
    "content://log.vantrel.com/log/use_app_feature_survey"

typedef struct vantrel_log_manager_s* vantrel_log_manager_h;

/* Reports the outcome of an insert: result is 0 (the record is stored). Called on the Ecore main
 * loop after the insert returned 0; never called when the insert returned an error. */
typedef void (*vantrel_log_manager_insert_cb)(int result, unsigned int request_id, void* user_data);

/* Opens the store (creating it when needed). */
int vantrel_log_manager_create(vantrel_log_manager_h* handle);

/* Stores one record. uri must be non-empty; data must hold at least "feature" (string). Values
 * that are not strings are ignored. *request_id (optional) gets a number unique within the
 * process. cb may be NULL; when set, it needs an Ecore main loop. */
int vantrel_log_manager_insert(vantrel_log_manager_h handle, const char* uri, bundle* data,
                               vantrel_log_manager_insert_cb cb, void* user_data,
                               unsigned int* request_id);

/* Releases the handle (pending callbacks are dropped). NULL: INVALID_PARAMETER. */
int vantrel_log_manager_destroy(vantrel_log_manager_h handle);

#ifdef __cplusplus
}
#endif

#endif
