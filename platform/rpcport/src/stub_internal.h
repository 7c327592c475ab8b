// The stub's state, shared by its connection half (stub.cpp) and its accepting half
// (stub_accept.cpp: the listening socket, the per-peer limits and the hellos).
#pragma once

#include <Ecore.h>
#include <sys/types.h>

#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "rpc_port_internal.h"

namespace rpcport::stub {

// How long an accepted socket may take to say hello, and a socket that said hello to see its
// partner socket, in seconds.
constexpr double kHelloTimeout = 3.0;
// How long the rest of a started parcel may take to arrive.
constexpr double kFrameTimeout = 2.0;
// A connected pair that neither receives nor sends a parcel for this long is closed. Longer than
// any exchange: a request is answered (or failed) within 30 s.
constexpr double kIdleTimeout = 60.0;
// Largest hello parcel accepted (two ids and two integers).
constexpr uint32_t kMaxHello = 4096;
// Sockets one peer process may hold open on the stub, and of those how many may still owe their
// hello. Beyond them its new sockets are refused; other peers keep their own share.
constexpr int kMaxSocketsPerPeer = 512;
constexpr int kMaxAwaitingHelloPerPeer = 32;
// Parcels read from one connection per wakeup, before the other connections get their turn.
constexpr int kParcelsPerTurn = 16;
// How long accepting pauses when the process is out of descriptors.
constexpr double kAcceptPause = 0.1;

// What one peer process holds.
struct Peer {
    int sockets = 0;
    int awaitingHello = 0;
    // Refusals are reported at most once a second per peer, with the count since the last report.
    double lastReport = -1e9;
    unsigned unreported = 0;
};

// One accepted socket from accept until its hello is read and it joins a connection.
struct Pending {
    rpc_port_stub_s* stub = nullptr;
    int fd = -1;
    pid_t pid = 0;
    Ecore_Fd_Handler* handler = nullptr;
    Ecore_Timer* timer = nullptr;
    uint8_t head[4];
    size_t headGot = 0;
    std::vector<uint8_t> body;
    size_t bodyGot = 0;
};

// A proxy's pair of sockets, from one process. Connected once both halves have said hello.
struct Connection {
    rpc_port_stub_s* stub = nullptr;
    pid_t pid = 0;
    std::string sender;
    std::string instance;
    rpc_port_s main;
    rpc_port_s callback;
    bool haveMain = false;
    bool haveCallback = false;
    bool connected = false;
    bool closed = false;
    Ecore_Fd_Handler* mainHandler = nullptr;
    Ecore_Fd_Handler* callbackHandler = nullptr;
    Ecore_Timer* pairTimer = nullptr;
    Ecore_Timer* partialTimer = nullptr;
    Ecore_Timer* idleTimer = nullptr;
};

}  // namespace rpcport::stub

struct rpc_port_stub_s {
    std::string portName;
    std::string appId;
    std::string path;
    ino_t socketIno = 0;
    int listenFd = -1;
    Ecore_Fd_Handler* listenHandler = nullptr;
    // Set while accepting pauses for want of descriptors.
    Ecore_Timer* acceptPause = nullptr;
    bool starved = false;
    // kIdleTimeout, or WATCH_RPC_PORT_IDLE_TIMEOUT when set (tests).
    double idleTimeout = rpcport::stub::kIdleTimeout;
    std::map<pid_t, rpcport::stub::Peer> peers;
    std::list<std::unique_ptr<rpcport::stub::Pending>> pending;
    std::list<std::unique_ptr<rpcport::stub::Connection>> connections;
    // Closed connections whose memory is released once no callback is running.
    std::vector<std::unique_ptr<rpcport::stub::Connection>> graveyard;
    rpc_port_stub_connected_event_cb connectedCb = nullptr;
    void* connectedData = nullptr;
    rpc_port_stub_disconnected_event_cb disconnectedCb = nullptr;
    void* disconnectedData = nullptr;
    rpc_port_stub_received_event_cb receivedCb = nullptr;
    void* receivedData = nullptr;
    // Depth of user callbacks running; destroy and frees wait until it is 0.
    int busy = 0;
    bool destroyed = false;
};

namespace rpcport::stub {

// stub_accept.cpp
void startAccepting(rpc_port_stub_s* s);
void stopAccepting(rpc_port_stub_s* s);
void closePending(rpc_port_stub_s* s, Pending* p, bool closeFd);
// A socket of pid has been closed.
void socketClosed(rpc_port_stub_s* s, pid_t pid);
// Logs why a socket of pid was closed, at most once a second per peer (with the count of the
// closings since the last line). why may hold text from the peer: it is escaped.
void reportPeer(rpc_port_stub_s* s, pid_t pid, const std::string& why);
// Closes a socket of pid and reports why.
void refuse(rpc_port_stub_s* s, pid_t pid, int fd, const std::string& why);

// stub.cpp
// A socket's hello has been read: pair it with its partner or wait for it.
void onHello(rpc_port_stub_s* s, int fd, pid_t pid, const std::string& sender,
             const std::string& instance, int type);
// Runs after every user callback: releases what was closed meanwhile, and the stub itself when
// it was destroyed from inside a callback. Returns false when the stub is gone.
bool leaveCallback(rpc_port_stub_s* s);

}  // namespace rpcport::stub
