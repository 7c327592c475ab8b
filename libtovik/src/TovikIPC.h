// TovikIPC: starts and stops the "message" stub, keeps the response channel of each sender, hands
// every permitted request to the message callback and sends responses.
#pragma once

#include <bundle.h>

#include <map>
#include <memory>
#include <string>

#include "MessageStub.h"

namespace tovik {

using rpc_port::message::stub::message;

// Receives every permitted Send: the sender's application id, the request bundle (valid only
// during the call) and the user data given at registration.
using IPCMessageReceivedCb = int (*)(const char* sender, bundle* msg, void* user_data);

class TovikIPC {
public:
    // The full SDK-version metadata key of the application's package.
    static constexpr const char* kSdkVersionKey =
        "http://developer.vantrel.com/tizen/metadata/tovik/sdk/version";
    static constexpr const char* kUnsupportedSdkVersion = "1.0-alpha";

    static TovikIPC* getInstance();

    TovikIPC();
    ~TovikIPC();

    // SDK version gate, stub creation and listening. A tovik_error_e value.
    int initialize();
    // Drops the response channels and destroys the stub. Always TOVIK_ERROR_NONE.
    int deinitialize();
    int setIPCMessageReceivedCallback(IPCMessageReceivedCb cb, void* user_data);
    // Delivers the bundle to the response channel of the current client and releases it.
    // TOVIK_ERROR_OPERATION_FAILED when there is no channel or it cannot carry the answer.
    int sendResponse(bundle* b);

    // Used by the services of the stub.
    void storeResponseCallback(const std::string& sender, std::unique_ptr<message::ResponseCB> cb);
    void removeResponseCallback(const std::string& sender);
    void deliverMessage(const char* sender, bundle* b);

    bool hasResponseCallback(const std::string& sender) const {
        auto it = _responseCallbacks.find(sender);
        return it != _responseCallbacks.end() && it->second;
    }
    bool isInitialized() const { return _isInitialized; }
    bool isTidlSupported() const { return _isTidlSupported; }
    message* stub() const { return _stub.get(); }

    // The SDK version check for an application: false when it declares no version or one that
    // contains "1.0-alpha"; true otherwise, also when its metadata cannot be read.
    static bool getAppSdkVersion(const char* appId);

private:
    std::map<std::string, std::unique_ptr<message::ResponseCB>> _responseCallbacks;
    bool _isInitialized = false;
    std::unique_ptr<message> _stub;
    bool _isTidlSupported = false;
    // The device root generation the SDK check was made for; a new root (tests) re-checks.
    unsigned _checkedRootGeneration = 0;
    IPCMessageReceivedCb _messageReceivedCb = nullptr;
    void* _messageReceivedUserData = nullptr;
    // Depth of request deliveries in progress (the application's code runs inside them).
    int _delivering = 0;
};

}  // namespace tovik
