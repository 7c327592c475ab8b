/*
 * dlog: the platform's logging. Each line goes to stderr as "L/TAG(pid): message", where L is the
 * priority letter (V, D, I, W, E, F). With WATCH_DLOG_FILE=1 lines are also appended to
 * "<device root>/log/dlog.log". Tests install a capture sink to read lines back.
 */
#ifndef WATCH_DLOG_H
#define WATCH_DLOG_H

#include <stdarg.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    DLOG_UNKNOWN = 0,
    DLOG_DEFAULT,
    DLOG_VERBOSE,
    DLOG_DEBUG,
    DLOG_INFO,
    DLOG_WARN,
    DLOG_ERROR,
    DLOG_FATAL,
    DLOG_SILENT,
    DLOG_PRIO_MAX
} log_priority;

enum { DLOG_ERROR_NONE = 0, DLOG_ERROR_INVALID_PARAMETER = -22 };

/* Writes one line. Returns the number of message bytes written, or a negative error. */
int dlog_print(log_priority prio, const char* tag, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));
int dlog_vprint(log_priority prio, const char* tag, const char* fmt, va_list ap);

/* A sink sees every line after formatting; the message excludes the "L/TAG(pid): " prefix. */
typedef void (*dlog_sink_cb)(log_priority prio, const char* tag, const char* msg, void* user_data);

/* Installs (or with NULL removes) the one capture sink. While a sink is installed, stderr output is
 * kept unless WATCH_DLOG_QUIET=1. */
void dlog_set_sink(dlog_sink_cb cb, void* user_data);

#ifdef __cplusplus
}
#endif

#endif
