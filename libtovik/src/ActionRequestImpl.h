// Action execution requests: one application callback per action name, the short retry that
// waits for a late registration, and the 30-second completion check of each handed-out request.
#pragma once

#include <Ecore.h>
#include <bundle.h>
#include <stdint.h>

#include <map>
#include <memory>
#include <string>

#include "tovik.h"

namespace tovik {

struct ActionExecutionInfo {
    tovik_action_execution_cb cb;
    void* userData;
};

class ActionRequestImpl {
public:
    // The completion check runs kCheckTicks x kCheckTick seconds (30 s) after the hand-over.
    static constexpr int kCheckTicks = 300;
    static constexpr double kCheckTick = 0.1;
    // A request without registration is looked up again every kRetryPeriod seconds, kRetryLookups
    // times; the tick after that gives up.
    static constexpr double kRetryPeriod = 0.02;
    static constexpr int kRetryLookups = 5;

    static ActionRequestImpl* getInstance();
    ~ActionRequestImpl();

    void initialize() {}
    int setActionExecutionCb(const char* name, tovik_action_execution_cb cb, void* userData);
    int unsetExecuteActionCb(const char* name);
    void receiveRequest(const char* sender, const char* actionId, bundle* request);
    int completeActionExecution(tovik_action_h handle, const char* result);
    // Ends the pending request without answering it (a newer request arrived).
    void cancel();
    // Drops every timer, registration and recorded request (deinitialisation).
    void reset();

    // Test hooks: whether a check or retry timer is pending, and making a pending check timer due
    // at once (its callback then runs from the main loop exactly as after 30 s). Returns false when
    // no check timer is pending.
    bool hasCheckTimer() const { return _actionExecutionCheckTimer != nullptr; }
    bool hasRetryTimer() const { return _actionExecutionFireTimer != nullptr; }
    double checkTimerInterval() const;
    bool expediteCheckTimer();

private:
    static Eina_Bool _actionExecutionFireCb(void* data);
    static Eina_Bool _completeActionExecutionCheckCb(void* data);
    static void _bundleDataCb(const char* key, const int type, const bundle_keyval_t* kv,
                              void* data);
    // The timer callbacks proper, named like their trampolines so that log lines name them.
    Eina_Bool _actionExecutionFireCb();
    Eina_Bool _completeActionExecutionCheckCb();
    void _handOver(const std::string& actionId, const ActionExecutionInfo& info, bundle* request);
    void _startCheckTimer();
    void _deleteCheckTimer();
    int _sendFailure(const char* statusMsg);

    int32_t _fireCount = 0;
    Ecore_Timer* _actionExecutionCheckTimer = nullptr;
    Ecore_Timer* _actionExecutionFireTimer = nullptr;
    bundle* _pendingRequest = nullptr;
    std::map<std::string, std::unique_ptr<ActionExecutionInfo>> _actionHandlers;
};

}  // namespace tovik
