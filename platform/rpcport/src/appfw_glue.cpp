// The application framework calls rpc-port needs: the stub's own id, and launching the stub's
// application for a proxy.
#include <stdlib.h>

#include "app_common.h"
#include "app_control.h"
#include "dlog.h"
#include "rpc_port_internal.h"
#include "watch_launch.h"

namespace rpcport {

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

bool appRunning(const std::string& id) { return watch_app_running(id.c_str(), nullptr) == 1; }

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
