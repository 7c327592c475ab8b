// Names of the application-control error codes, for messages.
#pragma once

#include "app_control.h"

namespace watchctl {

// Returns the constant's own name as a static string, which the caller need not free; any code
// outside the listed constants gives "unknown error". launch prints this name next to the numeric
// code, so unlisted codes stay identifiable.
inline const char* appControlErrorName(int code) {
    switch (code) {
        case APP_CONTROL_ERROR_NONE:
            return "APP_CONTROL_ERROR_NONE";
        case APP_CONTROL_ERROR_INVALID_PARAMETER:
            return "APP_CONTROL_ERROR_INVALID_PARAMETER";
        case APP_CONTROL_ERROR_OUT_OF_MEMORY:
            return "APP_CONTROL_ERROR_OUT_OF_MEMORY";
        case APP_CONTROL_ERROR_IO_ERROR:
            return "APP_CONTROL_ERROR_IO_ERROR";
        case APP_CONTROL_ERROR_PERMISSION_DENIED:
            return "APP_CONTROL_ERROR_PERMISSION_DENIED";
        case APP_CONTROL_ERROR_TIMED_OUT:
            return "APP_CONTROL_ERROR_TIMED_OUT";
        case APP_CONTROL_ERROR_KEY_NOT_FOUND:
            return "APP_CONTROL_ERROR_KEY_NOT_FOUND";
        case APP_CONTROL_ERROR_APP_NOT_FOUND:
            return "APP_CONTROL_ERROR_APP_NOT_FOUND";
        case APP_CONTROL_ERROR_LAUNCH_REJECTED:
            return "APP_CONTROL_ERROR_LAUNCH_REJECTED";
        case APP_CONTROL_ERROR_LAUNCH_FAILED:
            return "APP_CONTROL_ERROR_LAUNCH_FAILED";
        case APP_CONTROL_ERROR_KEY_REJECTED:
            return "APP_CONTROL_ERROR_KEY_REJECTED";
        default:
            return "unknown error";
    }
}

}  // namespace watchctl
