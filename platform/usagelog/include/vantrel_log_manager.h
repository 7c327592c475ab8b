/*
 * Usage-log client: records feature-usage events in the device's usage log.
 *
 * Each record is a bundle of strings ("app_id", "feature", optional "extra" and "value") inserted
 * under a content URI. Records end up in the SQLite database "<root>/usagelog/usage.db" (table
 * "usage": id, time_ms, uri, app_id, feature, extra, value, spool_id).
 *
 * An insert never waits for the database, which another process may hold locked for long: it
 * queues the record in a spool file ("<root>/usagelog/spool/") and returns; a writer thread of the
 * handle then moves queued records into the database, retrying while it is locked. A queued record
 * outlives the process: when the process ends first (or the handle is destroyed while the
 * database is locked), the next writer or reader of the usage log stores it, and readers list it
 * meanwhile. Each record is stored exactly once, also when several processes write at once.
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

/* Reports the outcome of an insert that returned 0, on the Ecore main loop: result 0 once the
 * record is in the database, VANTREL_LOG_MANAGER_ERROR_IO_ERROR when the database cannot be
 * written (the record stays queued for a later writer). Never called when the insert returned an
 * error, nor after the handle was destroyed. */
typedef void (*vantrel_log_manager_insert_cb)(int result, unsigned int request_id, void* user_data);

/* A handle with its writer thread; the store is opened by that thread when needed. */
int vantrel_log_manager_create(vantrel_log_manager_h* handle);

/* Queues one record and returns at once (a spool file is written; the database is not touched).
 * uri must be non-empty; data must hold at least "feature" (string). Values that are not strings
 * are ignored. IO_ERROR when the record cannot be queued (for example a read-only device root).
 * *request_id (optional) gets a number unique within the process. cb may be NULL; when set, it
 * needs an Ecore main loop. */
int vantrel_log_manager_insert(vantrel_log_manager_h handle, const char* uri, bundle* data,
                               vantrel_log_manager_insert_cb cb, void* user_data,
                               unsigned int* request_id);

/* Releases the handle: the writer thread gets a moment (a quarter of a second at most) to store
 * what is queued, then stops; what is still queued stays for the next writer or reader. Pending
 * callbacks are dropped. NULL: INVALID_PARAMETER. */
int vantrel_log_manager_destroy(vantrel_log_manager_h handle);

#ifdef __cplusplus
}
#endif

#endif
