// The application framework calls rpc-port needs: the stub's own id, and launching the stub's
// application for a proxy.
#include <stdlib.h>

#include "dlog.h"
#include "rpc_port_internal.h"

#ifndef RPC_PORT_NO_APPFW
#include "app_common.h"
#include "app_control.h"
#include "watch_launch.h"
#endif

namespace rpcport {

int ownAppId(std::string& id)
{
#ifndef RPC_PORT_NO_APPFW
    char* raw = nullptr;
    int r = app_get_id(&raw);
    if (r != APP_ERROR_NONE || !raw) {
        dlog_print(DLOG_ERROR, RPC_PORT_TAG, "no application id (%d)", r);
        return RPC_PORT_ERROR_IO_ERROR;
    }
    id = raw;
    free(raw);
    return RPC_PORT_ERROR_NONE;
#else
    const char* env = getenv("WATCH_APP_ID");
    if (!env || !*env)
        return RPC_PORT_ERROR_IO_ERROR;
    id = env;
    return RPC_PORT_ERROR_NONE;
#endif
}

bool appRunning(const std::string& id)
{
#ifndef RPC_PORT_NO_APPFW
    return watch_app_running(id.c_str(), nullptr) == 1;
#else
    (void)id;
    return false;
#endif
}

int launchApp(const std::string& id)
{
#ifndef RPC_PORT_NO_APPFW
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
#else
    dlog_print(DLOG_ERROR, RPC_PORT_TAG, "cannot launch %s: no launcher", id.c_str());
    return RPC_PORT_ERROR_NOT_FOUND;
#endif
}

}  // namespace rpcport
