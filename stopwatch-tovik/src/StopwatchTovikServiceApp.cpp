// Serves the voice client's "OpenStopWatch" action. onCreate initialises the client and registers
// a static callback, with this object as its user data. The callback launches the UI application
// through an application-control request and turns the outcome into a JSON document with
// StopwatchJsonBuilder. It then completes the action with that document and asks the platform to
// end the service. onTerminate removes the registration and deinitialises the client.
#define LOG_TAG "stopwatch-tovik"

#include "StopwatchTovikServiceApp.h"

#include <service_app.h>
#include <stdio.h>

#include <string>

#include "StopwatchJsonBuilder.h"
#include "StopwatchLog.h"

namespace {

const char* const ACTION_CREATE_STOPWATCH = "OpenStopWatch";
const char* const _PKGNAME_UI = "com.vantrel.stopwatch-qx3";
const char* const _SUCCESS_DESCRIPTION = "Stopwatch opened successfully !";
// Room for the failure text; snprintf cuts off anything longer instead of writing past the buffer.
const size_t _DESCRIPTION_BUFFER_SIZE = 256;

}  // namespace

StopwatchTovikServiceApp::StopwatchTovikServiceApp() = default;

StopwatchTovikServiceApp::~StopwatchTovikServiceApp() {
    app_assist::WUiTimer::destroy(_timeOutStopwatch);
}

bool StopwatchTovikServiceApp::onCreate() {
    int err = tovik_initialize();
    if (err != TOVIK_ERROR_NONE) SWLOG_WARNING("tovik_initialize fail %d", err);

    err = tovik_set_action_execution_cb(
        ACTION_CREATE_STOPWATCH, &StopwatchTovikServiceApp::_tovikCreateStopwatchActionExecutionCb,
        this);
    if (err != TOVIK_ERROR_NONE)
        SWLOG_WARNING("tovik_set_action_execution_cb ACTION_CREATE_STOPWATCH fail %d", err);
    return true;
}

void StopwatchTovikServiceApp::onTerminate() {
    // The action is unregistered before the client is deinitialised; the result of unregistering
    // is not checked.
    tovik_unset_action_execution_cb(ACTION_CREATE_STOPWATCH);
    int err = tovik_deinitialize();
    if (err != TOVIK_ERROR_NONE) SWLOG_WARNING("tovik_deinitialize fail %d", err);
}

void StopwatchTovikServiceApp::onAppControl(app_control_h /*request*/, bool /*firstLaunch*/) {}

void StopwatchTovikServiceApp::_tovikCreateStopwatchActionExecutionCb(tovik_action_h actionHandler,
                                                                      bundle* /*params*/,
                                                                      void* userData) {
    auto* app = static_cast<StopwatchTovikServiceApp*>(userData);
    // With no app there is nothing to launch or exit through, so the action is left uncompleted.
    if (!app) return;

    int ret = app->_launchApp();
    StopwatchJsonBuilder builder;
    // Once the app is known, an answer is always sent: 0 gives the success text, any other code
    // the failure text.
    if (ret == 0) {
        builder.openStopwatchByTovik(true, _SUCCESS_DESCRIPTION);
    } else {
        // Example: a launch code of -5 gives the description "OpenStopWatch action failed due to
        // error : -5".
        char description[_DESCRIPTION_BUFFER_SIZE] = {0};
        snprintf(description, sizeof description, "OpenStopWatch action failed due to error : %d",
                 ret);
        SWLOG_CRITICAL("OpenStopWatch action failed due to error : %d", ret);
        builder.openStopwatchByTovik(false, description);
    }
    std::string result;
    builder.getJsonMessage(result);
    // The action is completed before _exit, so the reply goes to the voice client before the
    // service is asked to end.
    tovik_complete_action_execution(actionHandler, result.c_str());
    app->_exit();
}

int StopwatchTovikServiceApp::_launchApp() {
    app_control_h handle = nullptr;
    int ret = app_control_create(&handle);
    // The handle decides, not ret, so a create call that reports no error but leaves no handle
    // still yields a nonzero code.
    if (!handle) {
        SWLOG_CRITICAL("app_control_create is failed.");
        // Never report a launch that did not happen as a success.
        return ret != APP_CONTROL_ERROR_NONE ? ret : APP_CONTROL_ERROR_OUT_OF_MEMORY;
    }
    app_control_set_app_id(handle, _PKGNAME_UI);
    // ret is the launch request's own result; no reply callback is given, so nothing later changes
    // it.
    ret = app_control_send_launch_request(handle, nullptr, nullptr);
    // The handle is destroyed after sending, whatever the outcome.
    app_control_destroy(handle);
    return ret;
}

void StopwatchTovikServiceApp::_exit() { service_app_exit(); }
