/*
 * Claims the single running instance of the app and delivers its first launch request, for both
 * the UI and the service loops.
 */
#include "instance.h"

#include <errno.h>
#include <stdlib.h>

#include "app_assist_log.h"
#include "app_common.h"

namespace app_assist {

InstanceClaim claimInstance(watch_instance_request_cb cb, void* data, const char* what) {
    char* appId = nullptr;
    // Without an app id the program runs unclaimed and gets no later launch requests.
    if (app_get_id(&appId) != APP_ERROR_NONE || !appId) {
        AA_LOG_W("no application id: launch requests will not reach this %s", what);
        free(appId);
        return InstanceClaim::UNCLAIMED;
    }
    InstanceClaim claim = InstanceClaim::CLAIMED;
    int rc = watch_instance_claim(appId, cb, data);
    // -EBUSY means another instance holds the claim, so the start request is forwarded to it;
    // other negative codes run unclaimed.
    if (rc == -EBUSY) {
        AA_LOG_I("%s already runs: forwarding the launch request", appId);
        app_control_h initial = watch_instance_initial_request();
        watch_launch_app(appId, initial);
        if (initial) app_control_destroy(initial);
        claim = InstanceClaim::FORWARDED;
    } else if (rc < 0) {
        AA_LOG_E("cannot claim the instance of %s: %d", appId, rc);
        claim = InstanceClaim::UNCLAIMED;
    }
    free(appId);
    return claim;
}

void deliverFirstRequest(void (*deliver)(app_control_h request, void* data), void* data) {
    app_control_h request = watch_instance_initial_request();
    if (!request) app_control_create(&request);
    deliver(request, data);
    // Destroyed right after delivery, so deliver must not keep the handle; it gets null if even
    // the empty request could not be made.
    if (request) app_control_destroy(request);
}

}  // namespace app_assist
