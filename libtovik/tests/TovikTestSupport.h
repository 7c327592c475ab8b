// Test support for the voice assistant client library: a device root with the package
// registered, and two assistant stand-ins that talk to the library's stub over real sockets:
// ProxyAssistant (the platform's rpc-port proxy; responses arrive on its callback port) and
// RawPeer (plain Unix sockets speaking the wire format by hand, for replies and malformed input).
#pragma once

#include <bundle.h>
#include <gtest/gtest.h>
#include <rpc-port-parcel.h>
#include <rpc-port.h>
#include <stdint.h>

#include <map>
#include <string>
#include <vector>

#include "tovik.h"
#include "watch_test.h"

namespace tovik::test {

inline constexpr const char* kAgentId = "com.vantrel.stopwatch-tovik";
inline constexpr const char* kUiId = "com.vantrel.stopwatch-qx3";
inline constexpr const char* kAssistantId = "com.vantrel.assistant";
inline constexpr const char* kSdkKey =
    "http://developer.vantrel.com/tizen/metadata/tovik/sdk/version";

// A decoded delegate invocation (a response of the library).
struct Response {
    int32_t delegateId = 0;
    int32_t seqId = 0;
    bool once = false;
    std::string appId;
    std::map<std::string, std::string> strings;  // string values by key
    std::vector<std::string> keys;               // keys in bundle order
    bool hasRequestId = false;
    size_t requestIdSize = 0;
    uint64_t requestId = 0;

    std::string str(const std::string& key) const {
        auto it = strings.find(key);
        return it == strings.end() ? std::string("<absent>") : it->second;
    }
    bool has(const std::string& key) const;
};

// Decodes an invocation parcel body; false when it is not one.
bool decodeInvocation(const std::string& body, Response& out);

// A request bundle with "actionId", "actionType", "actionParams" and an 8-byte "requestId".
bundle* makeRequest(const std::string& actionId, uint64_t requestId, bool withRequestId = true);

// Registers the package in the test's device root (the manifest of packaging/, or the given
// manifest text) and makes this process the agent (WATCH_APP_ID).
void installPackage(const char* manifestXml = nullptr);
// A manifest whose agent declares the given SDK version (nullptr: no version entry).
std::string manifestWithSdkVersion(const char* version);

// Serialises a parcel (for framing by hand).
std::string parcelBytes(rpc_port_parcel_h parcel);

class ProxyAssistant {
public:
    explicit ProxyAssistant(const std::string& sender = kAssistantId);
    ~ProxyAssistant();
    ProxyAssistant(const ProxyAssistant&) = delete;
    ProxyAssistant& operator=(const ProxyAssistant&) = delete;

    // Connects to the agent's "message" stub and waits until the stub has the connection.
    bool connect();
    // Starts connecting without waiting (the loop completes it); false when it cannot start.
    bool start();
    bool connected() const { return _connected; }
    void disconnect();
    // Registers the response channel and waits until the library holds it.
    bool setCB(int32_t delegateId = 1, int32_t seqId = 7, bool once = false);
    bool unsetCB();
    bool send(bundle* request);  // takes ownership
    // Waits until n responses arrived.
    bool waitResponses(size_t n, double timeout = 5.0);
    const std::vector<Response>& responses() const { return _responses; }
    const std::string& sender() const { return _sender; }

private:
    static void _onConnected(const char*, const char*, rpc_port_h port, void* data);
    static void _onDisconnected(const char*, const char*, void* data);
    static void _onRejected(const char*, const char*, void* data);
    static void _onReceived(const char*, const char*, void* data);
    bool _sendParcel(rpc_port_parcel_h parcel);

    std::string _sender;
    rpc_port_proxy_h _proxy = nullptr;
    rpc_port_h _main = nullptr;
    bool _connected = false;
    bool _rejected = false;
    std::vector<Response> _responses;
};

class RawPeer {
public:
    explicit RawPeer(const std::string& sender = kAssistantId);
    ~RawPeer();
    RawPeer(const RawPeer&) = delete;
    RawPeer& operator=(const RawPeer&) = delete;

    // Opens callback then main socket with their hellos (withCallback false: main only) and,
    // when expectService, waits until the stub created the connection's service.
    bool connect(bool withCallback = true, bool expectService = true);
    void close();
    // A framed parcel / raw bytes on the main socket.
    bool sendParcel(rpc_port_parcel_h parcel);
    bool sendFrame(const std::string& body);
    bool sendRaw(const std::string& bytes);
    // Sends a method call and reads its int32 result reply; INT32_MIN when none comes.
    int32_t callForInt(rpc_port_parcel_h call);
    // Reads one framed parcel from the main (reply) or callback socket, running the main loop
    // while waiting. False on timeout or a closed socket.
    bool readReply(std::string& body, double timeout = 5.0) {
        return _read(_mainFd, body, timeout);
    }
    bool readCallback(std::string& body, double timeout = 5.0) {
        return _read(_callbackFd, body, timeout);
    }
    // Convenience calls; the int results are the method's return value, or INT32_MIN when no
    // reply came.
    int32_t setCB(int32_t delegateId = 1, int32_t seqId = 3, bool once = false);
    int32_t unsetCB();
    bool send(bundle* request);  // takes ownership
    // True when nothing arrives on the socket for a short while of loop running.
    bool mainSocketQuiet(double seconds = 0.2);
    // Runs the loop until the stub has closed the main socket; false on timeout.
    bool waitClosed(double timeout = 5.0);

private:
    bool _read(int fd, std::string& body, double timeout);
    bool _hello(int fd, int32_t type);
    std::string _sender;
    std::string _instance;
    int _mainFd = -1;
    int _callbackFd = -1;
};

// The number of connections the library's stub currently serves.
size_t stubServiceCount();

// A blocking socket connected to the agent's "message" port, or -1.
int connectStubSocket();

// A fixture: package registered, this process is the agent, Ecore running. TearDown leaves the
// library deinitialised without app state registration.
class TovikFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    watch::test::DlogCapture log;
};

}  // namespace tovik::test
