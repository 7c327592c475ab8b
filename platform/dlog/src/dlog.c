/*
 * Formats each message once into a fixed buffer, builds the "L/TAG(pid): " line, and sends it to
 * stderr, to the log file and to the installed sink, according to environment variables that are
 * read again on every call. The sink and its data are one global pair that dlog_set_sink replaces.
 * dlog_print only wraps dlog_vprint.
 */
#include "dlog.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "watch_root.h"

static dlog_sink_cb g_sink;
static void* g_sink_data;

static char prio_letter(log_priority prio) {
    /* Indexed by the enum value: DEFAULT maps to 'D' and SILENT to 'S'; values outside the range
       give '?'. */
    static const char letters[DLOG_PRIO_MAX] = {'?', 'D', 'V', 'D', 'I', 'W', 'E', 'F', 'S'};
    return prio >= 0 && prio < DLOG_PRIO_MAX ? letters[prio] : '?';
}

/* Only the exact value "1" turns an option on; "true" or "yes" do not. */
static int env_on(const char* name) {
    const char* v = getenv(name);
    return v && strcmp(v, "1") == 0;
}

/* Creates the log directory with mode 0700 on each call and appends the line; if any step fails,
   the line is dropped without an error. */
static void append_to_file(const char* line) {
    char* dir = watch_root_path("log");
    if (!dir) return;
    watch_root_mkdirs(dir, 0700);
    char* path = watch_root_path("log/dlog.log");
    FILE* f = path ? fopen(path, "a") : NULL;
    if (f) {
        fputs(line, f);
        fclose(f);
    }
    free(path);
    free(dir);
}

void dlog_set_sink(dlog_sink_cb cb, void* user_data) {
    g_sink = cb;
    g_sink_data = user_data;
}

int dlog_vprint(log_priority prio, const char* tag, const char* fmt, va_list ap) {
    if (!tag || !fmt) return DLOG_ERROR_INVALID_PARAMETER;
    if (prio == DLOG_SILENT) return 0;
    /* Nobody reads the line: not formatted at all (a quiet process logs for free). */
    if (!g_sink && env_on("WATCH_DLOG_QUIET") && !env_on("WATCH_DLOG_FILE")) return 0;
    char msg[4096];
    /* A message longer than 4095 bytes is cut off in msg; n, the value returned, comes from
       vsnprintf. */
    int n = vsnprintf(msg, sizeof msg, fmt, ap);
    if (n < 0) return DLOG_ERROR_INVALID_PARAMETER;

    char line[4096 + 256];
    /* For example, "E/stopwatch(1234): f(7) > x\n". */
    snprintf(line, sizeof line, "%c/%s(%d): %s\n", prio_letter(prio), tag, (int)getpid(), msg);
    if (!env_on("WATCH_DLOG_QUIET")) fputs(line, stderr);
    if (env_on("WATCH_DLOG_FILE")) append_to_file(line);
    /* The sink gets the message without the prefix or the newline. */
    if (g_sink) g_sink(prio, tag, msg, g_sink_data);
    return n;
}

int dlog_print(log_priority prio, const char* tag, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int r = dlog_vprint(prio, tag, fmt, ap);
    va_end(ap);
    return r;
}
