// The assistant side of the voice soak: one process holding at most one connection per sender id
// to the agent's "message" port, as an honest assistant does (connect, register the response
// channel, send requests, sometimes unregister, disconnect and come back). Answers arrive on the
// Ecore main loop and are handed to a callback.
#pragma once

#include <bundle.h>
#include <rpc-port-parcel.h>
#include <rpc-port.h>
#include <stdint.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace soak {

// One ResponseCB invocation as it arrived.
struct Answer {
    int sender = -1;
    int connection = 0;  // the number of the connection it came on (see Assistant::connection)
    int32_t delegateId = 0;
    int32_t seqId = 0;
    bool once = false;
    std::string appId;
    std::vector<std::pair<std::string, std::string>> values;  // every key in bundle order
    bool hasRequestId = false;
    size_t requestIdSize = 0;
    uint64_t requestId = 0;

    // The value of a string key, or nullptr when the key is absent.
    const std::string* value(const std::string& key) const;
    std::string describe() const;
};

class Assistant {
public:
    using AnswerHandler = std::function<void(const Answer&)>;

    Assistant(std::vector<std::string> senders, const std::string& agentId, AnswerHandler onAnswer);
    ~Assistant();
    Assistant(const Assistant&) = delete;
    Assistant& operator=(const Assistant&) = delete;

    size_t senders() const { return _conns.size(); }
    const std::string& sender(int i) const { return _conns[i]->sender; }
    // Connects sender i unless it is connected, and registers its response channel. False with
    // a reason when that fails.
    bool ensure(int i, std::string& error);
    bool send(int i, bundle* request);  // takes ownership
    // UnsetCB; false unless the stub answers 0.
    bool unsetChannel(int i);
    void disconnect(int i);

    // The current connection of sender i: its number (counting every connection made, from 1;
    // 0 when none) and the delegate fields its channel was registered with.
    int connection(int i) const { return _conns[i]->alive ? _conns[i]->number : 0; }
    int32_t delegateId(int i) const { return _conns[i]->delegateId; }
    int32_t seqId(int i) const { return _conns[i]->seqId; }

    int connectionsMade() const { return _made; }
    // Connections the stub ended while this side still held them (an idle timeout, an error).
    int connectionsLost() const { return _lost; }

private:
    struct Conn {
        Assistant* owner = nullptr;
        int index = 0;
        std::string sender;
        rpc_port_proxy_h proxy = nullptr;
        bool alive = false;
        int number = 0;
        int32_t delegateId = 0;
        int32_t seqId = 0;
    };
    static void _onReceived(const char*, const char*, void* data);
    static void _onDisconnected(const char*, const char*, void* data);
    void _received(Conn& c);
    void _drop(Conn& c);
    // Sends a method call and reads its int32 result from the reply.
    bool _call(Conn& c, rpc_port_parcel_h call, int32_t& result);

    std::string _agentId;
    AnswerHandler _onAnswer;
    std::vector<std::unique_ptr<Conn>> _conns;
    int _made = 0;
    int _lost = 0;
};

}  // namespace soak
