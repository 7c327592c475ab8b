/*
 * Device state of the device, feedback and reserved-screen families, as files under
 * "<root>/device/" (every file is replaced atomically: written to a temporary file, then
 * renamed):
 *
 *   device/display_lock/<pid>       a display lock held by process <pid>; content
 *   device/display_dim_lock/<pid>   "since=<ms since epoch>\nexpires=<ms since epoch, 0 never>\n"
 *   device/cpu_lock/<pid>
 *   device/display_state            "normal", "dim" or "off" (missing: normal)
 *   device/haptic/<pattern>         decimal count of successful feedback_play calls of that
 *                                   pattern ("tap", "sip", ...), all processes together
 *   device/ongoing/<app id>         the ongoing icon shown for an app: "icon=<file name>\n
 *                                   path=<resolved path or empty>\npid=<pid>\nsince=<ms>\n";
 *                                   removed when released
 *   device/events.log               append-only history, one line per event:
 *                                   "<ms since epoch> <pid> <event> <detail>" where event is
 *                                   lock_request, lock_release, display_state, haptic,
 *                                   ongoing_request, ongoing_release, ongoing_icon and detail is
 *                                   the lock type ("display"...), state, pattern or app id
 *                                   followed by more words ("timeout=0", "not-held", the icon)
 *
 * The read API below is for tests and the device tool. Readers ignore holders whose process has
 * ended or whose lock has expired.
 */
#ifndef WATCH_DEVICE_STATE_H
#define WATCH_DEVICE_STATE_H

#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    pid_t pid;
    long long since_ms;
    long long expires_ms; /* 0: no timeout */
} watch_device_lock_holder;

/* Live holders of a lock ("display", "display_dim" or "cpu"): fills up to max entries, returns the
 * number of live holders (may exceed max), or a negative errno (-EINVAL for an unknown lock). */
int watch_device_lock_holders(const char* lock, watch_device_lock_holder* out, int max);

/* "normal", "dim" or "off" (static string). */
const char* watch_device_display_state(void);

/* Successful plays of a pattern name ("tap"...), 0 when none. */
long long watch_device_haptic_count(const char* pattern);
/* Calls cb for every pattern with a count, in name order. Returns the number of patterns. */
int watch_device_haptic_foreach(void (*cb)(const char* pattern, long long count, void* data),
                                void* data);

typedef struct {
    char app_id[256];
    char icon[256];
    char path[1024];
    pid_t pid;
    int alive; /* the requesting process still runs */
    long long since_ms;
} watch_device_ongoing;

/* 1 and *out filled when an icon is shown for app_id, 0 when not, negative errno on error. */
int watch_device_ongoing_get(const char* app_id, watch_device_ongoing* out);
/* Calls cb for every shown icon in app id order; returns how many. */
int watch_device_ongoing_foreach(void (*cb)(const watch_device_ongoing* icon, void* data),
                                 void* data);

typedef struct {
    long long time_ms;
    pid_t pid;
    char event[32];
    char detail[512];
} watch_device_event;

/* Calls cb for every recorded event, oldest first; returns how many. */
int watch_device_events_foreach(void (*cb)(const watch_device_event* ev, void* data), void* data);
/* How many events named `event` whose detail starts with detail_prefix (NULL: any) were recorded,
 * by pid (0: any pid). */
int watch_device_event_count(const char* event, const char* detail_prefix, pid_t pid);

/* ---- For the families that write the state (not for applications) ---- */

/* Appends one event line. 0 or negative errno. */
int watch_device_event_append(const char* event, const char* detail);
/* Replaces "<root>/device/<relative>" atomically with content. 0 or negative errno. */
int watch_device_write_file(const char* relative, const char* content);
/* Removes "<root>/device/<relative>" (missing is fine). 0 or negative errno. */
int watch_device_remove_file(const char* relative);
/* Adds delta to the counter file "<root>/device/<relative>" under a file lock; returns the new
 * value or a negative errno. */
long long watch_device_counter_add(const char* relative, long long delta);
/* Milliseconds since the epoch. */
long long watch_device_now_ms(void);

#ifdef __cplusplus
}
#endif

#endif
