/*
 * Implements the server side of the "message" rpc-port interface. The constructor creates the stub
 * and registers the connect, disconnect and receive handlers, and Listen stores the service
 * factory and starts listening. Each connection gets a ServiceBase from the factory, kept in
 * _services until its disconnect. A received parcel, read from the main port or from raw bytes, is
 * matched to its service by instance and dispatched by its method id. SetCB and UnsetCB get an int
 * reply. ResponseCB later sends delegate invocations back on the connection's callback port.
 */
#include "MessageStub.h"

#include <utility>

#include "TovikLog.h"
#include "bundle_handle.h"
#include "rpc_port_handle.h"

namespace rpc_port {
namespace message {
namespace stub {

using watch::UniqueBundle;
using watch::UniqueParcel;

// Gives each callback a distinct sequence number when it is built; it is atomic so that concurrent
// construction cannot hand out the same number twice.
std::atomic<int32_t> message::CallbackBase::_sequenceCounter{0};

message::CallbackBase::CallbackBase(int32_t delegateId, bool once)
    : _id(delegateId), _seqId(_sequenceCounter.fetch_add(1)), _once(once) {}

// Holds the service only weakly, so once the connection's service is gone, Invoke throws instead
// of writing to the port.
message::ResponseCB::ResponseCB(rpc_port_h port, std::weak_ptr<ServiceBase> service)
    : CallbackBase(1, false), _port(port), _service(std::move(service)) {}

void message::ResponseCB::Invoke(const std::string& appId, bundle* b) {
    if (!_port || _service.expired()) throw NotConnectedSocketException();
    // For a one-shot delegate, the first successful send clears _valid, so a second Invoke throws
    // InvalidCallbackException.
    if (_once && !_valid) throw InvalidCallbackException();

    UniqueParcel p;
    if (rpc_port_parcel_create(p.out()) != RPC_PORT_ERROR_NONE) throw NotConnectedSocketException();
    rpc_port_parcel_write_int32(p.get(), kMethodCallback);
    rpc_port_parcel_write_int32(p.get(), _id);
    rpc_port_parcel_write_int32(p.get(), _seqId);
    rpc_port_parcel_write_bool(p.get(), _once);
    rpc_port_parcel_write_string(p.get(), appId.c_str());
    rpc_port_parcel_write_bundle(p.get(), b);
    // A port whose peer has gone cannot carry the answer: report it instead of claiming success.
    int ret = rpc_port_parcel_send(p.get(), _port);
    if (ret != RPC_PORT_ERROR_NONE) {
        STUB_LOGE("Failed to send callback parcel (%d)", ret);
        throw NotConnectedSocketException();
    }
    // Set only after a successful send, so a one-shot delegate whose send failed can still be
    // used.
    _valid = false;
}

// this is the user data of all three handlers, so the handle must be destroyed before the object,
// which the destructor does.
message::message() {
    int ret = rpc_port_stub_create(&_stubHandle, "message");
    if (ret != RPC_PORT_ERROR_NONE || !_stubHandle) {
        STUB_LOGE("Failed to create stub handle");
        _stubHandle = nullptr;
        throw InvalidIOException();
    }
    rpc_port_stub_add_connected_event_cb(_stubHandle, &message::OnConnectedCB, this);
    rpc_port_stub_add_disconnected_event_cb(_stubHandle, &message::OnDisconnectedCB, this);
    rpc_port_stub_add_received_event_cb(_stubHandle, &message::OnReceivedCB, this);
}

// Each OnTerminate runs inside its own try, so a throwing service does not stop the others from
// being told.
message::~message() {
    for (auto& service : _services) {
        try {
            service->OnTerminate();
        } catch (...) {
        }
    }
    if (_stubHandle) rpc_port_stub_destroy(_stubHandle);
    _services.clear();
    _serviceFactory.reset();
}

// Listen errors other than I/O and invalid-parameter are only logged.
void message::Listen(std::shared_ptr<ServiceBase::Factory> serviceFactory) {
    _serviceFactory = std::move(serviceFactory);
    int ret = rpc_port_stub_listen(_stubHandle);
    if (ret != RPC_PORT_ERROR_NONE) {
        STUB_LOGE("Failed to listen stub");
        if (ret == RPC_PORT_ERROR_IO_ERROR || ret == RPC_PORT_ERROR_INVALID_PARAMETER)
            throw InvalidIOException();
    }
}

void message::OnConnectedCB(const char* sender, const char* instance, void* data) {
    if (!data) return;
    static_cast<message*>(data)->_onConnected(sender, instance);
}

void message::OnDisconnectedCB(const char* /*sender*/, const char* instance, void* data) {
    if (!data) return;
    static_cast<message*>(data)->_onDisconnected(instance);
}

int message::OnReceivedCB(const char* /*sender*/, const char* instance, rpc_port_h port,
                          void* data) {
    if (!data) return -1;
    return static_cast<message*>(data)->_onReceived(instance, port, nullptr, 0, false);
}

int message::OnReceivedRaw(const char* /*sender*/, const char* instance, const uint8_t* data,
                           size_t size) {
    return _onReceived(instance, nullptr, data, size, true);
}

// A null sender or instance becomes an empty string. A service is added only after OnCreate
// returns. If the factory is unset, returns null or throws, the connection has no service and its
// parcels are rejected by _findService.
void message::_onConnected(const char* sender, const char* instance) {
    if (!_serviceFactory) return;
    try {
        std::shared_ptr<ServiceBase> service =
            _serviceFactory->CreateService(sender ? sender : "", instance ? instance : "");
        if (!service) return;
        service->OnCreate();
        _services.push_back(std::move(service));
    } catch (...) {
        STUB_LOGE("Failed to create service for %s",
                  watch::dlogEscape(instance ? instance : "").c_str());
    }
}

// Only the first service with that instance is removed. The local shared_ptr keeps it alive
// through OnTerminate after it has left the list.
void message::_onDisconnected(const char* instance) {
    if (!instance) return;
    for (auto it = _services.begin(); it != _services.end(); ++it) {
        if ((*it)->GetInstance() == instance) {
            std::shared_ptr<ServiceBase> service = *it;
            _services.erase(it);
            try {
                service->OnTerminate();
            } catch (...) {
            }
            return;
        }
    }
}

std::shared_ptr<message::ServiceBase> message::_findService(const char* instance) const {
    if (!instance) return nullptr;
    for (const auto& service : _services)
        if (service->GetInstance() == instance) return service;
    return nullptr;
}

// Returns -1 for an unknown instance or any exception, the rpc-port code when the parcel cannot be
// built, and otherwise _dispatch's result. Nothing is thrown back into rpc-port.
int message::_onReceived(const char* instance, rpc_port_h port, const uint8_t* raw, size_t rawSize,
                         bool fromRaw) {
    try {
        std::shared_ptr<ServiceBase> service = _findService(instance);
        if (!service) {
            STUB_LOGE("Failed to find $$ context(%s)",
                      instance ? watch::dlogEscape(instance).c_str() : "(null)");
            return -1;
        }

        // A missing callback port is not fatal: the ResponseCB gets a null port and throws when
        // invoked.
        rpc_port_h callbackPort = nullptr;
        if (!_stubHandle || rpc_port_stub_get_port(_stubHandle, RPC_PORT_PORT_CALLBACK, instance,
                                                   &callbackPort) != RPC_PORT_ERROR_NONE) {
            STUB_LOGE("Failed to get callback port");
            callbackPort = nullptr;
        }

        UniqueParcel parcel;
        int ret;
        if (fromRaw) {
            // Replies to a raw parcel go to the instance's main port, if it is connected.
            if (_stubHandle)
                rpc_port_stub_get_port(_stubHandle, RPC_PORT_PORT_MAIN, instance, &port);
            // The raw path keeps port null if no main port is found, and the reply is then only
            // logged as failed.
            ret = rpc_port_parcel_create_from_raw(parcel.out(), raw,
                                                  static_cast<unsigned int>(rawSize));
        } else {
            ret = rpc_port_parcel_create_from_port(parcel.out(), port);
        }
        if (ret != RPC_PORT_ERROR_NONE) {
            STUB_LOGE("Failed to create parcel from port");
            return ret;
        }
        return _dispatch(service, parcel.get(), port, callbackPort);
    } catch (...) {
        STUB_LOGE("Unexpected failure while handling a parcel of %s",
                  watch::dlogEscape(instance ? instance : "").c_str());
        return -1;
    }
}

int message::_dispatch(const std::shared_ptr<ServiceBase>& service, rpc_port_parcel_h parcel,
                       rpc_port_h port, rpc_port_h callbackPort) {
    // The reply parcel is created before the method id is read, so a failure here rejects even a
    // well-formed call.
    UniqueParcel reply;
    if (rpc_port_parcel_create(reply.out()) != RPC_PORT_ERROR_NONE) {
        STUB_LOGE("Failed to create reply parcel");
        return -1;
    }

    int32_t cmd = -1;
    if (rpc_port_parcel_read_int32(parcel, &cmd) != RPC_PORT_ERROR_NONE) {
        STUB_LOGE("Failed to read method id");
        return -1;
    }

    // Writes the result header and the value; with no port, the reply is only logged as unsent.
    auto sendReply = [&](int32_t value) {
        rpc_port_parcel_write_int32(reply.get(), kMethodResult);
        rpc_port_parcel_write_int32(reply.get(), value);
        if (!port || rpc_port_parcel_send(reply.get(), port) != RPC_PORT_ERROR_NONE)
            STUB_LOGE("Failed to send reply of command(%d)", cmd);
    };

    switch (cmd) {
        case kMethodSetCB: {
            // The callback's constructor defaults (delegate id 1, a counter sequence number, not
            // one-shot) are replaced below by the values the proxy sent.
            auto cb =
                std::make_unique<ResponseCB>(callbackPort, std::weak_ptr<ServiceBase>(service));
            int32_t id = 0;
            int32_t seqId = 0;
            bool once = false;
            if (rpc_port_parcel_read_int32(parcel, &id) != RPC_PORT_ERROR_NONE ||
                rpc_port_parcel_read_int32(parcel, &seqId) != RPC_PORT_ERROR_NONE ||
                rpc_port_parcel_read_bool(parcel, &once) != RPC_PORT_ERROR_NONE ||
                rpc_port_parcel_read_end(parcel) != RPC_PORT_ERROR_NONE) {
                // Nothing is registered from a broken call; the caller still gets an answer.
                STUB_LOGE("Failed to read the delegate of SetCB");
                // A SetCB parcel that cannot be read completely still gets -1 as its reply, and
                // nothing is registered.
                sendReply(-1);
                return -1;
            }
            cb->_id = id;
            cb->_seqId = seqId;
            cb->_once = once;
            int ret = service->SetCB(std::move(cb));
            sendReply(ret);
            return 0;
        }
        case kMethodUnsetCB: {
            // An UnsetCB parcel with extra bytes returns -1 without sending any reply.
            if (rpc_port_parcel_read_end(parcel) != RPC_PORT_ERROR_NONE) {
                STUB_LOGE("Unexpected bytes after UnsetCB");
                return -1;
            }
            int ret = service->UnsetCB();
            sendReply(ret);
            return 0;
        }
        // Send has no reply. For example, int32 4 followed by a bundle and nothing else reaches
        // service->Send.
        case kMethodSend: {
            UniqueBundle received;
            if (rpc_port_parcel_read_bundle(parcel, received.out()) != RPC_PORT_ERROR_NONE ||
                !received) {
                STUB_LOGE("Failed to read the bundle of Send");
                return -1;
            }
            if (rpc_port_parcel_read_end(parcel) != RPC_PORT_ERROR_NONE) {
                STUB_LOGE("Unexpected bytes after the bundle of Send");
                return -1;
            }
            // The service gets a duplicate that UniqueBundle frees when this case returns,
            // matching the rule that b is valid only during the call.
            UniqueBundle copy(bundle_dup(received.get()));
            if (!copy) {
                STUB_LOGE("Failed to copy the bundle of Send");
                return -1;
            }
            service->Send(copy.get());
            return 0;
        }
        // Ids 0 and 1, which only the stub sends, land here too when a proxy sends them.
        default:
            STUB_LOGE("Unknown command(%d)", cmd);
            return -1;
    }
}

}  // namespace stub
}  // namespace message
}  // namespace rpc_port
