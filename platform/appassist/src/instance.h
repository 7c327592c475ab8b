// The launch plumbing shared by the UI and the service application loops.
#pragma once

#include "app_control.h"
#include "watch_launch.h"

namespace app_assist {

enum class InstanceClaim {
    CLAIMED,    // this process is the app's instance; release it at the end
    UNCLAIMED,  // no app id or the claim failed (logged): run without launch requests
    FORWARDED,  // another instance runs and has been handed this launch: end at once
};

// Claims this process's app instance so later launch requests reach cb on the main loop.
// `what` names the kind of program in the log ("application", "service").
InstanceClaim claimInstance(watch_instance_request_cb cb, void* data, const char* what);

// Delivers the first launch: the request that started the process, or an empty one.
void deliverFirstRequest(void (*deliver)(app_control_h request, void* data), void* data);

}  // namespace app_assist
