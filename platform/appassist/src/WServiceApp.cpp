/*
 * Runs a service application on the Ecore main loop. start() claims the app instance, calls
 * onCreate and hands the first launch request to onAppControl. It then runs the loop until
 * service_app_exit() or an exit signal, calls onTerminate and releases everything. Later launch
 * requests reach onAppControl through _onRequest while the service runs.
 */
#include "app_assist/WServiceApp.h"

#include <Ecore.h>
#include <stdlib.h>

#include "app_assist/WUiTimer.h"
#include "app_assist_log.h"
#include "app_common.h"
#include "instance.h"
#include "watch_launch.h"

namespace {
bool g_exitRequested = false;
bool g_loopRunning = false;

Eina_Bool onSignalExit(void*, int, void*) {
    AA_LOG_I("exit signal: ending the service");
    service_app_exit();
    return ECORE_CALLBACK_DONE;
}
}  // namespace

extern "C" void service_app_exit(void) {
    g_exitRequested = true;
    // Outside the loop only the flag is recorded, and onStart then never enters the loop.
    if (g_loopRunning) ecore_main_loop_quit();
}

namespace app_assist {

WServiceApp::WServiceApp() = default;
WServiceApp::~WServiceApp() = default;

int WServiceApp::start(int argc, char* argv[]) { return onStart(argc, argv); }

void WServiceApp::_onRequest(app_control_h request, void* data) {
    auto* app = static_cast<WServiceApp*>(data);
    // Requests that arrive while start() is not running are dropped.
    if (app->_running) app->onAppControl(request, false);
}

int WServiceApp::onStart(int, char*[]) {
    if (_running) {
        AA_LOG_E("start: the service already runs");
        return 1;
    }
    // Ecore's system modules only watch the host's D-Bus services (power, hostname), which a
    // service does not use; where there is no bus they fill its log with errors.
    setenv("ECORE_NO_SYSTEM_MODULES", "1", 0);
    ecore_init();
    InstanceClaim claim = claimInstance(_onRequest, this, "service");
    // Another instance received this launch, so nothing else runs here and 0 is returned.
    if (claim == InstanceClaim::FORWARDED) {
        ecore_shutdown();
        return 0;
    }
    Ecore_Event_Handler* exitHandler =
        ecore_event_handler_add(ECORE_EVENT_SIGNAL_EXIT, onSignalExit, nullptr);

    int result = 0;
    _running = true;
    // onTerminate is only called when onCreate succeeded.
    if (!onCreate()) {
        AA_LOG_E("onCreate failed: the service ends");
        result = 1;
    } else {
        deliverFirstRequest(
            [](app_control_h request, void* app) {
                static_cast<WServiceApp*>(app)->onAppControl(request, true);
            },
            this);
        // Set when onCreate or the first request already called service_app_exit; onTerminate
        // still follows.
        if (!g_exitRequested) {
            g_loopRunning = true;
            ecore_main_loop_begin();
            g_loopRunning = false;
        }
        onTerminate();
    }
    _running = false;
    // Reset so a later start() in the same process can run its loop again.
    g_exitRequested = false;
    if (exitHandler) ecore_event_handler_del(exitHandler);
    // Timers the service left behind are dropped before Ecore shuts down.
    WUiTimer::destroyAll();
    if (claim == InstanceClaim::CLAIMED) watch_instance_release();
    ecore_shutdown();
    return result;
}

bool WServiceApp::onCreate() { return true; }

void WServiceApp::onTerminate() {}

void WServiceApp::onAppControl(app_control_h, bool) {}

}  // namespace app_assist
