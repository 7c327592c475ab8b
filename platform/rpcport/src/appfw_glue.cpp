// The application framework calls rpc-port needs: the stub's own id, who a peer process is, and
// launching the stub's application for a proxy.
#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>

#include "app_common.h"
#include "app_control.h"
#include "dlog.h"
#include "rpc_port_internal.h"
#include "watch_launch.h"

namespace rpcport {

// Copies the framework's id into id and frees the framework's buffer. A failed call or a null
// result both give IO_ERROR and leave id unchanged.
int ownAppId(std::string& id) {
    char* raw = nullptr;
    int r = app_get_id(&raw);
    if (r != APP_ERROR_NONE || !raw) {
        dlog_print(DLOG_ERROR, RPC_PORT_TAG, "no application id (%d)", r);
        return RPC_PORT_ERROR_IO_ERROR;
    }
    id = raw;
    free(raw);
    return RPC_PORT_ERROR_NONE;
}

// True only when watch_app_verify_identity returns 0. On -EPERM, why names the app the process
// really is, when one was returned. On any other error, why carries the errno text. actual is
// freed on every path.
bool identityHolds(pid_t pid, const std::string& id, std::string& why) {
    char* actual = nullptr;
    int r = watch_app_verify_identity(pid, id.c_str(), &actual);
    if (r == -EPERM)
        why = actual ? std::string("it is app ") + actual + " but says it is " + id
                     : "it is no app but says it is the installed app " + id;
    else if (r != 0)
        why = "its identity cannot be told (" + std::string(strerror(-r)) + ")";
    free(actual);
    return r == 0;
}

pid_t appRunning(const std::string& id) {
    pid_t pid = 0;
    // A return of exactly 1 means running; anything else yields 0, so 0 stands for both not
    // running and unknown.
    return watch_app_running(id.c_str(), &pid) == 1 ? pid : 0;
}

// Signal 0 only probes. EPERM means the process exists but cannot be signalled, so it still counts
// as alive.
bool processAlive(pid_t pid) { return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM); }

int launchApp(const std::string& id) {
    int r = watch_launch_app(id.c_str(), nullptr);
    if (r == APP_CONTROL_ERROR_APP_NOT_FOUND) {
        dlog_print(DLOG_ERROR, RPC_PORT_TAG, "application %s is not installed", id.c_str());
        return RPC_PORT_ERROR_NOT_FOUND;
    }
    if (r != APP_CONTROL_ERROR_NONE) {
        dlog_print(DLOG_ERROR, RPC_PORT_TAG, "cannot launch %s (%d)", id.c_str(), r);
        return RPC_PORT_ERROR_IO_ERROR;
    }
    return RPC_PORT_ERROR_NONE;
}

}  // namespace rpcport
