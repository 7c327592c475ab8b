// Stub and proxy over real sockets in the test's device root, on the Ecore main loop.
#include <errno.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "rpc-port-parcel.h"
#include "rpc-port.h"
#include "watch_launch.h"
#include "watch_registry.h"
#include "watch_test.h"

namespace {

using watch::test::runLoopFor;
using watch::test::runLoopUntil;

// Runs the rpc-port stub and proxy end to end: each test starts a stub that listens on a Unix
// socket under the test root, then real proxies or hand-written raw peers connect to it, and
// nothing moves until runLoopUntil or runLoopFor spins the event loop. StubEvents and ProxyEvents
// record every callback, so tests can wait on growing vectors and counters, and readBody serves
// the stub's small method set keyed by the first int32 of each parcel. The raw helpers speak the
// wire format directly: each frame is a 4-byte little-endian length followed by the body, and each
// socket starts with a hello parcel, callback socket first and then main. SetUp sets WATCH_APP_ID
// to the stub's id before listening and to the proxy's id afterwards, so each side sees its own
// application id.
constexpr const char* kStubApp = "org.example.stubapp";
constexpr const char* kProxyApp = "org.example.proxyapp";
constexpr const char* kPort = "message";

// Methods of the test stub (first int32 of every parcel on the main port).
enum Method {
    kEcho = 2,      // int32 v -> reply int32 0, int32 v * 2 on the main port
    kDelegate = 7,  // string s -> parcel int32 1, string s on the callback port
    kBool = 9,      // bool
    kString = 10,   // string
    kBundle = 11,   // bundle
    kBig = 12,      // int32 n -> parcel int32 1, string of n bytes on the callback port
};

// Registers the stub's app id, as app_get_id wants it installed.
// The launch test's peer program, in its build directory.
constexpr const char* kPeerApp = "org.example.peerapp";

// Installs one manifest naming both the stub app and the launchable peer app into the test root.
// ASSERT_EQ in a void helper returns only from this function, so SetUp still goes on to start the
// stub after a failed install.
void registerApps() {
    const std::string xml = std::string(
                                "<manifest package=\"org.example\" version=\"1.0\">"
                                "<service-application appid=\"") +
                            kStubApp +
                            "\" exec=\"bin/none\" type=\"service\"/>"
                            "<service-application appid=\"" +
                            kPeerApp +
                            "\" exec=\"bin/rpcport-testpeer\" type=\"service\"/>"
                            "</manifest>";
    ASSERT_EQ(watch_registry_install_data(xml.c_str(), -1, watch::test::root().c_str(),
                                          RPC_PORT_TEST_PEER_DIR),
              0);
}

// One instance is shared as user data by all three stub callbacks. Each received event appends
// exactly one entry to results on every path, including skipped reads, destroy-inside and
// unreadable parcels, so waiting for results to grow means the event has been fully handled.
struct StubEvents {
    rpc_port_stub_h stub = nullptr;
    std::vector<std::string> connected;     // "sender|instance"
    std::vector<std::string> disconnected;  // "sender|instance"
    std::vector<int> methods;
    std::vector<int> results;  // per received event: the read result
    // Set by kDelegate to the stub's callback port for the calling instance and kept after that
    // peer leaves, so a test can show that sends on it then fail.
    rpc_port_h lastCallbackPort = nullptr;
    // Leave the next parcel unread and return -1.
    bool skipRead = false;
    // Destroy the stub from inside the next received event.
    bool destroyInside = false;
};

// Decodes the body after the method id and returns 0 or the first failing library code, which
// becomes the received callback's return value. Replies to kEcho go back on the port that carried
// the call, while kDelegate and kBig replies go on the callback port looked up by instance. The
// caller owns and destroys in. Example: kEcho with v = 21 sends the parcel {0, 42}.
int readBody(StubEvents* ev, rpc_port_parcel_h in, int method, rpc_port_h port,
             const char* instance) {
    int r = 0;
    switch (method) {
        case kEcho: {
            int v = 0;
            r = rpc_port_parcel_read_int32(in, &v);
            // A body too short for the int32 fails here and nothing is sent.
            if (r) return r;
            rpc_port_parcel_h out;
            rpc_port_parcel_create(&out);
            rpc_port_parcel_write_int32(out, 0);
            rpc_port_parcel_write_int32(out, v * 2);
            r = rpc_port_parcel_send(out, port);
            rpc_port_parcel_destroy(out);
            return r;
        }
        case kDelegate: {
            char* s = nullptr;
            r = rpc_port_parcel_read_string(in, &s);
            if (r) return r;
            rpc_port_h cb = nullptr;
            // The instance string picks the connection; once that peer has disconnected, this
            // lookup fails, as the first test checks.
            r = rpc_port_stub_get_port(ev->stub, RPC_PORT_PORT_CALLBACK, instance, &cb);
            if (r == 0) {
                ev->lastCallbackPort = cb;
                rpc_port_parcel_h out;
                rpc_port_parcel_create(&out);
                rpc_port_parcel_write_int32(out, 1);
                rpc_port_parcel_write_string(out, s);
                r = rpc_port_parcel_send(out, cb);
                rpc_port_parcel_destroy(out);
            }
            // Freed on both paths, whether or not the callback port was found.
            free(s);
            return r;
        }
        case kBool: {
            // The value is never used; only the read result decides whether the parcel was
            // accepted (the "bool byte 2" case expects it to fail).
            bool b;
            return rpc_port_parcel_read_bool(in, &b);
        }
        case kString: {
            char* s = nullptr;
            r = rpc_port_parcel_read_string(in, &s);
            free(s);
            return r;
        }
        case kBundle: {
            bundle* b = nullptr;
            r = rpc_port_parcel_read_bundle(in, &b);
            // b may stay null when decoding fails, hence the check before freeing.
            if (b) bundle_free(b);
            return r;
        }
        case kBig: {
            int n = 0;
            r = rpc_port_parcel_read_int32(in, &n);
            rpc_port_h cb = nullptr;
            // The port lookup runs only if n was read, so r holds the first failure of the two.
            if (r == 0) r = rpc_port_stub_get_port(ev->stub, RPC_PORT_PORT_CALLBACK, instance, &cb);
            if (r) return r;
            rpc_port_parcel_h out;
            rpc_port_parcel_create(&out);
            rpc_port_parcel_write_int32(out, 1);
            // The reply size comes from the peer; with the sloth test's n each reply carries about
            // 1 MiB of 'x'.
            rpc_port_parcel_write_string(out, std::string(n, 'x').c_str());
            r = rpc_port_parcel_send(out, cb);
            rpc_port_parcel_destroy(out);
            return r;
        }
        default:
            // Unknown method ids fail the received event.
            return -1;
    }
}

// Allocated on the heap so its address stays valid as callback user data until stopStub. All
// callbacks are added before rpc_port_stub_listen.
StubEvents* startStub() {
    auto* ev = new StubEvents;
    EXPECT_EQ(rpc_port_stub_create(&ev->stub, kPort), RPC_PORT_ERROR_NONE);
    rpc_port_stub_add_connected_event_cb(
        ev->stub,
        [](const char* sender, const char* instance, void* data) {
            // Records "sender|instance"; tests split at '|' to recover the sender app id and the
            // instance.
            static_cast<StubEvents*>(data)->connected.push_back(std::string(sender) + "|" +
                                                                instance);
        },
        ev);
    rpc_port_stub_add_disconnected_event_cb(
        ev->stub,
        [](const char* sender, const char* instance, void* data) {
            auto* e = static_cast<StubEvents*>(data);
            e->disconnected.push_back(std::string(sender) + "|" + instance);
        },
        ev);
    rpc_port_stub_add_received_event_cb(
        ev->stub,
        [](const char* sender, const char* instance, rpc_port_h port, void* data) -> int {
            (void)sender;
            auto* e = static_cast<StubEvents*>(data);
            // One-shot: clears itself and leaves the parcel unread; the test then checks that the
            // next call is read on its own.
            if (e->skipRead) {
                e->skipRead = false;
                e->results.push_back(-1);
                return -1;
            }
            // The recorded result is rpc_port_stub_destroy's return. Clearing e->stub makes
            // stopStub skip a second destroy.
            if (e->destroyInside) {
                e->results.push_back(rpc_port_stub_destroy(e->stub));
                e->stub = nullptr;
                return 0;
            }
            rpc_port_parcel_h in = nullptr;
            // Takes one parcel from the port; a failure is recorded and returned without reading a
            // method.
            int r = rpc_port_parcel_create_from_port(&in, port);
            if (r) {
                e->results.push_back(r);
                return r;
            }
            int method = 0;
            r = rpc_port_parcel_read_int32(in, &method);
            // methods grows only when the method id could be read, so it can be shorter than
            // results.
            if (r == 0) {
                e->methods.push_back(method);
                r = readBody(e, in, method, port, instance);
            }
            // Pushed after readBody has already sent any reply, so a waiter that sees results grow
            // can read the reply at once.
            e->results.push_back(r);
            rpc_port_parcel_destroy(in);
            return r;
        },
        ev);
    EXPECT_EQ(rpc_port_stub_listen(ev->stub), RPC_PORT_ERROR_NONE);
    return ev;
}

// Accepts null (tests that stopped the stub themselves) and a stub already destroyed inside its
// own callback.
void stopStub(StubEvents* ev) {
    if (!ev) return;
    if (ev->stub) {
        EXPECT_EQ(rpc_port_stub_destroy(ev->stub), RPC_PORT_ERROR_NONE);
    }
    delete ev;
}

// Counters filled by the proxy callbacks; delegates holds the string of each parcel received on
// the callback port.
struct ProxyEvents {
    rpc_port_proxy_h proxy = nullptr;
    int connected = 0;
    int disconnected = 0;
    int rejected = 0;
    std::vector<std::string> delegates;  // strings received on the callback port
};

// The connected callback checks that the receiver is kStubApp and the port is kPort.
ProxyEvents* makeProxy() {
    auto* ev = new ProxyEvents;
    EXPECT_EQ(rpc_port_proxy_create(&ev->proxy), RPC_PORT_ERROR_NONE);
    rpc_port_proxy_add_connected_event_cb(
        ev->proxy,
        [](const char* receiver, const char* port_name, rpc_port_h, void* data) {
            EXPECT_STREQ(receiver, kStubApp);
            EXPECT_STREQ(port_name, kPort);
            static_cast<ProxyEvents*>(data)->connected++;
        },
        ev);
    rpc_port_proxy_add_disconnected_event_cb(
        ev->proxy,
        [](const char*, const char*, void* data) {
            static_cast<ProxyEvents*>(data)->disconnected++;
        },
        ev);
    rpc_port_proxy_add_rejected_event_cb(
        ev->proxy,
        [](const char*, const char*, void* data) { static_cast<ProxyEvents*>(data)->rejected++; },
        ev);
    rpc_port_proxy_add_received_event_cb(
        ev->proxy,
        [](const char*, const char*, void* data) {
            auto* e = static_cast<ProxyEvents*>(data);
            rpc_port_h port = nullptr;
            // ASSERT in this void lambda returns only from the lambda. Delegate parcels are read
            // from the callback port, not the main port.
            ASSERT_EQ(rpc_port_proxy_get_port(e->proxy, RPC_PORT_PORT_CALLBACK, &port), 0);
            rpc_port_parcel_h in = nullptr;
            ASSERT_EQ(rpc_port_parcel_create_from_port(&in, port), 0);
            int id = 0;
            char* s = nullptr;
            EXPECT_EQ(rpc_port_parcel_read_int32(in, &id), 0);
            // 1 is the leading id that kDelegate and kBig write in front of the string.
            EXPECT_EQ(id, 1);
            EXPECT_EQ(rpc_port_parcel_read_string(in, &s), 0);
            // An empty string is recorded if the string read failed and left s null.
            e->delegates.push_back(s ? s : "");
            free(s);
            rpc_port_parcel_destroy(in);
        },
        ev);
    return ev;
}

// Not null-safe for ev. Tests that destroy a proxy themselves clear the proxies vector so TearDown
// does not destroy it again.
void destroyProxy(ProxyEvents* ev) {
    if (ev->proxy) {
        EXPECT_EQ(rpc_port_proxy_destroy(ev->proxy), RPC_PORT_ERROR_NONE);
    }
    delete ev;
}

// Sends kEcho through the proxy, lets the stub answer on the loop, then reads the reply the
// way a proxy does, synchronously from the main port. The doubled value, or -1.
int echo(StubEvents* stub, ProxyEvents* ev, int v) {
    rpc_port_h main = nullptr;
    if (rpc_port_proxy_get_port(ev->proxy, RPC_PORT_PORT_MAIN, &main) != 0) return -1;
    rpc_port_parcel_h out;
    rpc_port_parcel_create(&out);
    rpc_port_parcel_write_int32(out, kEcho);
    rpc_port_parcel_write_int32(out, v);
    int r = rpc_port_parcel_send(out, main);
    rpc_port_parcel_destroy(out);
    if (r) return -1;
    // Taken after the send but still ahead of the stub's answer, because the stub's callback runs
    // only while the loop is spun below.
    size_t before = stub->results.size();
    if (!runLoopUntil([&] { return stub->results.size() > before; })) return -1;
    rpc_port_parcel_h in = nullptr;
    if (rpc_port_parcel_create_from_port(&in, main) != 0) return -1;
    int head = -1, value = -1;
    rpc_port_parcel_read_int32(in, &head);
    rpc_port_parcel_read_int32(in, &value);
    rpc_port_parcel_destroy(in);
    // A reply whose first int32 is not 0 counts as failure. Example: v = -4 gives {0, -8} and
    // returns -8.
    return head == 0 ? value : -1;
}

// Mirrors the stub's socket location under the test root; the first test checks that the app
// directory is mode 0700.
std::string socketPath() { return watch::test::root() + "/run/rpc-port/" + kStubApp + "/" + kPort; }

// Prefixes the body with its size, least significant byte first. Example: body {1, 2, 3} becomes
// {3, 0, 0, 0, 1, 2, 3}.
std::vector<uint8_t> frame(const std::vector<uint8_t>& body) {
    uint32_t n = body.size();
    std::vector<uint8_t> f(4 + body.size());
    for (int i = 0; i < 4; ++i) f[i] = uint8_t(n >> (8 * i));
    std::copy(body.begin(), body.end(), f.begin() + 4);
    return f;
}

// Builds a hello: protocol version, sender app id (always kProxyApp), instance, then the port
// type.
std::vector<uint8_t> helloBody(int version, const std::string& instance, int type) {
    rpc_port_parcel_h p;
    rpc_port_parcel_create(&p);
    rpc_port_parcel_write_int32(p, version);
    rpc_port_parcel_write_string(p, kProxyApp);
    rpc_port_parcel_write_string(p, instance.c_str());
    rpc_port_parcel_write_int32(p, type);
    void* data;
    unsigned int len;
    rpc_port_parcel_get_raw(p, &data, &len);
    // Copies the raw bytes into a vector before the parcel is destroyed, so the result does not
    // depend on the parcel's storage.
    std::vector<uint8_t> body(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + len);
    rpc_port_parcel_destroy(p);
    return body;
}

// Returns -1 if connect fails, for example after the stub has removed its socket file.
int rawConnect() {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string path = socketPath();
    // Copies the terminator too; the path and its terminator must fit in sun_path.
    memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

void sendAll(int fd, const std::vector<uint8_t>& bytes) {
    // MSG_NOSIGNAL turns a send to a closed peer into an error instead of SIGPIPE, which SetUp
    // left at its default disposition. The whole buffer must go out in one call.
    ASSERT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
}

// True once the peer has closed fd (EOF or reset), with unread data drained first.
bool peerClosed(int fd) {
    // Used as a runLoopUntil predicate, so it must not block: MSG_DONTWAIT with EAGAIN means the
    // peer is still open and idle. Data the peer sent earlier, such as a proxy's hello, is read
    // and discarded first, and any error other than EAGAIN counts as closed.
    char buf[256];
    for (;;) {
        ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) continue;
        return n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
    }
}

// A hand-made proxy speaking the wire format directly.
struct RawPeer {
    // Used to match this peer's "sender|instance" entries in the stub's event lists.
    std::string instance;
    int callback = -1;
    int main = -1;
    // Closes only descriptors still at 0 or above; tests that close them early reset them to -1 to
    // avoid a double close.
    ~RawPeer() {
        if (callback >= 0) close(callback);
        if (main >= 0) close(main);
    }
};

class RpcPortTest : public ::testing::Test {
protected:
    // The order matters: the stub must listen under the stub app id, and everything after SetUp
    // runs as the proxy app.
    void SetUp() override {
        // A send to a closed peer must come back as an error, not kill the process.
        signal(SIGPIPE, SIG_DFL);
        setenv("WATCH_APP_ID", kStubApp, 1);
        registerApps();
        stub = startStub();
        setenv("WATCH_APP_ID", kProxyApp, 1);
    }
    // stopStub accepts null for tests that have already stopped the stub.
    void TearDown() override {
        for (auto* p : proxies) destroyProxy(p);
        stopStub(stub);
    }

    // The proxy is added to proxies before connecting, so TearDown frees it even if the
    // expectations below fail. The snapshot of stub->connected is taken before the loop runs and
    // the stub cannot yet have seen the connection.
    ProxyEvents* connectProxy() {
        ProxyEvents* p = makeProxy();
        proxies.push_back(p);
        EXPECT_EQ(rpc_port_proxy_connect(p->proxy, kStubApp, kPort), RPC_PORT_ERROR_NONE);
        size_t before = stub->connected.size();
        EXPECT_TRUE(
            runLoopUntil([&] { return p->connected == 1 && stub->connected.size() > before; }));
        return p;
    }

    // Opens both sockets of a raw peer and says hello on each; waits for "connected".
    void connectRaw(RawPeer& raw, const std::string& instance) {
        // The callback socket is opened and greeted before the main socket. ASSERT here returns
        // only from this helper.
        raw.instance = instance;
        raw.callback = rawConnect();
        ASSERT_GE(raw.callback, 0);
        sendAll(raw.callback, frame(helloBody(1, instance, RPC_PORT_PORT_CALLBACK)));
        raw.main = rawConnect();
        ASSERT_GE(raw.main, 0);
        sendAll(raw.main, frame(helloBody(1, instance, RPC_PORT_PORT_MAIN)));
        const std::string who = std::string(kProxyApp) + "|" + instance;
        ASSERT_TRUE(runLoopUntil(
            [&] { return !stub->connected.empty() && stub->connected.back() == who; }));
    }

    int disconnectedCount(const std::string& instance) const {
        int n = 0;
        // Counts disconnects for one instance, so tests can require exactly one per peer and none
        // for others.
        for (const auto& d : stub->disconnected) n += d == std::string(kProxyApp) + "|" + instance;
        return n;
    }

    StubEvents* stub = nullptr;
    std::vector<ProxyEvents*> proxies;
};

// Checks the socket directory mode first, then a full call cycle, a delegate and a single
// disconnect.
TEST_F(RpcPortTest, ConnectCallReplyDelegateAndDisconnect) {
    struct stat st;
    ASSERT_EQ(stat((watch::test::root() + "/run/rpc-port/" + kStubApp).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    ProxyEvents* p = connectProxy();
    ASSERT_EQ(stub->connected.size(), 1u);
    const std::string who = stub->connected[0];
    // The sender half is kProxyApp because SetUp switched WATCH_APP_ID after the stub started
    // listening.
    EXPECT_EQ(who.substr(0, who.find('|')), kProxyApp);

    EXPECT_EQ(echo(stub, p, 21), 42);
    EXPECT_EQ(echo(stub, p, -4), -8);

    // A delegate parcel on the callback port raises the proxy's received event.
    rpc_port_h main = nullptr;
    ASSERT_EQ(rpc_port_proxy_get_port(p->proxy, RPC_PORT_PORT_MAIN, &main), 0);
    rpc_port_parcel_h out;
    rpc_port_parcel_create(&out);
    rpc_port_parcel_write_int32(out, kDelegate);
    rpc_port_parcel_write_string(out, "pong");
    ASSERT_EQ(rpc_port_parcel_send(out, main), 0);
    rpc_port_parcel_destroy(out);
    ASSERT_TRUE(runLoopUntil([&] { return p->delegates.size() == 1; }));
    EXPECT_EQ(p->delegates[0], "pong");
    rpc_port_h stubCallback = stub->lastCallbackPort;
    ASSERT_NE(stubCallback, nullptr);

    // The proxy goes away: "disconnected" once, and the stub's port for it is dead.
    destroyProxy(p);
    proxies.clear();
    ASSERT_TRUE(runLoopUntil([&] { return stub->disconnected.size() == 1; }));
    // Extra loop time lets a duplicate disconnected event show up before the exact comparison
    // below.
    runLoopFor(0.1);
    EXPECT_EQ(stub->disconnected, std::vector<std::string>{who});
    rpc_port_parcel_create(&out);
    rpc_port_parcel_write_int32(out, 1);
    // The callback port handle kept from the delegate call now fails with IO_ERROR.
    EXPECT_EQ(rpc_port_parcel_send(out, stubCallback), RPC_PORT_ERROR_IO_ERROR);
    rpc_port_parcel_destroy(out);
    rpc_port_h none = nullptr;
    // The instance is the part after '|'; looking it up after the disconnect fails.
    EXPECT_EQ(rpc_port_stub_get_port(stub->stub, RPC_PORT_PORT_CALLBACK,
                                     who.substr(who.find('|') + 1).c_str(), &none),
              RPC_PORT_ERROR_IO_ERROR);
}

TEST_F(RpcPortTest, MalformedInputClosesOnlyThatConnection) {
    ProxyEvents* good = connectProxy();
    // Writes the method as a 4-byte int32 with only the low byte set, then rest. Example:
    // body(kBool, {2}) is {9, 0, 0, 0, 2}, framed as {5, 0, 0, 0, 9, 0, 0, 0, 2}.
    auto body = [](int method, const std::vector<uint8_t>& rest) {
        std::vector<uint8_t> b(4 + rest.size(), 0);
        b[0] = uint8_t(method);
        std::copy(rest.begin(), rest.end(), b.begin() + 4);
        return b;
    };
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;  // sent on the main socket after both hellos
    } cases[] = {
        {"truncated frame", {100, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {"length 0", {0, 0, 0, 0, 2, 0, 0, 0}},
        {"length over 4 MiB", {1, 0, 0x40, 0}},
        {"bool byte 2", frame(body(kBool, {2}))},
        {"string with NUL", frame(body(kString, {3, 0, 0, 0, 'a', 0, 'b'}))},
        {"bundle that does not decode", frame(body(kBundle, {4, 0, 0, 0, 1, 0, 0, 0}))},
        {"int32 cut short", frame({2, 0})},
    };
    // n gives each bad peer its own instance name, and after the increment it is the echo value.
    // The first case uses "bad-0" and expects echo 1 -> 2, the last uses "bad-6" and expects 7 ->
    // 14.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawPeer raw;
        connectRaw(raw, "bad-" + std::to_string(n++));
        sendAll(raw.main, c.bytes);
        // Both sockets of the offending peer must close, not only the one that carried the bad
        // bytes.
        EXPECT_TRUE(runLoopUntil([&] { return peerClosed(raw.main) && peerClosed(raw.callback); }));
        EXPECT_TRUE(runLoopUntil([&] { return disconnectedCount(raw.instance) == 1; }));
        // The well-behaved proxy is still served after each bad peer.
        EXPECT_EQ(echo(stub, good, n), 2 * n);
    }
    EXPECT_EQ(good->disconnected, 0);
}

// Every case sends a hello the stub must refuse; none may raise connected or disconnected.
TEST_F(RpcPortTest, BadHellosNeverConnect) {
    ProxyEvents* good = connectProxy();
    const size_t connectedBefore = stub->connected.size();
    const struct {
        const char* name;
        bool callback;  // open the callback socket with a valid hello first
        std::vector<uint8_t> mainBytes;
    } cases[] = {
        {"unknown hello version", true, frame(helloBody(2, "v2", RPC_PORT_PORT_MAIN))},
        {"unknown port type", true, frame(helloBody(1, "t5", 5))},
        {"hello frame over the limit", true, {0, 0, 1, 0, 1}},
        {"garbage hello", true, frame({1, 2, 3})},
        // A main socket whose callback socket never comes is closed after a bounded time.
        {"main socket without callback socket", false,
         frame(helloBody(1, "lonely", RPC_PORT_PORT_MAIN))},
    };
    // All at once: the unpaired halves wait out the same bounded pairing time.
    std::vector<RawPeer> raws(sizeof cases / sizeof cases[0]);
    // All peers are opened before any wait, so the unpaired main socket's pairing time runs
    // alongside the other cases.
    for (size_t i = 0; i < raws.size(); ++i) {
        if (cases[i].callback) {
            raws[i].callback = rawConnect();
            // The callback hello is valid, so only the main socket's bytes decide the case.
            sendAll(raws[i].callback, frame(helloBody(1, cases[i].name, RPC_PORT_PORT_CALLBACK)));
        }
        raws[i].main = rawConnect();
        sendAll(raws[i].main, cases[i].mainBytes);
    }
    for (size_t i = 0; i < raws.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        // The second argument gives these waits a longer bound than the default, enough for the
        // unpaired case.
        EXPECT_TRUE(runLoopUntil([&] { return peerClosed(raws[i].main); }, 10));
        if (cases[i].callback) {
            EXPECT_TRUE(runLoopUntil([&] { return peerClosed(raws[i].callback); }, 10));
        }
    }
    EXPECT_EQ(stub->connected.size(), connectedBefore);
    EXPECT_EQ(echo(stub, good, 5), 10);
    // Peers that never connected raise no disconnected event.
    EXPECT_TRUE(stub->disconnected.empty());
}

// Sends to a peer that never reads wait in its queue while others are served; past the bound the
// peer is dropped.
TEST_F(RpcPortTest, PeerThatDoesNotReadIsQueuedThenDropped) {
    ProxyEvents* good = connectProxy();
    RawPeer sloth;
    connectRaw(sloth, "sloth");
    // Created before the sends whose log line it checks.
    watch::test::DlogCapture log;
    auto askBig = [&] {
        // Body: method kBig as int32, then n as a little-endian int32.
        std::vector<uint8_t> body = {kBig, 0, 0, 0, 0, 0, 0x10, 0};  // 1 MiB
        sendAll(sloth.main, frame(body));
    };
    for (int i = 0; i < 3; ++i) askBig();
    EXPECT_TRUE(runLoopUntil([&] { return stub->results.size() == 3; }));
    // Each reply counts as sent (result 0) while it waits in the sloth's queue.
    EXPECT_EQ(stub->results, (std::vector<int>{0, 0, 0}));
    // Other connections are still served while the sloth's queue holds three large replies.
    EXPECT_EQ(echo(stub, good, 21), 42);
    EXPECT_EQ(disconnectedCount("sloth"), 0);
    // The test expects the drop after five unread replies but not after three.
    for (int i = 0; i < 2; ++i) askBig();
    EXPECT_TRUE(runLoopUntil([&] { return disconnectedCount("sloth") == 1; }));
    EXPECT_TRUE(log.contains("RPC_PORT", "the peer does not read"));
    EXPECT_EQ(echo(stub, good, 5), 10);
}

TEST_F(RpcPortTest, UnreadParcelIsDroppedAndNonZeroReturnKeepsTheConnection) {
    ProxyEvents* p = connectProxy();
    // The stub returns -1 for the next parcel without reading it.
    stub->skipRead = true;
    rpc_port_h main = nullptr;
    ASSERT_EQ(rpc_port_proxy_get_port(p->proxy, RPC_PORT_PORT_MAIN, &main), 0);
    rpc_port_parcel_h out;
    rpc_port_parcel_create(&out);
    // 5 is not a stub method; with skipRead set it is never read.
    rpc_port_parcel_write_int32(out, 5);
    ASSERT_EQ(rpc_port_parcel_send(out, main), 0);
    rpc_port_parcel_destroy(out);
    ASSERT_TRUE(runLoopUntil([&] { return stub->results.size() == 1; }));
    EXPECT_EQ(stub->results.front(), -1);
    // The next call is read as a call of its own, not as the rest of the ignored one.
    EXPECT_EQ(echo(stub, p, 8), 16);
    EXPECT_TRUE(stub->disconnected.empty());
    EXPECT_EQ(p->disconnected, 0);
}

TEST_F(RpcPortTest, SendingToAGonePeerReturnsAnError) {
    RawPeer raw;
    connectRaw(raw, "leaver");
    rpc_port_h cb = nullptr;
    ASSERT_EQ(rpc_port_stub_get_port(stub->stub, RPC_PORT_PORT_CALLBACK, "leaver", &cb), 0);
    // Closed before the stub's loop runs, and reset to -1 so RawPeer's destructor does not close
    // them again.
    close(raw.callback);
    close(raw.main);
    raw.callback = raw.main = -1;
    // The stub has not noticed yet: the send itself fails, without SIGPIPE.
    rpc_port_parcel_h out;
    rpc_port_parcel_create(&out);
    rpc_port_parcel_write_int32(out, 1);
    // Sent before the loop runs, so the stub has not processed the close yet and the send itself
    // must fail.
    EXPECT_EQ(rpc_port_parcel_send(out, cb), RPC_PORT_ERROR_IO_ERROR);
    ASSERT_TRUE(runLoopUntil([&] { return disconnectedCount("leaver") == 1; }));
    // Extra loop time makes sure no second disconnected event follows for "leaver".
    runLoopFor(0.1);
    EXPECT_EQ(disconnectedCount("leaver"), 1);
    // The parcel survives each send, so the same out is reused for all three.
    EXPECT_EQ(rpc_port_parcel_send(out, cb), RPC_PORT_ERROR_IO_ERROR);

    // The proxy side: the stub goes away, the proxy is told once and its sends fail.
    ProxyEvents* p = connectProxy();
    rpc_port_h main = nullptr;
    ASSERT_EQ(rpc_port_proxy_get_port(p->proxy, RPC_PORT_PORT_MAIN, &main), 0);
    stopStub(stub);
    // Cleared so TearDown's stopStub does nothing.
    stub = nullptr;
    ASSERT_TRUE(runLoopUntil([&] { return p->disconnected == 1; }));
    EXPECT_EQ(rpc_port_parcel_send(out, main), RPC_PORT_ERROR_IO_ERROR);
    EXPECT_EQ(rpc_port_proxy_get_port(p->proxy, RPC_PORT_PORT_MAIN, &main),
              RPC_PORT_ERROR_IO_ERROR);
    rpc_port_parcel_destroy(out);
    struct stat st;
    // stopStub removes the socket file as well as the connections.
    EXPECT_NE(stat(socketPath().c_str(), &st), 0) << "the socket file is removed";
}

TEST_F(RpcPortTest, StubDestroyedInsideItsOwnCallback) {
    ProxyEvents* p = connectProxy();
    // The next received event destroys the stub instead of reading the kEcho parcel, which carries
    // no value.
    stub->destroyInside = true;
    rpc_port_h main = nullptr;
    ASSERT_EQ(rpc_port_proxy_get_port(p->proxy, RPC_PORT_PORT_MAIN, &main), 0);
    rpc_port_parcel_h out;
    rpc_port_parcel_create(&out);
    rpc_port_parcel_write_int32(out, kEcho);
    ASSERT_EQ(rpc_port_parcel_send(out, main), 0);
    rpc_port_parcel_destroy(out);
    ASSERT_TRUE(runLoopUntil([&] { return p->disconnected == 1; }));
    // The single result is rpc_port_stub_destroy's return from inside the callback.
    EXPECT_EQ(stub->results, std::vector<int>{0});
    EXPECT_TRUE(stub->disconnected.empty()) << "destroy raises no disconnected event";
}

TEST_F(RpcPortTest, ConnectFailuresAreReported) {
    // Not installed and no socket: rejected (async) or NOT_FOUND (sync).
    ProxyEvents* p = makeProxy();
    proxies.push_back(p);
    // The async connect returns 0 and reports the failure later through the rejected event.
    ASSERT_EQ(rpc_port_proxy_connect(p->proxy, "org.example.missing", kPort), 0);
    EXPECT_TRUE(runLoopUntil([&] { return p->rejected == 1; }));
    EXPECT_EQ(p->connected, 0);
    EXPECT_EQ(rpc_port_proxy_connect_sync(p->proxy, "org.example.missing", kPort),
              RPC_PORT_ERROR_NOT_FOUND);

    // 120 characters exceed the 108-byte sun_path on Linux even before the root directory is
    // prepended.
    const std::string longName(120, 'x');
    EXPECT_EQ(rpc_port_proxy_connect_sync(p->proxy, kStubApp, longName.c_str()),
              RPC_PORT_ERROR_NAME_TOO_LONG);
    const struct {
        const char* app;
        const char* port;
    } bad[] = {{nullptr, kPort},  {kStubApp, nullptr}, {"", kPort},
               {kStubApp, "a/b"}, {"..", kPort},       {kStubApp, "."}};
    for (const auto& b : bad) {
        EXPECT_EQ(rpc_port_proxy_connect(p->proxy, b.app, b.port),
                  RPC_PORT_ERROR_INVALID_PARAMETER);
    }

    // A stub whose socket path is too long fails to listen with a clear error.
    setenv("WATCH_APP_ID", kStubApp, 1);
    rpc_port_stub_h s = nullptr;
    // Creation accepts the long name; the failure only appears at listen.
    ASSERT_EQ(rpc_port_stub_create(&s, longName.c_str()), 0);
    watch::test::DlogCapture log;
    EXPECT_EQ(rpc_port_stub_listen(s), RPC_PORT_ERROR_IO_ERROR);
    EXPECT_TRUE(log.contains("RPC_PORT", "limit of Unix sockets"));
    rpc_port_stub_destroy(s);

    // A second stub on a port that is served already, and a stub without an app id.
    ASSERT_EQ(rpc_port_stub_create(&s, kPort), 0);
    // kPort is already served by the fixture's stub.
    EXPECT_EQ(rpc_port_stub_listen(s), RPC_PORT_ERROR_IO_ERROR);
    unsetenv("WATCH_APP_ID");
    // The same stub, now without any app id, also fails to listen.
    EXPECT_EQ(rpc_port_stub_listen(s), RPC_PORT_ERROR_IO_ERROR);
    rpc_port_stub_destroy(s);
    EXPECT_EQ(rpc_port_stub_create(&s, "a/b"), RPC_PORT_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(rpc_port_stub_listen(nullptr), RPC_PORT_ERROR_INVALID_PARAMETER);

    // The proxy needs its own application id.
    unsetenv("WATCH_APP_ID");
    EXPECT_EQ(rpc_port_proxy_connect_sync(p->proxy, kStubApp, kPort), RPC_PORT_ERROR_IO_ERROR);
    setenv("WATCH_APP_ID", kProxyApp, 1);
    EXPECT_EQ(rpc_port_proxy_connect_sync(p->proxy, kStubApp, kPort), 0);
    // connect_sync raises the connected event without spinning the loop.
    EXPECT_EQ(p->connected, 1);
    EXPECT_EQ(rpc_port_proxy_connect_sync(p->proxy, kStubApp, kPort), RPC_PORT_ERROR_IO_ERROR)
        << "already connected";
}

// kPeerApp is installed with a real executable but not running; connecting must start it.
TEST_F(RpcPortTest, ConnectingToAnAppThatIsNotRunningLaunchesIt) {
    ProxyEvents* p = makeProxy();
    proxies.push_back(p);
    int connected = 0;
    // A separate counter is added because the connect here goes to kPeerApp.
    rpc_port_proxy_add_connected_event_cb(
        p->proxy,
        [](const char*, const char*, rpc_port_h, void* data) { ++*static_cast<int*>(data); },
        &connected);
    ASSERT_EQ(rpc_port_proxy_connect(p->proxy, kPeerApp, kPort), 0);
    // Also stops on rejected, so a failed launch ends the wait early instead of at the bound.
    ASSERT_TRUE(runLoopUntil([&] { return connected == 1 || p->rejected; }, 15));
    ASSERT_EQ(connected, 1);

    // The other process answers synchronously read calls.
    rpc_port_h main = nullptr;
    ASSERT_EQ(rpc_port_proxy_get_port(p->proxy, RPC_PORT_PORT_MAIN, &main), 0);
    // The peer is another process, so replies can be read synchronously without spinning this
    // loop. Example: v = -7 must come back as {0, -14}.
    for (int v : {1, 50, -7}) {
        rpc_port_parcel_h out, in = nullptr;
        rpc_port_parcel_create(&out);
        rpc_port_parcel_write_int32(out, kEcho);
        rpc_port_parcel_write_int32(out, v);
        ASSERT_EQ(rpc_port_parcel_send(out, main), 0);
        rpc_port_parcel_destroy(out);
        ASSERT_EQ(rpc_port_parcel_create_from_port(&in, main), 0);
        int head = -1, value = 0;
        rpc_port_parcel_read_int32(in, &head);
        rpc_port_parcel_read_int32(in, &value);
        rpc_port_parcel_destroy(in);
        EXPECT_EQ(head, 0);
        EXPECT_EQ(value, 2 * v);
    }
    // Leaving makes the peer exit; its socket goes with it.
    destroyProxy(p);
    proxies.clear();
    const std::string peerSocket = watch::test::root() + "/run/rpc-port/" + kPeerApp + "/" + kPort;
    struct stat st;
    // The peer's socket file disappears once it has exited.
    ASSERT_TRUE(runLoopUntil([&] { return stat(peerSocket.c_str(), &st) != 0; }, 10));

    // A connection that comes while the peer is still ending is served by a new instance.
    ProxyEvents* again = makeProxy();
    proxies.push_back(again);
    rpc_port_proxy_add_connected_event_cb(
        again->proxy,
        [](const char*, const char*, rpc_port_h, void* data) {
            static_cast<ProxyEvents*>(data)->connected++;
        },
        again);
    ASSERT_EQ(rpc_port_proxy_connect(again->proxy, kPeerApp, kPort), 0);
    // The second connect also goes through the launch path and must reach a new instance.
    EXPECT_TRUE(runLoopUntil([&] { return again->connected == 1 || again->rejected; }, 15));
    EXPECT_EQ(again->connected, 1);
    destroyProxy(again);
    proxies.clear();
    EXPECT_TRUE(runLoopUntil([&] { return stat(peerSocket.c_str(), &st) != 0; }, 10));
}

// A hand-made stub on the stub app's socket: the proxy must survive whatever it sends back.
TEST_F(RpcPortTest, ProxyClosesOnAMalformedCallbackFrame) {
    // The real stub is removed so a hand-made listener can take its socket path.
    stopStub(stub);
    stub = nullptr;
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;  // sent on the callback socket once connected
    } cases[] = {
        {"length 0", {0, 0, 0, 0}},
        {"length over 4 MiB", {1, 0, 0x40, 0}},
        {"frame cut short, then silence", {9, 0, 0, 0, 1, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int lfd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const std::string path = socketPath();
        // Clears any socket file left at this path before bind, which would otherwise fail.
        unlink(path.c_str());
        memcpy(addr.sun_path, path.c_str(), path.size() + 1);
        ASSERT_EQ(bind(lfd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ASSERT_EQ(listen(lfd, 4), 0);

        ProxyEvents* p = makeProxy();
        // Accepted in the order the proxy connects, callback first and then main. The proxy's
        // hellos stay unread until peerClosed drains them.
        ASSERT_EQ(rpc_port_proxy_connect_sync(p->proxy, kStubApp, kPort), 0);
        int cb = accept(lfd, nullptr, nullptr);
        int main = accept(lfd, nullptr, nullptr);
        ASSERT_GE(cb, 0);
        ASSERT_GE(main, 0);
        sendAll(cb, c.bytes);
        // One disconnect per case, with no delegate delivered, and the main port is unusable
        // afterwards.
        EXPECT_TRUE(runLoopUntil([&] { return p->disconnected == 1; }));
        EXPECT_TRUE(p->delegates.empty());
        rpc_port_h port = nullptr;
        EXPECT_EQ(rpc_port_proxy_get_port(p->proxy, RPC_PORT_PORT_MAIN, &port),
                  RPC_PORT_ERROR_IO_ERROR);
        // The proxy must also close both of its sockets.
        EXPECT_TRUE(runLoopUntil([&] { return peerClosed(cb) && peerClosed(main); }));
        destroyProxy(p);
        close(cb);
        close(main);
        close(lfd);
    }
}

TEST_F(RpcPortTest, PeerOfAnotherUserIsRefused) {
    // Only root can switch the child to another uid and gid.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run a peer under another uid";
    // Let the other user reach the socket; the directory mode would stop it before the stub could.
    std::string dir = watch::test::root();
    // Opens every level up to the socket so the other uid can connect; the refusal must come from
    // the stub itself.
    for (const char* rel : {"", "/run", "/run/rpc-port", "/run/rpc-port/org.example.stubapp"})
        chmod((dir + rel).c_str(), 0755);
    chmod(socketPath().c_str(), 0777);
    watch::test::DlogCapture log;
    // The child uses only _exit, so it runs none of the parent's handlers or gtest teardown.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group is dropped before the user, since once uid 0 is given up setgid is no longer
        // permitted. Exit codes: 3 for the uid switch, 4 for connect, 5 if the socket stayed open,
        // 0 if it was refused.
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
        int cb = rawConnect();
        if (cb < 0) _exit(4);
        std::vector<uint8_t> hello = frame(helloBody(1, "intruder", RPC_PORT_PORT_CALLBACK));
        send(cb, hello.data(), hello.size(), MSG_NOSIGNAL);
        // Waits up to 5000 ms; a refusal shows as readable with recv returning 0 or an error.
        pollfd p{cb, POLLIN, 0};
        char c;
        // Refused: the stub closes the socket at once.
        _exit(poll(&p, 1, 5000) == 1 && recv(cb, &c, 1, 0) <= 0 ? 0 : 5);
    }
    int status = -1;
    // Waits with WNOHANG inside the loop, because a blocking waitpid would stop the stub from ever
    // handling the child's hello.
    ASSERT_TRUE(runLoopUntil([&] { return waitpid(child, &status, WNOHANG) == child; }, 10));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(log.contains("RPC_PORT", "refused peer"));
    // The refused peer never raised a connected event.
    EXPECT_TRUE(stub->connected.empty());
}

}  // namespace
