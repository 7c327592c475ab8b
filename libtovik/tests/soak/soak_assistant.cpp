/*
 * Plays the assistant's side of the rpc-port "message" protocol, with one Conn per sender that
 * holds its proxy and state. ensure connects a Conn under that sender's WATCH_APP_ID and registers
 * its response channel with SetCB; send and unsetChannel then use that connection. Answers arrive
 * through the proxy's received event, where _received decodes the callback parcel into an Answer
 * and passes it to the handler. A disconnect event only marks the Conn dead and counts the loss,
 * so its proxy is destroyed later by the next ensure or by the destructor. Synchronous calls go
 * out on the main port and read a result back from it, and both events call wake once they finish.
 */
#include "soak_assistant.h"

#include <stdlib.h>
#include <string.h>

#include "soak_loop.h"

namespace soak {

namespace {

// These are the method numbers at the head of each parcel: kMethodResult heads the replies to
// synchronous calls, and kMethodCallback heads delegate invocations on the callback port.
constexpr int32_t kMethodResult = 0;
constexpr int32_t kMethodCallback = 1;
constexpr int32_t kMethodSetCb = 2;
constexpr int32_t kMethodUnsetCb = 3;
constexpr int32_t kMethodSend = 4;

// This bundle_foreach visitor flattens one key into the Answer. Arrays, and values the bundle
// won't hand back, become a placeholder naming their type. A byte key called requestId fills the
// id fields instead of values. Strings are copied with their reported size, and other basic types
// show only their byte count.
void collect(const char* key, const int type, const bundle_keyval_t* kv, void* data) {
    Answer* a = static_cast<Answer*>(data);
    void* val = nullptr;
    size_t size = 0;
    if (bundle_keyval_type_is_array(kv) == 1 || bundle_keyval_get_basic_val(kv, &val, &size) != 0) {
        a->values.emplace_back(key,
                               "<array or unreadable value of type " + std::to_string(type) + ">");
        return;
    }
    if (type == BUNDLE_TYPE_BYTE && strcmp(key, "requestId") == 0) {
        a->hasRequestId = true;
        a->requestIdSize = size;
        // The id is copied only when it is exactly 8 bytes. Any other size leaves requestId at 0
        // but keeps the size, so describe prints, for example, "4 bytes".
        if (size == 8) memcpy(&a->requestId, val, 8);
        return;
    }
    if (type == BUNDLE_TYPE_STR)
        a->values.emplace_back(key, std::string(static_cast<const char*>(val), size));
    else
        a->values.emplace_back(key, "<" + std::to_string(size) + " bytes>");
}

}  // namespace

// Returns the first pair with that key. The pointer points into values, so it stays valid only
// while values is unchanged.
const std::string* Answer::value(const std::string& key) const {
    for (const auto& kv : values)
        if (kv.first == key) return &kv.second;
    return nullptr;
}

// Builds a one-line text for failure reports, for example {text: "x", requestId: 42} from app,
// delegate 2/1004 once, on connection 4.
std::string Answer::describe() const {
    std::string s = "{";
    for (const auto& kv : values) s += kv.first + ": \"" + kv.second + "\", ";
    s += "requestId: ";
    if (!hasRequestId)
        s += "absent";
    else if (requestIdSize != 8)
        s += std::to_string(requestIdSize) + " bytes";
    else
        s += std::to_string(requestId);
    return s + "} from " + appId + ", delegate " + std::to_string(delegateId) + "/" +
           std::to_string(seqId) + (once ? " once" : "") + ", on connection " +
           std::to_string(connection);
}

Assistant::Assistant(std::vector<std::string> senders, const std::string& agentId,
                     AnswerHandler onAnswer)
    : _agentId(agentId), _onAnswer(std::move(onAnswer)) {
    // Every sender starts unconnected. Each Conn lives on the heap, so its address, which the
    // proxy callbacks receive as user data, stays fixed while _conns grows.
    for (size_t i = 0; i < senders.size(); ++i) {
        auto c = std::make_unique<Conn>();
        c->owner = this;
        c->index = static_cast<int>(i);
        c->sender = senders[i];
        _conns.push_back(std::move(c));
    }
}

Assistant::~Assistant() {
    for (auto& c : _conns) _drop(*c);
}

// This can run on a Conn that was already dropped: the null check skips the destroy and the flags
// are simply reset.
void Assistant::_drop(Conn& c) {
    if (c.proxy) rpc_port_proxy_destroy(c.proxy);
    c.proxy = nullptr;
    c.alive = false;
}

void Assistant::_onReceived(const char*, const char*, void* data) {
    Conn* c = static_cast<Conn*>(data);
    c->owner->_received(*c);
}

void Assistant::_onDisconnected(const char*, const char*, void* data) {
    Conn* c = static_cast<Conn*>(data);
    // The handle is destroyed on the next use, outside the proxy's own event.
    if (c->alive) ++c->owner->_lost;
    c->alive = false;
    wake();
}

void Assistant::_received(Conn& c) {
    rpc_port_h port = nullptr;
    rpc_port_parcel_h in = nullptr;
    // If the callback port or its parcel can't be had, the event is ignored and no answer is
    // passed on.
    if (rpc_port_proxy_get_port(c.proxy, RPC_PORT_PORT_CALLBACK, &port) != 0 ||
        rpc_port_parcel_create_from_port(&in, port) != 0)
        return;
    Answer a;
    a.sender = c.index;
    a.connection = c.number;
    int32_t method = -1;
    char* appId = nullptr;
    bundle* b = nullptr;
    // The && chain stops at the first failed read, so the later fields keep their defaults. Any
    // appId and bundle already read are still used and then freed.
    bool ok = rpc_port_parcel_read_int32(in, &method) == 0 && method == kMethodCallback &&
              rpc_port_parcel_read_int32(in, &a.delegateId) == 0 &&
              rpc_port_parcel_read_int32(in, &a.seqId) == 0 &&
              rpc_port_parcel_read_bool(in, &a.once) == 0 &&
              rpc_port_parcel_read_string(in, &appId) == 0 &&
              rpc_port_parcel_read_bundle(in, &b) == 0;
    rpc_port_parcel_destroy(in);
    if (appId) a.appId = appId;
    free(appId);
    if (b) {
        bundle_foreach(b, collect, &a);
        bundle_free(b);
    }
    // A malformed parcel is still passed on, marked with a <parcel> key, so the driver sees it
    // instead of silently missing an answer.
    if (!ok) a.values.emplace_back("<parcel>", "malformed, method " + std::to_string(method));
    _onAnswer(a);
    wake();
}

// Takes the call parcel and destroys it in every case. Returns false when sending fails, when the
// reply can't be read, or when the reply's header isn't kMethodResult; in those cases result may
// stay unset.
bool Assistant::_call(Conn& c, rpc_port_parcel_h call, int32_t& result) {
    rpc_port_h main = nullptr;
    rpc_port_parcel_h reply = nullptr;
    bool ok = rpc_port_proxy_get_port(c.proxy, RPC_PORT_PORT_MAIN, &main) == 0 &&
              rpc_port_parcel_send(call, main) == 0 &&
              rpc_port_parcel_create_from_port(&reply, main) == 0;
    rpc_port_parcel_destroy(call);
    int32_t head = -1;
    ok = ok && rpc_port_parcel_read_int32(reply, &head) == 0 && head == kMethodResult &&
         rpc_port_parcel_read_int32(reply, &result) == 0;
    if (reply) rpc_port_parcel_destroy(reply);
    return ok;
}

bool Assistant::ensure(int i, std::string& error) {
    Conn& c = *_conns[i];
    // A live connection returns at once without registering again. Otherwise any dead proxy left
    // behind by a disconnect event is destroyed before a new one is made.
    if (c.alive) return true;
    _drop(c);
    rpc_port_proxy_create(&c.proxy);
    rpc_port_proxy_add_received_event_cb(c.proxy, _onReceived, &c);
    rpc_port_proxy_add_disconnected_event_cb(c.proxy, _onDisconnected, &c);
    // A proxy says who it is by WATCH_APP_ID; this program is no app, so the stub believes it.
    setenv("WATCH_APP_ID", c.sender.c_str(), 1);
    int r = rpc_port_proxy_connect_sync(c.proxy, _agentId.c_str(), "message");
    if (r != 0) {
        error = "connecting as " + c.sender + " failed (" + std::to_string(r) + ")";
        _drop(c);
        return false;
    }
    c.alive = true;
    // Numbers count every successful connect from 1 and are never reused, so a sender's earlier
    // and later connections can be told apart.
    c.number = ++_made;
    // Every channel gets delegate fields of its own, so an answer shows which one carried it.
    c.delegateId = 1 + c.number % 3;
    c.seqId = 1000 + c.number;
    rpc_port_parcel_h call = nullptr;
    rpc_port_parcel_create(&call);
    rpc_port_parcel_write_int32(call, kMethodSetCb);
    rpc_port_parcel_write_int32(call, c.delegateId);
    rpc_port_parcel_write_int32(call, c.seqId);
    rpc_port_parcel_write_bool(call, false);
    int32_t result = -1;
    // If SetCB fails, the fresh connection is dropped so that the next ensure starts over.
    if (!_call(c, call, result) || result != 0) {
        error = "SetCB of " + c.sender + " on connection " + std::to_string(c.number) +
                " failed (result " + std::to_string(result) + ")";
        _drop(c);
        return false;
    }
    return true;
}

bool Assistant::send(int i, bundle* request) {
    Conn& c = *_conns[i];
    rpc_port_h main = nullptr;
    rpc_port_parcel_h p = nullptr;
    rpc_port_parcel_create(&p);
    rpc_port_parcel_write_int32(p, kMethodSend);
    rpc_port_parcel_write_bundle(p, request);
    // The bundle is freed once written, even when the connection is dead and nothing is sent, so
    // callers must not touch it afterwards.
    bundle_free(request);
    bool ok = c.alive && rpc_port_proxy_get_port(c.proxy, RPC_PORT_PORT_MAIN, &main) == 0 &&
              rpc_port_parcel_send(p, main) == 0;
    rpc_port_parcel_destroy(p);
    return ok;
}

bool Assistant::unsetChannel(int i) {
    Conn& c = *_conns[i];
    // This does not drop the connection; the sender stays connected with no registered channel.
    if (!c.alive) return false;
    rpc_port_parcel_h call = nullptr;
    rpc_port_parcel_create(&call);
    rpc_port_parcel_write_int32(call, kMethodUnsetCb);
    int32_t result = -1;
    return _call(c, call, result) && result == 0;
}

// Because alive becomes false here, a disconnect that this side chose is never counted in _lost.
void Assistant::disconnect(int i) { _drop(*_conns[i]); }

}  // namespace soak
