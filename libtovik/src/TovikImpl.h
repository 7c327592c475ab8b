// The client core: initialisation and deinitialisation of the library, the routing of incoming
// requests by action id, and the entry points behind the tovik_* functions.
#pragma once

#include <bundle.h>

#include <string>

#include "tovik.h"

namespace tovik {

class ActionRequestImpl;
class StateRequestImpl;
class TovikCommonData;
class TovikIPC;

class TovikImpl {
public:
    static TovikImpl* getInstance();

    int initialize();
    int deinitialize();
    bool isInitialized() const { return _isInitialized; }

    int setActionExcutionCb(const char* name, tovik_action_execution_cb cb, void* userData);
    int unsetExecuteActionCb(const char* name);
    int completeActionExecution(tovik_action_h handle, const char* result);
    int setAppStateRequestCb(tovik_app_state_request_cb cb, void* userData);
    int unsetAppStateRequestCb();
    int completeAppStateRequest(tovik_action_h handle, const char* context);
    // The action id recorded for a live handle; false when there is none.
    bool getActionName(tovik_action_h handle, std::string& name);

    // Hands the bundle to TovikIPC, which delivers it to the current client and releases it.
    int sendResponse(bundle* b);

    // The IPC message callback: routes one request to the action or app state handler.
    static int executeRequest(const char* sender, bundle* request, void* userData);

private:
    // The routing proper, named like the callback so that its log lines name it.
    void executeRequest(const char* sender, bundle* request);

    bool _isInitialized = false;
    StateRequestImpl* _stateRequestImpl = nullptr;
    ActionRequestImpl* _actionRequestImpl = nullptr;
    TovikCommonData* _commonData = nullptr;
    TovikIPC* _ipc = nullptr;
};

}  // namespace tovik
