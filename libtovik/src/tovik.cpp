// The exported tovik_* functions: each obtains the client core and forwards to it. No exception
// leaves this file.
#include "tovik.h"

#include <stdlib.h>
#include <string.h>

#include <new>
#include <string>

#include "TovikImpl.h"
#include "TovikLog.h"

using tovik::TovikImpl;

namespace {

// Runs body against the client core, turning a missing core and any escaping exception into
// error codes.
template <class Body>
int withImpl(const char* nullMessage, Body body) {
    // The core lookup and the body both run inside the try, so an exception from either one
    // becomes a return code instead of crossing the C boundary.
    try {
        TovikImpl* impl = TovikImpl::getInstance();
        if (!impl) {
            TOVIK_LOGE("%s", nullMessage);
            // A missing core is reported with the same code as a failed allocation.
            return TOVIK_ERROR_OUT_OF_MEMORY;
        }
        return body(*impl);
    } catch (const std::bad_alloc&) {
        TOVIK_LOGE("out of memory");
        return TOVIK_ERROR_OUT_OF_MEMORY;
    } catch (...) {
        TOVIK_LOGE("unexpected failure");
        return TOVIK_ERROR_OPERATION_FAILED;
    }
}

// The shared message for a missing core; only tovik_deinitialize uses its own text.
constexpr const char* kImplNull = "TovikImpl instance is null";

}  // namespace

extern "C" {

TOVIK_API int tovik_initialize(void) {
    return withImpl(kImplNull, [](TovikImpl& impl) { return impl.initialize(); });
}

TOVIK_API int tovik_deinitialize(void) {
    return withImpl("TovikImpl instance is null. Not initialized",
                    [](TovikImpl& impl) { return impl.deinitialize(); });
}

TOVIK_API int tovik_set_action_execution_cb(const char* action_name, tovik_action_execution_cb cb,
                                            void* user_data) {
    return withImpl(kImplNull, [&](TovikImpl& impl) {
        // The null check sits inside the lambda, so a missing core is reported before a bad name.
        // The cast keeps both returns at int, because the lambda's return type is deduced.
        if (!action_name) return static_cast<int>(TOVIK_ERROR_INVALID_PARAMETER);
        return impl.setActionExcutionCb(action_name, cb, user_data);
    });
}

TOVIK_API int tovik_unset_action_execution_cb(const char* action_name) {
    return withImpl(kImplNull, [&](TovikImpl& impl) {
        if (!action_name) return static_cast<int>(TOVIK_ERROR_INVALID_PARAMETER);
        return impl.unsetExecuteActionCb(action_name);
    });
}

TOVIK_API int tovik_complete_action_execution(tovik_action_h actionHandler, const char* result) {
    return withImpl(kImplNull, [&](TovikImpl& impl) {
        // A null result is forwarded as the four-character text "null", and the assistant receives
        // that text as the result.
        return impl.completeActionExecution(actionHandler, result ? result : "null");
    });
}

TOVIK_API int tovik_set_app_state_request_cb(tovik_app_state_request_cb cb, void* user_data) {
    return withImpl(kImplNull,
                    [&](TovikImpl& impl) { return impl.setAppStateRequestCb(cb, user_data); });
}

TOVIK_API int tovik_unset_app_state_request_cb(void) {
    return withImpl(kImplNull, [](TovikImpl& impl) { return impl.unsetAppStateRequestCb(); });
}

TOVIK_API int tovik_complete_app_state_request(tovik_action_h actionHandler,
                                               const char* app_context) {
    return withImpl(kImplNull, [&](TovikImpl& impl) {
        // A null context is replaced by the text "null" in the same way as a null action result.
        return impl.completeAppStateRequest(actionHandler, app_context ? app_context : "null");
    });
}

TOVIK_API int tovik_get_action_name(tovik_action_h actionHandler, char** action_id) {
    return withImpl(kImplNull, [&](TovikImpl& impl) {
        if (!action_id) {
            TOVIK_LOGE("action_id is null");
            return static_cast<int>(TOVIK_ERROR_INVALID_PARAMETER);
        }
        *action_id = nullptr;
        if (!actionHandler) return static_cast<int>(TOVIK_ERROR_INVALID_PARAMETER);
        std::string name;
        // An empty name is treated as failure, the same as a handle the core no longer knows.
        if (!impl.getActionName(actionHandler, name) || name.empty())
            return static_cast<int>(TOVIK_ERROR_OPERATION_FAILED);
        *action_id = strdup(name.c_str());
        if (!*action_id) return static_cast<int>(TOVIK_ERROR_OUT_OF_MEMORY);
        return static_cast<int>(TOVIK_ERROR_NONE);
    });
}

}  // extern "C"
