// The rpc-port stub of the interface "message": a delegate ResponseCB(string appId, bundle), and
// the methods SetCB(delegate) -> int, UnsetCB() -> int and Send(bundle) without reply.
//
// Parcels start with an int32 method id: 0 method result, 1 delegate invocation (stub to proxy,
// on the connection's callback port), 2 SetCB, 3 UnsetCB, 4 Send (proxy to stub, main port).
//   SetCB:   int32 2, int32 delegate id, int32 sequence number, bool one-shot
//   reply:   int32 0, int32 return value (SetCB and UnsetCB)
//   UnsetCB: int32 3
//   Send:    int32 4, bundle
//   invoke:  int32 1, int32 delegate id, int32 sequence number, bool one-shot, string app id,
//            bundle
// A parcel that cannot be read completely, or holds bytes after its last field, is logged and
// dropped; rpc-port closes that connection, and every other connection keeps being served.
#pragma once

#include <bundle.h>
#include <rpc-port-parcel.h>
#include <rpc-port.h>
#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <list>
#include <memory>
#include <string>

namespace rpc_port {
namespace message {
namespace stub {

class Exception {
public:
    virtual ~Exception() = default;
};
class InvalidIOException : public Exception {};
class NotConnectedSocketException : public Exception {};
class InvalidCallbackException : public Exception {};

class message {
public:
    enum MethodId : int32_t {
        kMethodResult = 0,
        kMethodCallback = 1,
        kMethodSetCB = 2,
        kMethodUnsetCB = 3,
        kMethodSend = 4,
    };

    class CallbackBase {
    public:
        CallbackBase(int32_t delegateId, bool once);
        virtual ~CallbackBase() = default;
        int32_t GetId() const { return _id; }
        int32_t GetSeqId() const { return _seqId; }
        bool IsOnce() const { return _once; }

    protected:
        int32_t _id;
        int32_t _seqId;
        bool _once;

    private:
        friend class message;
        static std::atomic<int32_t> _sequenceCounter;
    };

    class ServiceBase;

    class ResponseCB : public CallbackBase {
    public:
        ResponseCB(rpc_port_h port, std::weak_ptr<ServiceBase> service);
        // Sends a delegate invocation to the callback port. Throws NotConnectedSocketException
        // when there is no callback port, the connection is gone or the send fails, and
        // InvalidCallbackException when a one-shot delegate was used already.
        void Invoke(const std::string& appId, bundle* b);

    private:
        friend class message;
        rpc_port_h _port;
        std::weak_ptr<ServiceBase> _service;
        bool _valid = true;
    };

    // One object per connected proxy.
    class ServiceBase {
    public:
        class Factory {
        public:
            virtual ~Factory() = default;
            virtual std::unique_ptr<ServiceBase> CreateService(std::string sender,
                                                               std::string instance) = 0;
        };

        virtual ~ServiceBase() = default;
        virtual void OnCreate() = 0;
        virtual void OnTerminate() = 0;
        virtual int SetCB(std::unique_ptr<ResponseCB> cb) = 0;
        virtual int UnsetCB() = 0;
        // b is valid only during the call.
        virtual void Send(bundle* b) = 0;

        const std::string& GetSender() const { return _sender; }
        const std::string& GetInstance() const { return _instance; }

    protected:
        ServiceBase(std::string sender, std::string instance)
            : _sender(std::move(sender)), _instance(std::move(instance)) {}

    private:
        std::string _sender;
        std::string _instance;
    };

    // Creates the rpc-port stub "message" and registers its event handlers. Throws
    // InvalidIOException when the stub handle cannot be created.
    message();
    ~message();
    message(const message&) = delete;
    message& operator=(const message&) = delete;

    // Starts listening with services made by the factory. Throws InvalidIOException when
    // listening fails with an I/O or invalid-parameter error.
    void Listen(std::shared_ptr<ServiceBase::Factory> serviceFactory);

    // The received handler on a byte buffer: builds a parcel from the bytes and runs the same
    // dispatch as a parcel read from the connection's main port (replies go to that port when
    // the instance is connected). Returns what the received handler returns. Used by the fuzzer.
    int OnReceivedRaw(const char* sender, const char* instance, const uint8_t* data, size_t size);

    // The connected handler, for callers that feed OnReceivedRaw without a socket.
    void AddService(const char* sender, const char* instance) { _onConnected(sender, instance); }

    size_t ServiceCount() const { return _services.size(); }

private:
    static void OnConnectedCB(const char* sender, const char* instance, void* data);
    static void OnDisconnectedCB(const char* sender, const char* instance, void* data);
    static int OnReceivedCB(const char* sender, const char* instance, rpc_port_h port, void* data);

    void _onConnected(const char* sender, const char* instance);
    void _onDisconnected(const char* instance);
    int _onReceived(const char* instance, rpc_port_h port, const uint8_t* raw, size_t rawSize,
                    bool fromRaw);
    std::shared_ptr<ServiceBase> _findService(const char* instance) const;
    int _dispatch(const std::shared_ptr<ServiceBase>& service, rpc_port_parcel_h parcel,
                  rpc_port_h port, rpc_port_h callbackPort);

    rpc_port_stub_h _stubHandle = nullptr;
    std::shared_ptr<ServiceBase::Factory> _serviceFactory;
    std::list<std::shared_ptr<ServiceBase>> _services;
};

}  // namespace stub
}  // namespace message
}  // namespace rpc_port
