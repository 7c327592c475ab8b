/*
 * Helpers that let a test process act as the voice assistant against the library's rpc-port stub,
 * which listens on the agent's "message" socket. Requests travel as parcels that start with an
 * int32 command: 2 registers the response delegate, 3 unregisters it, 4 carries a request bundle,
 * and 1 marks a delegate invocation coming back, which decodeInvocation turns into a Response.
 * ProxyAssistant goes through the platform proxy, while RawPeer writes length-framed parcels on
 * its own sockets and reads replies whose command is 0. Every wait runs the Ecore loop through
 * runLoopUntil, so stub and library callbacks fire while a helper is waiting. WATCH_APP_ID is
 * shared process state: installPackage sets it to the agent, and ProxyAssistant::start switches it
 * to the sender only for the length of the connect call.
 */
#include "TovikTestSupport.h"

#include <Ecore.h>
#include <errno.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <climits>
#include <fstream>
#include <sstream>

#include "TovikIPC.h"
#include "watch_registry.h"
#include "watch_root.h"

namespace tovik::test {

// Linear scan over every key the bundle held, so this also finds keys whose values were not
// strings and were never copied into strings.
bool Response::has(const std::string& key) const {
    for (const auto& k : keys)
        if (k == key) return true;
    return false;
}

namespace {

// Carries the target Response through bundle_foreach's untyped user-data pointer.
struct DecodeCtx {
    Response* r;
};

// Records every key in bundle order, copies string values using their reported size, and handles
// only a byte-typed "requestId" beyond that; any other typed value leaves nothing but its key.
void collect(const char* key, const int type, const bundle_keyval_t* kv, void* data) {
    Response* r = static_cast<DecodeCtx*>(data)->r;
    r->keys.push_back(key);
    void* val = nullptr;
    size_t size = 0;
    if (type == BUNDLE_TYPE_STR && bundle_keyval_get_basic_val(kv, &val, &size) == 0) {
        r->strings[key] = std::string(static_cast<const char*>(val), size);
    } else if (type == BUNDLE_TYPE_BYTE && std::string(key) == "requestId" &&
               bundle_keyval_get_basic_val(kv, &val, &size) == 0) {
        r->hasRequestId = true;
        r->requestIdSize = size;
        // Only an 8-byte value fills requestId; any other length is kept in requestIdSize while
        // requestId stays 0, so the tests can assert on the size separately.
        if (size == 8) memcpy(&r->requestId, val, 8);
    }
}

}  // namespace

// The && chain stops at the first failed read or at a command other than 1, so out can be partly
// filled even when this returns false. The parcel is destroyed before the bundle is walked, and
// the appId string and the bundle are released here afterwards.
bool decodeInvocation(const std::string& body, Response& out) {
    rpc_port_parcel_h p = nullptr;
    if (rpc_port_parcel_create_from_raw(&p, body.data(), body.size()) != 0) return false;
    int32_t cmd = -1;
    char* appId = nullptr;
    bundle* b = nullptr;
    bool ok = rpc_port_parcel_read_int32(p, &cmd) == 0 && cmd == 1 &&
              rpc_port_parcel_read_int32(p, &out.delegateId) == 0 &&
              rpc_port_parcel_read_int32(p, &out.seqId) == 0 &&
              rpc_port_parcel_read_bool(p, &out.once) == 0 &&
              rpc_port_parcel_read_string(p, &appId) == 0 &&
              rpc_port_parcel_read_bundle(p, &b) == 0;
    rpc_port_parcel_destroy(p);
    if (appId) out.appId = appId;
    free(appId);
    if (b) {
        DecodeCtx ctx{&out};
        bundle_foreach(b, &collect, &ctx);
        bundle_free(b);
    }
    return ok;
}

// The requestId is stored as the 8 raw bytes of the uint64 in host byte order, which is what
// collect copies back with memcpy.
bundle* makeRequest(const std::string& actionId, uint64_t requestId, bool withRequestId) {
    bundle* b = bundle_create();
    bundle_add_str(b, "actionId", actionId.c_str());
    bundle_add_str(b, "actionType", "type");
    bundle_add_str(b, "actionParams", "{}");
    if (withRequestId) bundle_add_byte(b, "requestId", &requestId, sizeof requestId);
    return b;
}

// A null version leaves out only the SDK metadata entry; the "other" metadata entry is written in
// every case, so the agent always has some metadata.
std::string manifestWithSdkVersion(const char* version) {
    std::ostringstream s;
    s << "<manifest package=\"com.vantrel.stopwatch\" version=\"1.0.0\">"
      << "<ui-application appid=\"" << kUiId << "\" exec=\"bin/stopwatch-ui\" type=\"ui\"/>"
      << "<service-application appid=\"" << kAgentId
      << "\" exec=\"bin/stopwatch-tovik\" type=\"service\">";
    if (version) s << "<metadata key=\"" << kSdkKey << "\" value=\"" << version << "\"/>";
    s << "<metadata key=\"other\" value=\"x\"/></service-application></manifest>";
    return s.str();
}

// With no manifest text, the packaged manifest file is installed. ASSERT_EQ returns from this void
// function on failure, so setenv is skipped when registration fails.
void installPackage(const char* manifestXml) {
    std::string dir = watch::test::root() + "/pkg";
    watch_root_mkdirs(dir.c_str(), 0755);
    int r = manifestXml ? watch_registry_install_data(manifestXml, -1, dir.c_str(), nullptr)
                        : watch_registry_install(TOVIK_TEST_MANIFEST, dir.c_str());
    ASSERT_EQ(r, 0) << watch_registry_last_error();
    setenv("WATCH_APP_ID", kAgentId, 1);
}

std::string parcelBytes(rpc_port_parcel_h parcel) {
    void* data = nullptr;
    unsigned int len = 0;
    rpc_port_parcel_get_raw(parcel, &data, &len);
    // The raw buffer is copied into the string, so the result stays valid after the caller
    // destroys the parcel.
    return std::string(static_cast<const char*>(data), len);
}

size_t stubServiceCount() {
    TovikIPC* ipc = TovikIPC::getInstance();
    // Reports 0 when there is no IPC instance or no stub yet, so a connect that starts before the
    // stub exists only waits for growth above 0.
    return ipc && ipc->stub() ? ipc->stub()->ServiceCount() : 0;
}

// ---- ProxyAssistant ----

ProxyAssistant::ProxyAssistant(const std::string& sender) : _sender(sender) {
    // The callbacks get this as user data, which is why copying is deleted: a copy would leave the
    // proxy calling back into the original object.
    rpc_port_proxy_create(&_proxy);
    rpc_port_proxy_add_connected_event_cb(_proxy, &_onConnected, this);
    rpc_port_proxy_add_disconnected_event_cb(_proxy, &_onDisconnected, this);
    rpc_port_proxy_add_rejected_event_cb(_proxy, &_onRejected, this);
    rpc_port_proxy_add_received_event_cb(_proxy, &_onReceived, this);
}

ProxyAssistant::~ProxyAssistant() {
    if (_proxy) rpc_port_proxy_destroy(_proxy);
}

void ProxyAssistant::_onConnected(const char*, const char*, rpc_port_h port, void* data) {
    auto* self = static_cast<ProxyAssistant*>(data);
    self->_connected = true;
    // The main port is kept so that _sendParcel can write method calls on it.
    self->_main = port;
}

void ProxyAssistant::_onDisconnected(const char*, const char*, void* data) {
    static_cast<ProxyAssistant*>(data)->_connected = false;
}

void ProxyAssistant::_onRejected(const char*, const char*, void* data) {
    static_cast<ProxyAssistant*>(data)->_rejected = true;
}

void ProxyAssistant::_onReceived(const char*, const char*, void* data) {
    auto* self = static_cast<ProxyAssistant*>(data);
    rpc_port_h port = nullptr;
    // Invocations arrive on the callback port. Any parcel that is not a command-1 invocation is
    // dropped and never counted.
    if (rpc_port_proxy_get_port(self->_proxy, RPC_PORT_PORT_CALLBACK, &port) != 0) return;
    rpc_port_parcel_h p = nullptr;
    if (rpc_port_parcel_create_from_port(&p, port) != 0) return;
    Response r;
    if (decodeInvocation(parcelBytes(p), r)) self->_responses.push_back(r);
    rpc_port_parcel_destroy(p);
}

bool ProxyAssistant::start() {
    // The proxy names itself by WATCH_APP_ID; this process is the agent otherwise.
    setenv("WATCH_APP_ID", _sender.c_str(), 1);
    int r = rpc_port_proxy_connect(_proxy, kAgentId, "message");
    // Put back right after the connect call, so everything else in the process is again identified
    // as the agent.
    setenv("WATCH_APP_ID", kAgentId, 1);
    return r == 0;
}

bool ProxyAssistant::connect() {
    // The count is sampled before starting, so the wait needs a new service from this connection.
    // A rejection also ends the wait, and connect then returns true, which leaves connected() as
    // the way to tell the two apart.
    size_t before = stubServiceCount();
    if (!start()) return false;
    return watch::test::runLoopUntil(
        [&] { return _rejected || (_connected && stubServiceCount() > before); });
}

void ProxyAssistant::disconnect() {
    // Clearing _proxy stops the destructor from destroying it a second time.
    if (_proxy) rpc_port_proxy_destroy(_proxy);
    _proxy = nullptr;
    _connected = false;
}

bool ProxyAssistant::_sendParcel(rpc_port_parcel_h parcel) {
    // The parcel is destroyed in every case, even when there is no main port yet, so callers never
    // free it.
    bool ok = _main && rpc_port_parcel_send(parcel, _main) == 0;
    rpc_port_parcel_destroy(parcel);
    return ok;
}

bool ProxyAssistant::setCB(int32_t delegateId, int32_t seqId, bool once) {
    rpc_port_parcel_h p = nullptr;
    rpc_port_parcel_create(&p);
    // Command 2 is followed by delegateId, seqId and once, in the same order decodeInvocation
    // reads them back from each invocation.
    rpc_port_parcel_write_int32(p, 2);
    rpc_port_parcel_write_int32(p, delegateId);
    rpc_port_parcel_write_int32(p, seqId);
    rpc_port_parcel_write_bool(p, once);
    if (!_sendParcel(p)) return false;
    // The reply on the main port is dropped by the proxy; the library's table is the witness.
    return watch::test::runLoopUntil(
        [&] { return TovikIPC::getInstance()->hasResponseCallback(_sender); });
}

bool ProxyAssistant::unsetCB() {
    rpc_port_parcel_h p = nullptr;
    rpc_port_parcel_create(&p);
    // Command 3 carries no arguments; its completion is seen through the library's table and not
    // through a reply.
    rpc_port_parcel_write_int32(p, 3);
    if (!_sendParcel(p)) return false;
    return watch::test::runLoopUntil(
        [&] { return !TovikIPC::getInstance()->hasResponseCallback(_sender); });
}

bool ProxyAssistant::send(bundle* request) {
    rpc_port_parcel_h p = nullptr;
    rpc_port_parcel_create(&p);
    rpc_port_parcel_write_int32(p, 4);
    rpc_port_parcel_write_bundle(p, request);
    // The bundle is freed once it is written into the parcel, which is what "takes ownership"
    // means for callers.
    bundle_free(request);
    return _sendParcel(p);
}

bool ProxyAssistant::waitResponses(size_t n, double timeout) {
    // Counts every response since construction, so n is a running total rather than the number of
    // new arrivals.
    return watch::test::runLoopUntil([&] { return _responses.size() >= n; }, timeout);
}

// ---- RawPeer ----

int connectStubSocket() {
    // The same path the stub listens on below the test's device root.
    const std::string path = watch::test::root() + "/run/rpc-port/" + kAgentId + "/message";
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // sun_path must also hold the terminating NUL, so a path exactly as long as the array is
    // refused.
    if (path.size() >= sizeof addr.sun_path) {
        ::close(fd);
        return -1;
    }
    memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

namespace {

bool writeAll(int fd, const std::string& bytes) {
    size_t off = 0;
    while (off < bytes.size()) {
        // MSG_NOSIGNAL makes a closed peer return an error instead of raising SIGPIPE and killing
        // the test process.
        ssize_t n = ::send(fd, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        // A zero-byte send counts as failure, so the loop cannot spin forever on a socket that
        // accepts nothing.
        if (n <= 0) return false;
        off += static_cast<size_t>(n);
    }
    return true;
}

std::string frame(const std::string& body) {
    // A frame is a 4-byte length in host byte order followed by the body; for example, a 12-byte
    // body becomes 16 bytes on the wire.
    uint32_t n = static_cast<uint32_t>(body.size());
    std::string out(reinterpret_cast<const char*>(&n), 4);
    return out + body;
}

}  // namespace

RawPeer::RawPeer(const std::string& sender) : _sender(sender) {
    // The shared counter makes each instance name unique within the process, for example the
    // sender plus "@raw1" and then "@raw2", so that two peers of one sender stay distinct
    // connections.
    static int counter = 0;
    _instance = sender + "@raw" + std::to_string(++counter);
}

RawPeer::~RawPeer() { close(); }

void RawPeer::close() {
    // Resetting both descriptors to -1 makes a second close, including the one in the destructor,
    // a no-op.
    if (_mainFd >= 0) ::close(_mainFd);
    if (_callbackFd >= 0) ::close(_callbackFd);
    _mainFd = _callbackFd = -1;
}

bool RawPeer::_hello(int fd, int32_t type) {
    rpc_port_parcel_h p = nullptr;
    rpc_port_parcel_create(&p);
    // The hello is command 1, then the sender, the instance and the socket type, where 0 means
    // main and 1 means callback as connect passes them.
    rpc_port_parcel_write_int32(p, 1);
    rpc_port_parcel_write_string(p, _sender.c_str());
    rpc_port_parcel_write_string(p, _instance.c_str());
    rpc_port_parcel_write_int32(p, type);
    bool ok = writeAll(fd, frame(parcelBytes(p)));
    rpc_port_parcel_destroy(p);
    return ok;
}

bool RawPeer::connect(bool withCallback, bool expectService) {
    size_t before = stubServiceCount();
    // The callback socket says hello before the main socket. A failure returns early with
    // whichever descriptor is already open, and close or the destructor releases it.
    if (withCallback) {
        _callbackFd = connectStubSocket();
        if (_callbackFd < 0 || !_hello(_callbackFd, 1)) return false;
    }
    _mainFd = connectStubSocket();
    if (_mainFd < 0 || !_hello(_mainFd, 0)) return false;
    // Returns right after the hellos when the stub is expected to refuse or to ignore the
    // connection.
    if (!expectService) return true;
    return watch::test::runLoopUntil([&] { return stubServiceCount() > before; });
}

bool RawPeer::sendParcel(rpc_port_parcel_h parcel) {
    bool ok = sendFrame(parcelBytes(parcel));
    rpc_port_parcel_destroy(parcel);
    return ok;
}

bool RawPeer::sendFrame(const std::string& body) { return writeAll(_mainFd, frame(body)); }

bool RawPeer::sendRaw(const std::string& bytes) { return writeAll(_mainFd, bytes); }

bool RawPeer::_read(int fd, std::string& body, double timeout) {
    if (fd < 0) return false;
    // poll with a zero timeout is checked on each loop pass, so the stub keeps running in this
    // same thread while the peer waits.
    bool readable = watch::test::runLoopUntil(
        [&] {
            pollfd pfd{fd, POLLIN, 0};
            return poll(&pfd, 1, 0) > 0;
        },
        timeout);
    if (!readable) return false;
    uint32_t n = 0;
    // MSG_WAITALL blocks until the whole length arrives. A zero length or one over the parcel
    // limit fails before the buffer is resized.
    if (recv(fd, &n, 4, MSG_WAITALL) != 4 || n == 0 || n > RPC_PORT_PARCEL_MAX_SIZE) return false;
    body.resize(n);
    return recv(fd, &body[0], n, MSG_WAITALL) == static_cast<ssize_t>(n);
}

int32_t RawPeer::callForInt(rpc_port_parcel_h call) {
    if (!sendParcel(call)) return INT32_MIN;
    std::string reply;
    // INT32_MIN is used as the no-reply marker, so a method that really returned INT32_MIN could
    // not be told apart.
    if (!readReply(reply)) return INT32_MIN;
    rpc_port_parcel_h r = nullptr;
    rpc_port_parcel_create_from_raw(&r, reply.data(), reply.size());
    int32_t cmd = -1, value = INT32_MIN;
    rpc_port_parcel_read_int32(r, &cmd);
    rpc_port_parcel_read_int32(r, &value);
    rpc_port_parcel_destroy(r);
    // A value counts only when the reply's command is 0. A failed parse leaves cmd at -1, which
    // yields INT32_MIN.
    return cmd == 0 ? value : INT32_MIN;
}

int32_t RawPeer::setCB(int32_t delegateId, int32_t seqId, bool once) {
    rpc_port_parcel_h p = nullptr;
    rpc_port_parcel_create(&p);
    rpc_port_parcel_write_int32(p, 2);
    rpc_port_parcel_write_int32(p, delegateId);
    rpc_port_parcel_write_int32(p, seqId);
    rpc_port_parcel_write_bool(p, once);
    return callForInt(p);
}

int32_t RawPeer::unsetCB() {
    rpc_port_parcel_h p = nullptr;
    rpc_port_parcel_create(&p);
    rpc_port_parcel_write_int32(p, 3);
    return callForInt(p);
}

bool RawPeer::send(bundle* request) {
    rpc_port_parcel_h p = nullptr;
    rpc_port_parcel_create(&p);
    rpc_port_parcel_write_int32(p, 4);
    rpc_port_parcel_write_bundle(p, request);
    bundle_free(request);
    return sendParcel(p);
}

bool RawPeer::mainSocketQuiet(double seconds) {
    std::string body;
    // Also reports quiet when the socket is closed or a frame is malformed, because _read returns
    // false for those as well.
    return !_read(_mainFd, body, seconds);
}

bool RawPeer::waitClosed(double timeout) {
    return watch::test::runLoopUntil(
        [&] {
            char c;
            // Peeks one byte without blocking. A return of 0 means an orderly close and any error
            // other than EAGAIN also counts as closed, while pending data does not.
            ssize_t n = recv(_mainFd, &c, 1, MSG_DONTWAIT | MSG_PEEK);
            return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
        },
        timeout);
}

// ---- fixture ----

void TovikFixture::SetUp() {
    // Ecore has to be running before the package install and before any later runLoop call in the
    // tests.
    ecore_init();
    installPackage();
}

void TovikFixture::TearDown() {
    // Clears the app state callback first, so every test ends deinitialised and with nothing
    // registered.
    tovik_unset_app_state_request_cb();
    EXPECT_EQ(tovik_deinitialize(), TOVIK_ERROR_NONE);
    ecore_shutdown();
}

}  // namespace tovik::test
