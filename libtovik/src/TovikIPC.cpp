/*
 * Runs the IPC side of the library. initialize admits the application only when its SDK version
 * metadata allows it, then creates the message stub and starts listening. The stub's services
 * register one response channel per sender and pass each request to deliverMessage, which calls
 * the registered message callback. sendResponse invokes the channel of the client recorded in
 * TovikCommonData and releases the bundle on every path.
 */
#include "TovikIPC.h"

#include <Ecore.h>
#include <app_common.h>
#include <app_info.h>
#include <stdlib.h>

#include "MessageService.h"
#include "ProcessObject.h"
#include "TovikCommonData.h"
#include "TovikLog.h"
#include "tovik.h"
#include "watch_root.h"

namespace tovik {

using rpc_port::message::stub::InvalidCallbackException;
using rpc_port::message::stub::InvalidIOException;
using rpc_port::message::stub::NotConnectedSocketException;

namespace {

// The application's own id, or "" when it has none.
std::string ownAppId() {
    char* id = nullptr;
    // app_get_id hands over a heap string, freed after the copy.
    if (app_get_id(&id) != APP_ERROR_NONE || !id) return std::string();
    std::string s = id;
    free(id);
    return s;
}

bool _tovik_metadata_cb(const char* key, const char* value, void* user_data) {
    TOVIK_LOGD("metadata_key[%s] metadata_value[%s]", key ? key : "", value ? value : "");
    // Other keys are only logged; if the key appears more than once, the last value wins.
    if (key && value && std::string(key) == TovikIPC::kSdkVersionKey) {
        auto* kept = static_cast<std::unique_ptr<std::string>*>(user_data);
        *kept = std::make_unique<std::string>(value);
    }
    // Returning true continues the iteration over all metadata.
    return true;
}

// Destroys a stub whose deinitialisation was requested from inside one of its own handlers.
void _destroyRetiredStub(void* data) { delete static_cast<message*>(data); }

}  // namespace

TovikIPC* TovikIPC::getInstance() { return ProcessObject<TovikIPC>::get(); }

TovikIPC::TovikIPC() {
    std::string appId = ownAppId();
    // Checked once when the object is created; initialize repeats the check only when the root
    // generation has changed.
    _isTidlSupported = getAppSdkVersion(appId.c_str());
    _checkedRootGeneration = watch_root_generation();
}

TovikIPC::~TovikIPC() = default;

bool TovikIPC::getAppSdkVersion(const char* appId) {
    TOVIK_LOGD("AppId = %s", appId);
    app_info_h info = nullptr;
    int ret = app_info_create(appId, &info);
    if (ret != APP_MANAGER_ERROR_NONE || !info) {
        TOVIK_LOGE("app_info_create failed ERROR[%d]", ret);
        return true;
    }
    std::unique_ptr<std::string> version;
    ret = app_info_foreach_metadata(info, &_tovik_metadata_cb, &version);
    if (ret != APP_MANAGER_ERROR_NONE) {
        TOVIK_LOGE("app_info_foreach_metadata failed ERROR[%d]", ret);
        app_info_destroy(info);
        return true;
    }
    TOVIK_LOGD("AppSdkVersion %s", version ? version->c_str() : "(null)");
    app_info_destroy(info);
    if (!version) return false;
    return version->find(kUnsupportedSdkVersion) == std::string::npos;
}

int TovikIPC::initialize() {
    if (_isInitialized) {
        TOVIK_LOGE("TovikIPC has been already initialized");
        // A repeated initialisation is not an error and keeps the existing stub.
        return TOVIK_ERROR_NONE;
    }
    if (_checkedRootGeneration != watch_root_generation()) {
        // The device root changed under this process (only tests do that): check again.
        _isTidlSupported = getAppSdkVersion(ownAppId().c_str());
        _checkedRootGeneration = watch_root_generation();
    }
    if (!_isTidlSupported) {
        TOVIK_LOGD("App SDK Tovik Init Failed. App SDK version doesn't support TIDL.");
        return TOVIK_ERROR_NOT_SUPPORTED;
    }
    ecore_init();  // timers and jobs of the library need the main loop; balanced never.

    std::unique_ptr<message> stub;
    try {
        // nothrow covers only the allocation; the constructor can still throw InvalidIOException.
        stub.reset(new (std::nothrow) message());
    } catch (const InvalidIOException&) {
        return TOVIK_ERROR_OPERATION_FAILED;
    }
    if (!stub) {
        TOVIK_LOGE("message is failed");
        return TOVIK_ERROR_OUT_OF_MEMORY;
    }
    try {
        stub->Listen(std::make_shared<messageService::Factory>());
    } catch (const InvalidIOException&) {
        TOVIK_LOGE("Listen error: InvalidIOException");
        // A stub that cannot listen is discarded; the next initialisation starts afresh.
        return TOVIK_ERROR_OPERATION_FAILED;
    }
    // Stored only after Listen succeeded, so a non-null _stub is a listening one.
    _stub = std::move(stub);
    _isInitialized = true;
    TOVIK_LOGD("App SDK TovikIPC is initialized");
    return TOVIK_ERROR_NONE;
}

int TovikIPC::deinitialize() {
    if (!_isInitialized) {
        TOVIK_LOGE("TovikIPC is not initialized. Please initialize at first.");
        return TOVIK_ERROR_NONE;
    }
    // With the channels gone, every later sendResponse fails with TOVIK_ERROR_OPERATION_FAILED.
    _responseCallbacks.clear();
    _isInitialized = false;
    // A positive depth means this call runs inside deliverMessage, with the stub's handler still
    // on the stack.
    if (_delivering > 0 && _stub) {
        // Called from the application's callback inside the stub's own received handler: the
        // stub is destroyed once that handler has returned to rpc-port.
        message* retired = _stub.release();
        // If the job cannot be queued, the stub is deleted at once.
        if (!ecore_job_add(&_destroyRetiredStub, retired)) delete retired;
    }
    // Destroys the stub now unless it was retired above, in which case _stub is already null.
    _stub.reset();
    TOVIK_LOGD("TovikIPC is deinitialized");
    return TOVIK_ERROR_NONE;
}

int TovikIPC::setIPCMessageReceivedCallback(IPCMessageReceivedCb cb, void* user_data) {
    // A null callback is refused, so a registered callback can be replaced but not removed.
    if (!cb) {
        TOVIK_LOGE("Callback null.");
        return TOVIK_ERROR_INVALID_PARAMETER;
    }
    _messageReceivedCb = cb;
    _messageReceivedUserData = user_data;
    return TOVIK_ERROR_NONE;
}

void TovikIPC::storeResponseCallback(const std::string& sender,
                                     std::unique_ptr<message::ResponseCB> cb) {
    // A sender keeps at most one channel; the old one is destroyed before the new one is stored.
    _responseCallbacks.erase(sender);
    _responseCallbacks[sender] = std::move(cb);
}

void TovikIPC::removeResponseCallback(const std::string& sender) {
    _responseCallbacks.erase(sender);
}

void TovikIPC::deliverMessage(const char* sender, bundle* b) {
    if (!_isInitialized || !_messageReceivedCb) {
        TOVIK_LOGE("TovikIPC is not initialized, request from %s dropped",
                   watch::dlogEscape(sender).c_str());
        return;
    }
    ++_delivering;
    // Exceptions are caught so the depth is always decremented.
    try {
        _messageReceivedCb(sender, b, _messageReceivedUserData);
    } catch (...) {
        TOVIK_LOGE("request handling failed");
    }
    --_delivering;
}

int TovikIPC::sendResponse(bundle* b) {
    // The guard frees the bundle on every return, so the caller gives it up by calling.
    struct Release {
        bundle* b;
        ~Release() {
            if (b) bundle_free(b);
        }
    } release{b};

    std::string appId = ownAppId();
    TOVIK_LOGI("App Id %s", appId.c_str());
    TovikCommonData* common = TovikCommonData::getInstance();
    // The client is the sender recorded for the most recent request.
    std::string client = common ? common->clientAppId() : std::string();
    auto it = _responseCallbacks.find(client);
    if (it == _responseCallbacks.end() || !it->second) {
        TOVIK_LOGE("response error: InvalidCallbackException");
        return TOVIK_ERROR_OPERATION_FAILED;
    }
    try {
        // The response names this application's id as its sender.
        it->second->Invoke(appId, b);
    } catch (const NotConnectedSocketException&) {
        TOVIK_LOGE("response error: NotConnectedSocketException");
        return TOVIK_ERROR_OPERATION_FAILED;
    } catch (const InvalidCallbackException&) {
        TOVIK_LOGE("response error: InvalidCallbackException");
        return TOVIK_ERROR_OPERATION_FAILED;
    }
    return TOVIK_ERROR_NONE;
}

}  // namespace tovik
