/*
 * Handles getAppContext requests. receiveRequest answers at once with a failure when no
 * application callback is registered; otherwise it hands a fresh handle to that callback and arms
 * a one-shot 30-second timer. The request then ends in at most one of two ways. Either
 * completeAppStateRequest deletes the timer and sends the context as a success, or the timer fires
 * first, sends a timeout failure and erases the slot. A live timer therefore marks a request still
 * awaiting its answer, and cancel drops it when a newer request arrives.
 */
#include "StateRequestImpl.h"

#include "CheckTimer.h"
#include "ProcessObject.h"
#include "ResponseBundle.h"
#include "TovikCommonData.h"
#include "TovikImpl.h"
#include "TovikLog.h"

namespace tovik {

StateRequestImpl* StateRequestImpl::getInstance() { return ProcessObject<StateRequestImpl>::get(); }

StateRequestImpl::~StateRequestImpl() { _deleteCheckTimer(); }

int StateRequestImpl::setAppStateRequestCb(tovik_app_state_request_cb cb, void* userData) {
    if (cb) {
        if (!_stateRequestInfo) {
            // The record is allocated on the first registration only; later registrations
            // overwrite callback and user data in place.
            _stateRequestInfo.reset(new (std::nothrow) StateRequestInfo{nullptr, nullptr});
            if (!_stateRequestInfo) {
                TOVIK_LOGE("StateRequestInfo is null");
                return TOVIK_ERROR_OUT_OF_MEMORY;
            }
        }
        _stateRequestInfo->cb = cb;
        _stateRequestInfo->userData = userData;
    } else {
        _stateRequestInfo.reset();
        TOVIK_LOGD("App State Request Cb has been unset");
    }
    TOVIK_LOGD("App State Request cb has been set");
    return TOVIK_ERROR_NONE;
}

int StateRequestImpl::unsetAppStateRequestCb() {
    _stateRequestInfo.reset();
    TOVIK_LOGD("App State Request Cb has been unset");
    return TOVIK_ERROR_NONE;
}

void StateRequestImpl::_deleteCheckTimer() {
    if (_appStateCheckTimer) ecore_timer_del(_appStateCheckTimer);
    _appStateCheckTimer = nullptr;
}

void StateRequestImpl::receiveRequest(const char* sender, const char* actionId) {
    TovikCommonData* common = TovikCommonData::getInstance();
    TovikImpl* impl = TovikImpl::getInstance();
    if (!common || !impl) return;
    common->setClientAppId(sender);

    if (!_stateRequestInfo || !_stateRequestInfo->cb) {
        TOVIK_LOGE("There is no app state request callback.");
        // Without a callback no timer or slot is created, so nothing is left to time out.
        bundle* b = makeFailureResponse(kKeyAppContext, "App state request callback not registered",
                                        common->requestId());
        if (!b) {
            TOVIK_LOGE("Bundle create failed");
            return;
        }
        int ret = impl->sendResponse(b);
        TOVIK_LOGD("message_port_send_message status: %d", ret);
        return;
    }

    _deleteCheckTimer();
    // Armed before the callback runs, so a callback that completes synchronously still finds the
    // timer and is accepted.
    _appStateCheckTimer = ecore_timer_add(kCheckTicks * kCheckTick,
                                          &StateRequestImpl::_appStateRequestCompleteCheckCb, this);
    tovik_action_h handle = common->allocateSlot(actionId);
    // The callback runs on a copy, so it may unset or replace the registration without destroying
    // the record it was called from.
    StateRequestInfo call = *_stateRequestInfo;
    try {
        call.cb(handle, call.userData);
    } catch (...) {
        TOVIK_LOGE("app state request callback failed");
    }
}

Eina_Bool StateRequestImpl::_appStateRequestCompleteCheckCb(void* data) {
    if (!data) return ECORE_CALLBACK_CANCEL;
    return static_cast<StateRequestImpl*>(data)->_appStateRequestCompleteCheckCb();
}

Eina_Bool StateRequestImpl::_appStateRequestCompleteCheckCb() {
    if (!_appStateCheckTimer) return ECORE_CALLBACK_CANCEL;
    // Cleared before returning ECORE_CALLBACK_CANCEL, which makes Ecore delete the timer. A later
    // _deleteCheckTimer therefore does not delete it twice, and completeAppStateRequest now treats
    // the request as timed out.
    _appStateCheckTimer = nullptr;
    TOVIK_LOGE("App state request execution timed out. Failed to execute action.");
    TovikCommonData* common = TovikCommonData::getInstance();
    TovikImpl* impl = TovikImpl::getInstance();
    if (!common || !impl) return ECORE_CALLBACK_CANCEL;
    bundle* b = makeFailureResponse(kKeyAppContext, "App state request execution timed out",
                                    common->requestId());
    if (!b) {
        TOVIK_LOGE("bundle_create is failed");
        return ECORE_CALLBACK_CANCEL;
    }
    impl->sendResponse(b);
    // The pending request's slot is the current one, because any newer request would have
    // cancelled this timer. Erasing it makes a late completion find no entry.
    common->eraseSlot(common->currentSlot());
    return ECORE_CALLBACK_CANCEL;
}

int StateRequestImpl::completeAppStateRequest(tovik_action_h handle, const char* context) {
    if (!handle) {
        TOVIK_LOGE("StateRequestInfo is null");
        return TOVIK_ERROR_INVALID_PARAMETER;
    }
    TovikCommonData* common = TovikCommonData::getInstance();
    TovikImpl* impl = TovikImpl::getInstance();
    if (!common || !impl) return TOVIK_ERROR_OUT_OF_MEMORY;
    int32_t slot = TovikCommonData::slotIndex(handle);
    TovikCommonData::Entry entry;
    if (!common->findSlot(handle, entry)) {
        TOVIK_LOGE("Couldn't find requestId corresponding to actionHandler %d", slot);
        return TOVIK_ERROR_NONE;
    }
    // The entry's request id must equal the latest request id; an answer for any other request is
    // dropped without error.
    if (entry.second != common->requestId()) return TOVIK_ERROR_NONE;
    // A successful completion deletes the timer but keeps the slot, so a second completion of the
    // same handle ends here.
    if (!_appStateCheckTimer) {
        TOVIK_LOGE("App State result recieved after timeout, discarding");
        return TOVIK_ERROR_INVALID_STATE;
    }
    // Deleted before sending, so the timeout cannot also answer this request.
    _deleteCheckTimer();
    TOVIK_LOGD("App result:");
    bundle* b = makeSuccessResponse(kKeyAppContext, context, common->requestId());
    if (!b) {
        TOVIK_LOGE("bundle_create is failed");
        return TOVIK_ERROR_OUT_OF_MEMORY;
    }
    TOVIK_LOGD("_tovikClientAppId : %s", watch::dlogEscape(common->clientAppId()).c_str());
    TOVIK_LOGD("App Context Request Id:%d", slot);
    int ret = impl->sendResponse(b);
    TOVIK_LOGD("[TovikClient <- App] send result: %d", ret);
    return ret;
}

// Drops a pending check without answering it; the registration stays.
void StateRequestImpl::cancel() { _deleteCheckTimer(); }

double StateRequestImpl::checkTimerInterval() const {
    return checkTimerIntervalOf(_appStateCheckTimer);
}

bool StateRequestImpl::expediteCheckTimer() { return expediteCheckTimerOf(_appStateCheckTimer); }

}  // namespace tovik
