/*
 * Ties the library together. initialize fetches the process objects, starts the IPC layer and
 * registers executeRequest as its message callback, and only then marks itself initialised and
 * resets the registry and both request handlers. Every public entry point returns
 * TOVIK_ERROR_INVALID_STATE until then and otherwise forwards to the action or app state handler.
 * executeRequest validates an incoming request, makes it the current one, cancels the pending one
 * and routes it by action id.
 */
#include "TovikImpl.h"

#include "ActionRequestImpl.h"
#include "ProcessObject.h"
#include "ResponseBundle.h"
#include "StateRequestImpl.h"
#include "TovikCommonData.h"
#include "TovikIPC.h"
#include "TovikLog.h"

namespace tovik {

TovikImpl* TovikImpl::getInstance() { return ProcessObject<TovikImpl>::get(); }

int TovikImpl::initialize() {
    if (_isInitialized) {
        TOVIK_LOGE("TovikImpl has been already initialized");
        return TOVIK_ERROR_NONE;
    }
    // Any missing process object fails initialisation with TOVIK_ERROR_OUT_OF_MEMORY and leaves
    // _isInitialized false, so initialize can be called again.
    _commonData = TovikCommonData::getInstance();
    if (!_commonData) {
        TOVIK_LOGE("TovikCommonData instance is null");
        return TOVIK_ERROR_OUT_OF_MEMORY;
    }
    _stateRequestImpl = StateRequestImpl::getInstance();
    if (!_stateRequestImpl) {
        TOVIK_LOGE("StateRequestImpl instance is null");
        return TOVIK_ERROR_OUT_OF_MEMORY;
    }
    _actionRequestImpl = ActionRequestImpl::getInstance();
    if (!_actionRequestImpl) {
        TOVIK_LOGE("ActionRequestImpl instance is null");
        return TOVIK_ERROR_OUT_OF_MEMORY;
    }
    _ipc = TovikIPC::getInstance();
    if (!_ipc) {
        TOVIK_LOGE("TovikIPC instance is null");
        return TOVIK_ERROR_OUT_OF_MEMORY;
    }
    int ret = _ipc->initialize();
    // An IPC failure, such as TOVIK_ERROR_NOT_SUPPORTED, is returned unchanged and the library
    // stays uninitialised.
    if (ret != TOVIK_ERROR_NONE) return ret;
    ret = _ipc->setIPCMessageReceivedCallback(&TovikImpl::executeRequest, this);
    if (ret != TOVIK_ERROR_NONE) return ret;

    // The registry and handlers are reset only once IPC is up, so a failed initialisation leaves
    // their state untouched.
    _isInitialized = true;
    _commonData->initialize();
    _actionRequestImpl->initialize();
    _stateRequestImpl->initialize();
    TOVIK_LOGD("App SDK TovikImpl is initialized");
    return TOVIK_ERROR_NONE;
}

int TovikImpl::deinitialize() {
    if (!_isInitialized) {
        TOVIK_LOGE("TovikImpl is not initialized. Please initialize at first.");
        return TOVIK_ERROR_NONE;
    }
    // The app state registration and its pending check stay: they outlive deinitialisation.
    _actionRequestImpl->reset();
    _commonData->reset();
    // The app state handler is not reset, so its timeout can still send through TovikIPC after
    // this.
    _ipc->deinitialize();
    _isInitialized = false;
    TOVIK_LOGD("TovikImpl is deinitialized");
    return TOVIK_ERROR_NONE;
}

int TovikImpl::setActionExcutionCb(const char* name, tovik_action_execution_cb cb, void* userData) {
    if (!_isInitialized) {
        TOVIK_LOGE("Tovik is not initialized");
        return TOVIK_ERROR_INVALID_STATE;
    }
    return _actionRequestImpl->setActionExecutionCb(name, cb, userData);
}

int TovikImpl::unsetExecuteActionCb(const char* name) {
    if (!_isInitialized) {
        TOVIK_LOGE("Tovik is not initialized");
        return TOVIK_ERROR_INVALID_STATE;
    }
    return _actionRequestImpl->unsetExecuteActionCb(name);
}

int TovikImpl::completeActionExecution(tovik_action_h handle, const char* result) {
    if (!_isInitialized) {
        TOVIK_LOGE("Tovik is not initialized");
        return TOVIK_ERROR_INVALID_STATE;
    }
    return _actionRequestImpl->completeActionExecution(handle, result);
}

int TovikImpl::setAppStateRequestCb(tovik_app_state_request_cb cb, void* userData) {
    if (!_isInitialized) {
        TOVIK_LOGE("Tovik is not initialized");
        return TOVIK_ERROR_INVALID_STATE;
    }
    return _stateRequestImpl->setAppStateRequestCb(cb, userData);
}

int TovikImpl::unsetAppStateRequestCb() {
    if (!_isInitialized) {
        TOVIK_LOGE("Tovik is not initialized");
        return TOVIK_ERROR_INVALID_STATE;
    }
    return _stateRequestImpl->unsetAppStateRequestCb();
}

int TovikImpl::completeAppStateRequest(tovik_action_h handle, const char* context) {
    if (!_isInitialized) {
        TOVIK_LOGE("Tovik is not initialized");
        return TOVIK_ERROR_INVALID_STATE;
    }
    return _stateRequestImpl->completeAppStateRequest(handle, context);
}

bool TovikImpl::getActionName(tovik_action_h handle, std::string& name) {
    if (!_isInitialized) {
        TOVIK_LOGE("Tovik is not initialized");
        return false;
    }
    TovikCommonData::Entry entry;
    if (!_commonData->findSlot(handle, entry)) {
        TOVIK_LOGE("In getActionName, entry not found");
        return false;
    }
    TOVIK_LOGD("In getActionName, Requested actionId %s", watch::dlogEscape(entry.first).c_str());
    name = entry.first;
    return true;
}

int TovikImpl::sendResponse(bundle* b) {
    // Falls back to the process object while initialize has not yet set _ipc.
    TovikIPC* ipc = _ipc ? _ipc : TovikIPC::getInstance();
    if (!ipc) {
        TOVIK_LOGE("TovikIPC instance is null");
        // The bundle is freed here as well, so the caller never frees it, whatever the result.
        bundle_free(b);
        return TOVIK_ERROR_OUT_OF_MEMORY;
    }
    return ipc->sendResponse(b);
}

int TovikImpl::executeRequest(const char* sender, bundle* request, void* userData) {
    if (!userData) {
        TOVIK_LOGE("TovikImpl Pointer is null");
        // Returns -1 only when the object pointer is missing; every routed request, answered or
        // dropped, returns 0.
        return -1;
    }
    static_cast<TovikImpl*>(userData)->executeRequest(sender, request);
    return 0;
}

void TovikImpl::executeRequest(const char* sender, bundle* request) {
    // A request that arrives while the library is not initialised is dropped without an answer.
    if (!_isInitialized) {
        TOVIK_LOGE("Tovik is not initialized, request from %s dropped",
                   watch::dlogEscape(sender).c_str());
        return;
    }
    char* actionId = nullptr;
    char* actionType = nullptr;
    char* actionParams = nullptr;
    bundle_get_str(request, kKeyActionId, &actionId);
    bundle_get_str(request, kKeyActionType, &actionType);
    bundle_get_str(request, kKeyActionParams, &actionParams);

    // Requests that cannot be answered correctly are dropped before they disturb the live one.
    if (!actionId) {
        TOVIK_LOGE("Request from %s has no actionId, ignored", watch::dlogEscape(sender).c_str());
        return;
    }
    if (!watch::isUtf8(actionId)) {
        TOVIK_LOGE("Request from %s has an actionId that is not UTF-8, ignored",
                   watch::dlogEscape(sender).c_str());
        return;
    }
    uint64_t requestId = 0;
    size_t idSize = 0;
    // An absent requestId is accepted and leaves the id at 0. Only a present value of the wrong
    // type or size drops the request.
    if (readRequestId(request, requestId, idSize) == RequestIdRead::Malformed) {
        TOVIK_LOGE("Request from %s has a requestId of %zu bytes (8 expected), ignored",
                   watch::dlogEscape(sender).c_str(), idSize);
        return;
    }
    // From here on this is the current request: responses carry its id, and app state completions
    // are compared against it.
    _commonData->setRequestId(requestId);

    // Erasing the previous request's slot and cancelling both pending checks supersedes that
    // request. For example, a late app state completion of its handle finds no entry and is
    // ignored, and no timeout answer is sent for it.
    _commonData->eraseSlot(_commonData->currentSlot());
    _stateRequestImpl->cancel();
    _actionRequestImpl->cancel();

    std::string id = actionId;  // the bundle may be read again by the application
    // Only the exact id getAppContext goes to the app state handler; every other id, known or not,
    // is handled as an action request.
    if (id == kAppStateActionId) {
        TOVIK_LOGD("App State request recieved");
        _stateRequestImpl->receiveRequest(sender, id.c_str());
    } else {
        TOVIK_LOGD("Action Execution request recieved");
        _actionRequestImpl->receiveRequest(sender, id.c_str(), request);
    }
}

}  // namespace tovik
