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

/* One stored record. Strings are valid only during the callback; extra and value are NULL when
 * the record had none. time_ms: wall-clock milliseconds since the epoch at insert. */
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

/* Calls cb for every record in insertion order. 0 (also when the store does not exist yet: no
 * records), or VANTREL_LOG_MANAGER_ERROR_IO_ERROR when the store cannot be read. */
int vantrel_log_manager_foreach_record(vantrel_log_record_cb cb, void* user_data);

#ifdef __cplusplus
}
#endif

#endif
