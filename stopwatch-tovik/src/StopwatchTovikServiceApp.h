// The voice-assistant agent of the stopwatch: a headless service that serves the assistant's
// "OpenStopWatch" action by launching the stopwatch UI application, answers with the JSON result
// document and then ends. Each process serves one action.
#pragma once

#include <app_assist/WServiceApp.h>
#include <app_assist/WUiTimer.h>
#include <app_control.h>
#include <bundle.h>
#include <tovik.h>

class StopwatchTovikServiceApp : public app_assist::WServiceApp {
public:
    StopwatchTovikServiceApp();
    ~StopwatchTovikServiceApp() override;

    // Initialises the voice client and registers the action; failures are logged and the agent
    // stays up. Always true.
    bool onCreate() override;
    // Unregisters the action and deinitialises the voice client.
    void onTerminate() override;
    // Launch requests need no handling: the agent works only through the voice client.
    void onAppControl(app_control_h request, bool firstLaunch) override;

private:
    static void _tovikCreateStopwatchActionExecutionCb(tovik_action_h actionHandler, bundle* params,
                                                       void* userData);
    // Launches the UI application: 0 or the application-control error code.
    int _launchApp();
    // Asks the platform to end the service loop.
    void _exit();

    // Never armed: the voice client's own completion check is the only time-out.
    app_assist::WUiTimerWeakPtr _timeOutStopwatch;
};
