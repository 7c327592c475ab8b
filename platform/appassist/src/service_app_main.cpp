// service_app_main: the C entry of a service application, on the loop of WServiceApp.
#include <service_app.h>

#include "app_assist/WServiceApp.h"

namespace {

// Forwards the framework's hooks to the C callbacks.
class CallbackServiceApp : public app_assist::WServiceApp {
public:
    CallbackServiceApp(const service_app_lifecycle_callback_s& callbacks, void* userData)
        : _callbacks(callbacks), _userData(userData) {}

    bool onCreate() override { return !_callbacks.create || _callbacks.create(_userData); }

    void onTerminate() override {
        if (_callbacks.terminate) _callbacks.terminate(_userData);
    }

    void onAppControl(app_control_h request, bool) override {
        if (_callbacks.app_control) _callbacks.app_control(request, _userData);
    }

private:
    const service_app_lifecycle_callback_s _callbacks;
    void* const _userData;
};

}  // namespace

extern "C" int service_app_main(int argc, char** argv, service_app_lifecycle_callback_s* callback,
                                void* user_data) {
    if (!callback) return APP_ERROR_INVALID_PARAMETER;
    CallbackServiceApp app(*callback, user_data);
    return app.start(argc, argv);
}
