// Owners of parcel and proxy handles, destroyed when they go out of scope (see watch_handle.h).
#pragma once

#include "rpc-port-parcel.h"
#include "rpc-port.h"
#include "watch_handle.h"

namespace watch {

using UniqueParcel = UniqueHandle<rpc_port_parcel_h, rpc_port_parcel_destroy>;
using UniqueProxy = UniqueHandle<rpc_port_proxy_h, rpc_port_proxy_destroy>;

}  // namespace watch
