// watchctl launch ID [KEY=VALUE...]: sends a launch request (with optional extra data) to an app.
#include <stdio.h>
#include <string.h>

#include <string>

#include "app_control.h"
#include "app_errors.h"
#include "command.h"

namespace {

// Builds an app_control request for the ID and adds each KEY=VALUE as extra data. The request is
// destroyed on every exit path, including each usage error.
int runLaunch(int argc, char** argv) {
    if (argc < 2) return watchctl::usageError("launch", "expected an application ID");
    app_control_h req = nullptr;
    if (app_control_create(&req) != 0) return watchctl::failure("launch", "out of memory");
    app_control_set_app_id(req, argv[1]);
    for (int i = 2; i < argc; ++i) {
        // The split is at the first '=', so "a=b=c" gives key "a" and value "b=c". A missing '='
        // or an empty key is a usage error.
        const char* eq = strchr(argv[i], '=');
        if (!eq || eq == argv[i]) {
            app_control_destroy(req);
            return watchctl::usageError(
                "launch", (std::string("extra data must be KEY=VALUE: ") + argv[i]).c_str());
        }
        std::string key(argv[i], static_cast<size_t>(eq - argv[i]));
        if (app_control_add_extra_data(req, key.c_str(), eq + 1) != 0) {
            app_control_destroy(req);
            return watchctl::usageError("launch", ("extra key not accepted: " + key).c_str());
        }
    }
    // Null callback and user data: the request is sent and no reply is awaited.
    int rc = app_control_send_launch_request(req, nullptr, nullptr);
    app_control_destroy(req);
    if (rc != APP_CONTROL_ERROR_NONE)
        return watchctl::failure("launch", std::string(argv[1]) + ": " +
                                               watchctl::appControlErrorName(rc) + " (" +
                                               std::to_string(rc) + ")");
    printf("launched %s\n", argv[1]);
    return watchctl::kExitOk;
}

const watchctl::CommandRegistrar registrar{
    {"launch", "ID [KEY=VALUE...]", "Send a launch request to an application.", &runLaunch, false}};

}  // namespace
