/*
 * Routes each incoming action request to the callback registered under its action id, or, when
 * none is registered yet, keeps a copy of the request and looks it up again on a short retry
 * timer. Every hand-over starts one shared completion check timer. completeActionExecution must
 * answer before that timer fires; otherwise the timer sends a timeout failure and erases the
 * current slot. Request ids, slots and the client app id live in the TovikCommonData singleton.
 * Responses of either kind go out through TovikImpl::sendResponse.
 */
#include "ActionRequestImpl.h"

#include "CheckTimer.h"
#include "ProcessObject.h"
#include "ResponseBundle.h"
#include "TovikCommonData.h"
#include "TovikImpl.h"
#include "TovikLog.h"

namespace tovik {

ActionRequestImpl* ActionRequestImpl::getInstance() {
    return ProcessObject<ActionRequestImpl>::get();
}

// Deleting the timers here matters because both of them carry this object as their data pointer.
ActionRequestImpl::~ActionRequestImpl() { reset(); }

// A null cb works as unset and returns success.
int ActionRequestImpl::setActionExecutionCb(const char* name, tovik_action_execution_cb cb,
                                            void* userData) {
    if (!cb) {
        unsetExecuteActionCb(name);
        return TOVIK_ERROR_NONE;
    }
    // With nothrow new, an allocation failure gives a null pointer, and that failure is reported
    // as an invalid parameter.
    std::unique_ptr<ActionExecutionInfo> info(new (std::nothrow) ActionExecutionInfo{cb, userData});
    if (!info) {
        TOVIK_LOGE("actionHandlerInfo is null");
        return TOVIK_ERROR_INVALID_PARAMETER;
    }
    // std::map::emplace does nothing when the key already exists, so erasing first makes a new
    // registration replace the old one.
    _actionHandlers.erase(name);
    _actionHandlers.emplace(name, std::move(info));
    TOVIK_LOGD("'%s' Action Execution cb has been set", name);
    return TOVIK_ERROR_NONE;
}

// Erasing a name that was never set is a no-op, and the call still returns success.
int ActionRequestImpl::unsetExecuteActionCb(const char* name) {
    _actionHandlers.erase(name);
    TOVIK_LOGD("'%s' Action Execution cb has been unset", name);
    return TOVIK_ERROR_NONE;
}

// Only one check runs at a time, so a new hand-over discards the timeout of an earlier one. The
// delay is 300 × 0.1 = 30 s.
void ActionRequestImpl::_startCheckTimer() {
    _deleteCheckTimer();
    _actionExecutionCheckTimer = ecore_timer_add(
        kCheckTicks * kCheckTick, &ActionRequestImpl::_completeActionExecutionCheckCb, this);
}

// Cleared so that _completeActionExecutionCheckCb and completeActionExecution see that no check is
// running.
void ActionRequestImpl::_deleteCheckTimer() {
    if (_actionExecutionCheckTimer) ecore_timer_del(_actionExecutionCheckTimer);
    _actionExecutionCheckTimer = nullptr;
}

// The timer is started before the callback runs, so a callback that calls completeActionExecution
// synchronously finds it and stops it. If the callback throws, the exception is swallowed and the
// timer later sends the timeout failure. Without TovikCommonData nothing is handed over at all.
void ActionRequestImpl::_handOver(const std::string& actionId, const ActionExecutionInfo& info,
                                  bundle* request) {
    TovikCommonData* common = TovikCommonData::getInstance();
    if (!common) return;
    _startCheckTimer();
    tovik_action_h handle = common->allocateSlot(actionId);
    // The callback may complete, or even unregister itself, before it returns: copy it first.
    ActionExecutionInfo call = info;
    try {
        call.cb(handle, request, call.userData);
    } catch (...) {
        TOVIK_LOGE("action execution callback of '%s' failed", actionId.c_str());
    }
}

void ActionRequestImpl::receiveRequest(const char* sender, const char* actionId, bundle* request) {
    // A copy left behind by a retry that gave up (its timer pointer cleared, its bundle kept) is
    // freed before the new request is handled.
    if (!_actionExecutionFireTimer && _pendingRequest) {
        bundle_free(_pendingRequest);
        _pendingRequest = nullptr;
    }
    // The sender is recorded before any hand-over, so both kinds of response are addressed to this
    // sender.
    if (TovikCommonData* common = TovikCommonData::getInstance()) common->setClientAppId(sender);

    auto it = _actionHandlers.find(actionId);
    if (it != _actionHandlers.end()) {
        TOVIK_LOGD("Found execute action Id: %s  Callback: %p", actionId,
                   static_cast<void*>(it->second.get()));
        _handOver(actionId, *it->second, request);
        return;
    }

    TOVIK_LOGD(
        "There is no matching action execution callback, waiting for sometime to see if "
        "reg can happen");
    // While a retry is already running, this request gets no copy of its own; the running retry
    // keeps working on the earlier copy.
    if (_actionExecutionFireTimer) return;
    _pendingRequest = bundle_create();
    if (!_pendingRequest) {
        TOVIK_LOGE("bundle_create is failed");
        return;
    }
    // The retry reads the copy, not the caller's bundle; array values are left out by
    // _bundleDataCb.
    bundle_foreach(request, &ActionRequestImpl::_bundleDataCb, _pendingRequest);
    // Reset so that each new retry gets its full number of lookups.
    _fireCount = 0;
    _actionExecutionFireTimer =
        ecore_timer_add(kRetryPeriod, &ActionRequestImpl::_actionExecutionFireCb, this);
}

// Copies one key into the bundle passed as data. Array entries are skipped, byte values are added
// with their size, and every other basic type is added as a string.
void ActionRequestImpl::_bundleDataCb(const char* key, const int type, const bundle_keyval_t* kv,
                                      void* data) {
    bundle* copy = static_cast<bundle*>(data);
    if (bundle_keyval_type_is_array(kv) == 1) {
        TOVIK_LOGE("key value is array type");
        return;
    }
    void* value = nullptr;
    size_t size = 0;
    if (bundle_keyval_get_basic_val(kv, &value, &size) != BUNDLE_ERROR_NONE) return;
    if (type == BUNDLE_TYPE_BYTE)
        bundle_add_byte(copy, key, value, size);
    else
        bundle_add_str(copy, key, static_cast<const char*>(value));
}

// Returning ECORE_CALLBACK_CANCEL makes Ecore delete the timer, and ECORE_CALLBACK_RENEW keeps it
// ticking.
Eina_Bool ActionRequestImpl::_actionExecutionFireCb(void* data) {
    if (!data) return ECORE_CALLBACK_CANCEL;
    return static_cast<ActionRequestImpl*>(data)->_actionExecutionFireCb();
}

Eina_Bool ActionRequestImpl::_actionExecutionFireCb() {
    TOVIK_LOGD("_actionExecutionFireCb called");
    // Ticks come every 0.02 s. Ticks with n = 0 to 4 do lookups, and the sixth tick (n = 5, about
    // 0.12 s after the request) gives up and sends a failure.
    int32_t n = _fireCount++;
    if (n >= kRetryLookups) {
        TOVIK_LOGE("There is no matching action execution callback.");
        // Cleared because CANCEL deletes the timer. The pending copy stays until the next
        // receiveRequest or cancel frees it.
        _actionExecutionFireTimer = nullptr;
        int ret = _sendFailure("Action Execution callback not registered");
        TOVIK_LOGD("send reponse result: %d", ret);
        return ECORE_CALLBACK_CANCEL;
    }
    char* actionId = nullptr;
    // A missing copy or a copy without an action id just keeps ticking until the retry gives up.
    if (!_pendingRequest ||
        bundle_get_str(_pendingRequest, kKeyActionId, &actionId) != BUNDLE_ERROR_NONE || !actionId)
        return ECORE_CALLBACK_RENEW;
    auto it = _actionHandlers.find(actionId);
    if (it == _actionHandlers.end()) return ECORE_CALLBACK_RENEW;

    TOVIK_LOGD("Found execute action Id: %s  Callback: %p", actionId,
               static_cast<void*>(it->second.get()));
    // Both pointers are cleared before the hand-over. A receiveRequest made from inside the
    // callback then sees no retry and no pending copy, so it cannot free the bundle the callback
    // is still using.
    _actionExecutionFireTimer = nullptr;
    // The copy is released once the callback has returned.
    bundle* request = _pendingRequest;
    _pendingRequest = nullptr;
    _handOver(std::string(actionId), *it->second, request);
    bundle_free(request);
    return ECORE_CALLBACK_CANCEL;
}

// Returns TOVIK_ERROR_OUT_OF_MEMORY when a singleton is missing or the bundle cannot be built.
// Otherwise it returns sendResponse's result for a failure tagged with the current request id.
int ActionRequestImpl::_sendFailure(const char* statusMsg) {
    TovikCommonData* common = TovikCommonData::getInstance();
    TovikImpl* impl = TovikImpl::getInstance();
    if (!common || !impl) return TOVIK_ERROR_OUT_OF_MEMORY;
    bundle* b = makeFailureResponse(kKeyResult, statusMsg, common->requestId());
    if (!b) {
        TOVIK_LOGE("bundle_create is failed");
        return TOVIK_ERROR_OUT_OF_MEMORY;
    }
    return impl->sendResponse(b);
}

Eina_Bool ActionRequestImpl::_completeActionExecutionCheckCb(void* data) {
    if (!data) return ECORE_CALLBACK_CANCEL;
    return static_cast<ActionRequestImpl*>(data)->_completeActionExecutionCheckCb();
}

Eina_Bool ActionRequestImpl::_completeActionExecutionCheckCb() {
    // Guards against running after the check has already been stopped.
    if (!_actionExecutionCheckTimer) return ECORE_CALLBACK_CANCEL;
    _actionExecutionCheckTimer = nullptr;
    TOVIK_LOGE("action execution timed out. Failed to execute action.");
    int ret = _sendFailure("Action execution request timed out");
    TOVIK_LOGD("send reponse result: %d", ret);
    if (ret == TOVIK_ERROR_OUT_OF_MEMORY) return ECORE_CALLBACK_CANCEL;
    // The slot erased is the one TovikCommonData reports as current, not one looked up from a
    // handle.
    if (TovikCommonData* common = TovikCommonData::getInstance())
        common->eraseSlot(common->currentSlot());
    return ECORE_CALLBACK_CANCEL;
}

// The checks run in this order. A null handle gives an invalid-parameter error. An unknown slot
// returns success and sends nothing. A slot from an older request id is erased and returns
// success. A missing check timer (already timed out) gives TOVIK_ERROR_INVALID_STATE. Otherwise a
// success response is sent, the slot is erased and the send result is returned.
int ActionRequestImpl::completeActionExecution(tovik_action_h handle, const char* result) {
    if (!handle) return TOVIK_ERROR_INVALID_PARAMETER;
    TovikCommonData* common = TovikCommonData::getInstance();
    TovikImpl* impl = TovikImpl::getInstance();
    if (!common || !impl) return TOVIK_ERROR_OUT_OF_MEMORY;
    int32_t slot = TovikCommonData::slotIndex(handle);
    TovikCommonData::Entry entry;
    if (!common->findSlot(handle, entry)) {
        TOVIK_LOGE("Couldn't find requestId corresponding to actionHandler %d", slot);
        return TOVIK_ERROR_NONE;
    }
    if (entry.second != common->requestId()) {
        TOVIK_LOGD("Discarding response recieved for old requestId %llu",
                   static_cast<unsigned long long>(entry.second));
        common->eraseSlot(slot);
        return TOVIK_ERROR_NONE;
    }
    if (!_actionExecutionCheckTimer) {
        TOVIK_LOGE("Action Execution result recieved after timeout, discarding");
        return TOVIK_ERROR_INVALID_STATE;
    }
    // Stopped before sending, so the timeout cannot also answer this request.
    _deleteCheckTimer();
    bundle* b = makeSuccessResponse(kKeyResult, result, common->requestId());
    if (!b) {
        TOVIK_LOGE("bundle_create is failed");
        return TOVIK_ERROR_OUT_OF_MEMORY;
    }
    TOVIK_LOGD("_tovikClientAppId : %s", watch::dlogEscape(common->clientAppId()).c_str());
    TOVIK_LOGD("Action result Request Id: %d", slot);
    int ret = impl->sendResponse(b);
    TOVIK_LOGD("Response success");
    common->eraseSlot(slot);
    return ret;
}

// Registrations and recorded slots survive; reset clears them as well.
void ActionRequestImpl::cancel() {
    _deleteCheckTimer();
    if (_actionExecutionFireTimer) {
        ecore_timer_del(_actionExecutionFireTimer);
        _actionExecutionFireTimer = nullptr;
    }
    if (_pendingRequest) {
        bundle_free(_pendingRequest);
        _pendingRequest = nullptr;
    }
}

void ActionRequestImpl::reset() {
    _fireCount = 0;
    cancel();
    _actionHandlers.clear();
    if (TovikCommonData* common = TovikCommonData::getInstance()) common->clearRequests();
}

// Gives 0 when no check timer is pending.
double ActionRequestImpl::checkTimerInterval() const {
    return checkTimerIntervalOf(_actionExecutionCheckTimer);
}

bool ActionRequestImpl::expediteCheckTimer() {
    return expediteCheckTimerOf(_actionExecutionCheckTimer);
}

}  // namespace tovik
