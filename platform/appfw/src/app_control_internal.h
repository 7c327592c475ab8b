// Conversion of launch requests to and from bundles (the form sent to a running instance).
#pragma once

#include <bundle.h>

#include "app_control.h"

namespace watch::appfw {

constexpr const char* kBundleAppIdKey = "__watch_app_id__";
constexpr const char* kBundleOperationKey = "__watch_operation__";

// A new bundle holding the request; NULL when out of memory.
bundle* appControlToBundle(app_control_h request);

// A new request from a received bundle (string entries only; others are ignored). 0 or an
// APP_CONTROL_ERROR_* code.
int appControlFromBundle(bundle* b, app_control_h* out);

}  // namespace watch::appfw
