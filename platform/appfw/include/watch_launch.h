/*
 * Application instances and launching.
 *
 * A running application claims its instance once Ecore is initialised: it records its pid in
 * "<root>/run/apps/<app id>.pid" and listens on the Unix stream socket
 * "<root>/run/apps/<app id>.sock". A launcher sends each request as one frame: a u32
 * little-endian byte count N (1 <= N <= 1 MiB), then N bytes of the request bundle's wire
 * encoding (the keys "__watch_app_id__" and "__watch_operation__" when set, then the extra data).
 * The instance answers with one byte, 0 when accepted, and delivers the request on its Ecore main
 * loop.
 *
 * An application counts as running when its pid file names a live process and its socket accepts
 * a connection; a stale pid file or a dead socket counts as not running and is replaced by the
 * next claim. A started application is detached (its own session, no zombie left behind), gets
 * WATCH_APP_ID=<app id> and the caller's WATCH_ROOT, and writes its stdout and stderr to
 * "<root>/log/<app id>.log". The request that started it is handed over in its environment (see
 * watch_instance_initial_request). While a started process has not claimed its instance yet
 * ("<root>/run/apps/<app id>.starting" names it), a second launch waits for the claim (up to 5 s)
 * and hands its request over instead of starting a twin. A launch that reaches an instance which is
 * ending (its process exits before taking the request) waits for that process to end (up to 5 s)
 * and then starts a new one.
 */
#ifndef WATCH_LAUNCH_H
#define WATCH_LAUNCH_H

#include <sys/types.h>

#include "app_control.h"

#ifdef __cplusplus
extern "C" {
#endif

/* request is valid only during the call. */
typedef void (*watch_instance_request_cb)(app_control_h request, void* user_data);

/* Records the calling process as the instance of app_id and listens for launch requests, which
 * are delivered to cb on the Ecore main loop. Needs ecore_init(). Returns 0, -EALREADY when
 * this process already claimed an instance, -EBUSY when another live process holds app_id,
 * -ENAMETOOLONG when the socket path exceeds the 108-byte Unix socket limit, or another negative
 * errno. On -EBUSY (two launches raced while the app was starting) the framework should hand its
 * request to the running instance with watch_launch_app() and end, so one instance stays. */
int watch_instance_claim(const char* app_id, watch_instance_request_cb cb, void* user_data);

/* The launch request that started this process (the launcher passes it in the environment
 * variable WATCH_LAUNCH_REQUEST), as a new handle the caller destroys; NULL when the process was
 * not started by a launch request or the variable is malformed. */
app_control_h watch_instance_initial_request(void);

/* Stops listening and removes the pid file and socket of this process's instance. */
void watch_instance_release(void);

/* Launches app_id with request (NULL: an empty request). See the overview. Returns 0 or an
 * APP_CONTROL_ERROR_* code: APP_NOT_FOUND when not registered, LAUNCH_FAILED when the
 * executable is missing or cannot be run, the socket path is too long, or the running instance
 * refused the request. */
int watch_launch_app(const char* app_id, app_control_h request);

/* 1 when app_id is running (and *pid, if given, is its pid), 0 when not (*pid = 0). */
int watch_app_running(const char* app_id, pid_t* pid);

/* Stops a running instance with SIGTERM. 0, or -ESRCH when it is not running. */
int watch_app_terminate(const char* app_id);

/* Whether process pid may speak as the application claimed_id (for example in an IPC hello).
 * The process's application is the one the launcher started it as (the launcher records each
 * process it starts, with its start time, under "<root>/run/launched/"), else an installed
 * application whose executable is the program the process runs (/proc/<pid>/exe). Returns:
 *   0        it is claimed_id; or it is no installed application and claimed_id is not the id of
 *            an installed application either (a developer's client names itself);
 *   -EPERM   it is another application (*actual, when actual is not NULL, receives a malloc'd
 *            copy of one of its ids), or it is no application but claimed_id belongs to an
 *            installed one (*actual is NULL);
 *   -ESRCH   the process is gone; -EINVAL bad arguments. */
int watch_app_verify_identity(pid_t pid, const char* claimed_id, char** actual);

#ifdef __cplusplus
}
#endif

#endif
