// App state requests ("getAppContext"): the single application callback and the 30-second
// completion check of the request handed to it. Survives deinitialisation of the library.
#pragma once

#include <Ecore.h>

#include <memory>

#include "tovik.h"

namespace tovik {

struct StateRequestInfo {
    tovik_app_state_request_cb cb;
    void* userData;
};

class StateRequestImpl {
public:
    // The completion check runs kCheckTicks x kCheckTick seconds (30 s) after the hand-over.
    static constexpr int kCheckTicks = 300;
    static constexpr double kCheckTick = 0.1;

    static StateRequestImpl* getInstance();
    ~StateRequestImpl();

    void initialize() {}
    int setAppStateRequestCb(tovik_app_state_request_cb cb, void* userData);
    int unsetAppStateRequestCb();
    void receiveRequest(const char* sender, const char* actionId);
    int completeAppStateRequest(tovik_action_h handle, const char* context);
    void cancel();

    // Test hooks, as on ActionRequestImpl.
    bool hasCheckTimer() const { return _appStateCheckTimer != nullptr; }
    double checkTimerInterval() const;
    bool expediteCheckTimer();

private:
    static Eina_Bool _appStateRequestCompleteCheckCb(void* data);
    // The timer callback proper, named like its trampoline so that log lines name it.
    Eina_Bool _appStateRequestCompleteCheckCb();
    void _deleteCheckTimer();

    std::unique_ptr<StateRequestInfo> _stateRequestInfo;
    Ecore_Timer* _appStateCheckTimer = nullptr;
};

}  // namespace tovik
