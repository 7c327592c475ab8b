/* Ending a service application. */
#ifndef WATCH_SERVICE_APP_H
#define WATCH_SERVICE_APP_H

#ifdef __cplusplus
extern "C" {
#endif

/* Asks the running service application's main loop to end; onTerminate then runs and
 * WServiceApp::start returns. Called outside a running service loop it is remembered, so a loop
 * that starts later ends at once (nothing is lost when the exit is asked from onCreate). Safe to
 * call more than once. */
void service_app_exit(void);

#ifdef __cplusplus
}
#endif

#endif
