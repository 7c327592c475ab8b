/*
 * Reading the usage log back (for the device tool and tests).
 */
#ifndef WATCH_USAGELOG_READ_H
#define WATCH_USAGELOG_READ_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One record. Strings are valid only during the callback; extra and value are NULL when the
 * record had none. time_ms: wall-clock milliseconds since the epoch at insert. id: the row id in
 * the database, 0 for a record that is still queued. */
typedef struct {
    int64_t id;
    int64_t time_ms;
    const char* uri;
    const char* app_id;
    const char* feature;
    const char* extra;
    const char* value;
} vantrel_log_record;

/* Return false to stop. */
typedef bool (*vantrel_log_record_cb)(const vantrel_log_record* record, void* user_data);

/* Calls cb for every record: those in the database in insertion order, then those still queued.
 * The database is opened read-only; queued records are first moved into it when the device root
 * is writable and the database is free within a tenth of a second. 0 (also when nothing was
 * recorded yet), or VANTREL_LOG_MANAGER_ERROR_IO_ERROR when the database cannot be read. */
int vantrel_log_manager_foreach_record(vantrel_log_record_cb cb, void* user_data);

#ifdef __cplusplus
}
#endif

#endif
