// Internals shared by the parcel, stub and proxy parts of rpc-port.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "rpc-port-parcel.h"
#include "rpc-port.h"

#define RPC_PORT_TAG "RPC_PORT"

namespace rpcport {

// The wire version carried by every hello parcel.
constexpr int kHelloVersion = 1;

}  // namespace rpcport

// One socket of a connection. The fd is non-blocking; every byte goes through the framing helpers
// below so the stream never gets out of step.
struct rpc_port_s {
    int fd = -1;
    rpc_port_port_type_e type = RPC_PORT_PORT_MAIN;
    // Distinguishes this port from a later one at the same address.
    uint64_t serial = 0;
    // Set after a framing or primitive error: the owner closes the connection at its next turn.
    bool broken = false;
    // Longest wait for the rest of a parcel (or a reply), in seconds.
    double readTimeout = 2.0;
    // The other socket of the same connection: a broken port takes it down too.
    rpc_port_s* partner = nullptr;
    // A frame being gathered without blocking by the owner's fd handler (see pumpFrame).
    uint8_t head[4] = {0, 0, 0, 0};
    size_t headGot = 0;
    std::vector<uint8_t> body;
    size_t bodyGot = 0;
    bool ready = false;  // body holds a complete frame not yet read
    // Stub ports never wait for a peer to read: what the socket does not take at once is queued
    // here (bytes from outSent on) and drained by the owner when the socket is writable. Proxy
    // ports (queued false) send synchronously within a bound.
    bool queued = false;
    std::vector<uint8_t> out;
    size_t outSent = 0;
    // Told when bytes wait in the queue, so the owner watches the socket for writability.
    void (*onBacklog)(rpc_port_s* port) = nullptr;
    void* owner = nullptr;
    // Monotonic time of the last whole parcel received or sent, in seconds.
    double lastActivity = 0;
};

namespace rpcport {

// Live ports, so a stale handle gives an error instead of touching freed memory.
void registerPort(rpc_port_s* port);
void unregisterPort(rpc_port_s* port);
bool portAlive(const rpc_port_s* port, uint64_t serial);
bool portAlive(const rpc_port_s* port);

// Marks the port broken and shuts its socket down, so its owner's fd handler wakes up and closes
// the connection on the main loop.
void breakPort(rpc_port_s* port, const char* why);

// Reads one frame body from the port: the frame gathered by pumpFrame if there is one,
// otherwise straight from the socket, waiting at most the port's read timeout.
int readFrame(rpc_port_s* port, std::vector<uint8_t>& body);
// Gathers the next frame with non-blocking reads, never reading past it.
enum class Pump { Ready, Partial, Closed, Error };
Pump pumpFrame(rpc_port_s* port);
// True while part of a frame has arrived but not all of it.
bool partialFrame(const rpc_port_s* port);
// Drops a gathered frame that nobody read.
void dropReadyFrame(rpc_port_s* port);
// Sends one frame; IO_ERROR on a closed or broken peer (never SIGPIPE). A queued port takes the
// frame whole or not at all: over kMaxQueuedBytes waiting, the peer is taken for one that does
// not read, and the port is broken.
int writeFrame(rpc_port_s* port, const uint8_t* data, size_t len);
// Bytes a queued port holds for its peer: one largest parcel and some replies besides.
constexpr size_t kMaxQueuedBytes = RPC_PORT_PARCEL_MAX_SIZE + 4 + 64 * 1024;
size_t queuedBytes(const rpc_port_s* port);
// Sends what a queued port holds without blocking: Done when nothing is left, Pending when the
// socket is full again, Error when the port broke.
enum class Flush { Done, Pending, Error };
Flush flushQueue(rpc_port_s* port);

double nowSeconds();

// "<root>/run/rpc-port/<app id>/<port>" with the directory's path; an empty string and the error
// when the name is unusable.
int socketPath(const std::string& appId, const std::string& portName, std::string& dir,
               std::string& path);
bool validName(const char* name);

}  // namespace rpcport

namespace rpcport {

// Application framework glue (appfw_glue.cpp).
int ownAppId(std::string& id);
// Whether process pid may call itself id (see watch_app_verify_identity); when not, why (which
// holds the peer's text unescaped).
bool identityHolds(pid_t pid, const std::string& id, std::string& why);
// The pid of a running app, or 0.
pid_t appRunning(const std::string& id);
bool processAlive(pid_t pid);
// 0 started (or handed to the running instance), NOT_FOUND not installed, IO_ERROR otherwise.
int launchApp(const std::string& id);

}  // namespace rpcport
