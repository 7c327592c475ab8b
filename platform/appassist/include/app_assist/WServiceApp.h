// The application object of a service (no window): runs the Ecore main loop and calls the hooks.
#pragma once

#include <app_control.h>
#include <service_app.h>

namespace app_assist {

// start(argc, argv): ecore_init -> onCreate() (false: start returns 1) -> the instance is claimed
// under app_get_id() (later launch requests -> onAppControl(request, false)) ->
// onAppControl(empty request, true) -> Ecore main loop until service_app_exit() or SIGTERM ->
// onTerminate() -> the instance is released -> ecore_shutdown -> 0.
// Virtual slots, in order: destructor, onStart, onCreate, onTerminate, onAppControl.
class WServiceApp {
public:
    WServiceApp();
    virtual ~WServiceApp();

    // The framework's body of start(); not meant to be overridden.
    virtual int onStart(int argc, char* argv[]);
    virtual bool onCreate();
    virtual void onTerminate();
    virtual void onAppControl(app_control_h request, bool firstLaunch);

    int start(int argc, char* argv[]);

    WServiceApp(const WServiceApp&) = delete;
    WServiceApp& operator=(const WServiceApp&) = delete;

private:
    static void _onRequest(app_control_h request, void* data);
    bool _running = false;
};

}  // namespace app_assist
