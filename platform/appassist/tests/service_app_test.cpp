// service_app_main: the C lifecycle callbacks run in order on the service loop.
#include <gtest/gtest.h>
#include <service_app.h>
#include <stdlib.h>

#include <string>

namespace {

struct Recorder {
    std::string log;
    bool createResult = true;
};

bool onCreate(void* data) {
    auto* r = static_cast<Recorder*>(data);
    r->log += "create ";
    return r->createResult;
}

void onTerminate(void* data) { static_cast<Recorder*>(data)->log += "terminate "; }

void onAppControl(app_control_h request, void* data) {
    static_cast<Recorder*>(data)->log += request ? "app_control " : "app_control(null) ";
    service_app_exit();
}

TEST(ServiceAppMain, RunsTheCallbacksInOrder) {
    unsetenv("WATCH_APP_ID");
    const service_app_lifecycle_callback_s all{onCreate, onTerminate, onAppControl};
    const struct {
        bool createResult;
        int expectedResult;
        const char* expectedLog;
    } cases[] = {
        {true, 0, "create app_control terminate "},
        // A create that fails ends the program before the loop: no launch request, no terminate.
        {false, 1, "create "},
    };
    for (const auto& c : cases) {
        Recorder r;
        r.createResult = c.createResult;
        service_app_lifecycle_callback_s callbacks = all;
        EXPECT_EQ(service_app_main(0, nullptr, &callbacks, &r), c.expectedResult);
        EXPECT_EQ(r.log, c.expectedLog);
    }
}

TEST(ServiceAppMain, MissingCallbacks) {
    unsetenv("WATCH_APP_ID");
    EXPECT_EQ(service_app_main(0, nullptr, nullptr, nullptr), APP_ERROR_INVALID_PARAMETER);
    // No callback at all is a service that does nothing until it is asked to end.
    service_app_lifecycle_callback_s none{nullptr, nullptr, nullptr};
    service_app_exit();
    EXPECT_EQ(service_app_main(0, nullptr, &none, nullptr), 0);
}

}  // namespace
