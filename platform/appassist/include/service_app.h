/*
 * Service applications: programs without a window that run on the Ecore main loop, such as an
 * app that serves voice actions.
 *
 * A C program hands its lifecycle callbacks to service_app_main() from main(); C++ programs may
 * derive from app_assist::WServiceApp instead. Both run the same loop: create, then the launch
 * request that started the process (app_control), the main loop (later launch requests reach
 * app_control again), and terminate once service_app_exit() is called or SIGTERM arrives.
 */
#ifndef WATCH_SERVICE_APP_H
#define WATCH_SERVICE_APP_H

#include <stdbool.h>

#include "app_control.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Called once before the main loop; return false to end the program without running it. */
typedef bool (*service_app_create_cb)(void* user_data);
/* Called once after the main loop ended. */
typedef void (*service_app_terminate_cb)(void* user_data);
/* Called for every launch request, the first one included; request is valid only during the
 * call. */
typedef void (*service_app_control_cb)(app_control_h request, void* user_data);

/* Each callback may be NULL (nothing to do; a missing create counts as success). */
typedef struct {
    service_app_create_cb create;
    service_app_terminate_cb terminate;
    service_app_control_cb app_control;
} service_app_lifecycle_callback_s;

/* Runs the service application until it ends; every callback runs on the calling thread, which
 * becomes the Ecore main loop's. Returns 0 after a normal end, and also at once when the app
 * already runs in another process (the launch request is handed to that instance);
 * APP_ERROR_INVALID_PARAMETER for a NULL callback; 1 when create returned false or a service loop
 * already runs in this process. */
int service_app_main(int argc, char** argv, service_app_lifecycle_callback_s* callback,
                     void* user_data);

/* Asks the running service application's main loop to end; terminate then runs and
 * service_app_main (WServiceApp::start) returns. Called outside a running service loop it is
 * remembered, so a loop that starts later ends at once (nothing is lost when the exit is asked
 * from create). Safe to call more than once. */
void service_app_exit(void);

#ifdef __cplusplus
}
#endif

#endif
