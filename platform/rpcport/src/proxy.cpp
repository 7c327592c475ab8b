// The proxy: connects to a stub's port (launching the stub's application when it is not
// running), says hello on the callback socket and then the main socket, and raises connected,
// received (callback port), disconnected and rejected on the main loop.
#include <Ecore.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <random>
#include <string>

#include "dlog.h"
#include "rpc-port-parcel.h"
#include "rpc_port_internal.h"

namespace {

// How long a connect waits for the stub's socket to appear (e.g. while its app starts).
constexpr double kConnectTimeout = 10.0;
// Pause between attempts while waiting.
constexpr double kRetryInterval = 0.02;
// Longest wait for a reply on a proxy port.
constexpr double kReplyTimeout = 10.0;
// How long the rest of a started parcel on the callback port may take to arrive.
constexpr double kFrameTimeout = 2.0;

enum class State { Idle, Connecting, Connected };

}  // namespace

struct rpc_port_proxy_s {
    std::string appId;
    std::string portName;
    std::string path;
    std::string ownId;
    std::string instance;
    rpc_port_s main;
    rpc_port_s callback;
    Ecore_Fd_Handler* callbackHandler = nullptr;
    Ecore_Timer* connectTimer = nullptr;
    Ecore_Timer* partialTimer = nullptr;
    State state = State::Idle;
    bool launched = false;
    // The running instance whose port did not exist: should it end without opening the port (it
    // was ending), the app is launched anew.
    pid_t waitingFor = 0;
    double deadline = 0;
    rpc_port_proxy_connected_event_cb connectedCb = nullptr;
    void* connectedData = nullptr;
    rpc_port_proxy_disconnected_event_cb disconnectedCb = nullptr;
    void* disconnectedData = nullptr;
    rpc_port_proxy_rejected_event_cb rejectedCb = nullptr;
    void* rejectedData = nullptr;
    rpc_port_proxy_received_event_cb receivedCb = nullptr;
    void* receivedData = nullptr;
    // Depth of user callbacks running; destroy waits until it is 0.
    int busy = 0;
    bool destroyed = false;
};

namespace {

using Proxy = rpc_port_proxy_s;

void freeProxy(Proxy* p);

// Returns false when the proxy was destroyed inside the callback (and is now freed).
bool leaveCallback(Proxy* p) {
    if (--p->busy == 0 && p->destroyed) {
        freeProxy(p);
        return false;
    }
    return !p->destroyed;
}

void closePort(rpc_port_s& port) {
    rpcport::unregisterPort(&port);
    if (port.fd >= 0) {
        close(port.fd);
        port.fd = -1;
    }
    port.broken = false;
}

void closeSockets(Proxy* p) {
    if (p->callbackHandler) {
        ecore_main_fd_handler_del(p->callbackHandler);
        p->callbackHandler = nullptr;
    }
    if (p->partialTimer) {
        ecore_timer_del(p->partialTimer);
        p->partialTimer = nullptr;
    }
    closePort(p->main);
    closePort(p->callback);
}

void disconnect(Proxy* p) {
    if (p->state != State::Connected) return;
    closeSockets(p);
    p->state = State::Idle;
    dlog_print(DLOG_INFO, RPC_PORT_TAG, "disconnected from %s/%s", p->appId.c_str(),
               p->portName.c_str());
    if (p->disconnectedCb) {
        p->busy++;
        p->disconnectedCb(p->appId.c_str(), p->portName.c_str(), p->disconnectedData);
        leaveCallback(p);
    }
}

Eina_Bool onPartialTimeout(void* data) {
    Proxy* p = static_cast<Proxy*>(data);
    p->partialTimer = nullptr;
    rpcport::breakPort(&p->callback, "frame not completed in time");
    disconnect(p);
    return ECORE_CALLBACK_CANCEL;
}

// Gathers the next parcel on the callback port without blocking and raises "received" once it
// is whole; an end of stream raises "disconnected".
Eina_Bool onCallbackReadable(void* data, Ecore_Fd_Handler*) {
    Proxy* p = static_cast<Proxy*>(data);
    rpcport::Pump got = rpcport::pumpFrame(&p->callback);
    if (got == rpcport::Pump::Closed || got == rpcport::Pump::Error) {
        disconnect(p);  // deletes this handler before closing its fd
        return ECORE_CALLBACK_RENEW;
    }
    if (got == rpcport::Pump::Partial) {
        if (!p->partialTimer && rpcport::partialFrame(&p->callback))
            p->partialTimer = ecore_timer_add(kFrameTimeout, onPartialTimeout, p);
        return ECORE_CALLBACK_RENEW;
    }
    if (p->partialTimer) {
        ecore_timer_del(p->partialTimer);
        p->partialTimer = nullptr;
    }
    if (!p->receivedCb) {
        rpcport::dropReadyFrame(&p->callback);
        return ECORE_CALLBACK_RENEW;
    }
    p->busy++;
    p->receivedCb(p->appId.c_str(), p->portName.c_str(), p->receivedData);
    if (!p->destroyed && p->state == State::Connected) rpcport::dropReadyFrame(&p->callback);
    leaveCallback(p);
    return ECORE_CALLBACK_RENEW;
}

std::string newInstanceId(const std::string& ownId) {
    static std::atomic<unsigned> counter{0};
    std::random_device rd;
    char buf[64];
    snprintf(buf, sizeof buf, "@%d-%u-%08x", static_cast<int>(getpid()), counter++, rd());
    return ownId + buf;
}

// A connected non-blocking socket, or a negative errno.
int connectSocket(const std::string& path) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -errno;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        int err = errno;
        close(fd);
        return -err;
    }
    ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != geteuid()) {
        dlog_print(DLOG_ERROR, RPC_PORT_TAG, "stub at %s runs as another user", path.c_str());
        close(fd);
        return -EACCES;
    }
    return fd;
}

int sendHello(Proxy* p, rpc_port_s& port) {
    rpc_port_parcel_h hello = nullptr;
    int r = rpc_port_parcel_create(&hello);
    if (r != 0) return r;
    rpc_port_parcel_write_int32(hello, rpcport::kHelloVersion);
    rpc_port_parcel_write_string(hello, p->ownId.c_str());
    rpc_port_parcel_write_string(hello, p->instance.c_str());
    rpc_port_parcel_write_int32(hello, port.type);
    r = rpc_port_parcel_send(hello, &port);
    rpc_port_parcel_destroy(hello);
    return r;
}

void openPort(rpc_port_s& port, int fd, rpc_port_port_type_e type) {
    port.fd = fd;
    port.type = type;
    port.readTimeout = kReplyTimeout;
    port.broken = false;
    port.partner = nullptr;
    port.headGot = 0;
    port.bodyGot = 0;
    port.ready = false;
    std::vector<uint8_t>().swap(port.body);
    rpcport::registerPort(&port);
}

// The stub's socket is missing: starts its application, or waits for the running instance to
// open its port (it may be starting); an instance that ends instead is replaced. 0 or an error.
int startOrWait(Proxy* p) {
    if (p->launched) {
        if (p->waitingFor == 0 || rpcport::processAlive(p->waitingFor)) return RPC_PORT_ERROR_NONE;
        p->waitingFor = 0;
        dlog_print(DLOG_INFO, RPC_PORT_TAG, "%s ended without opening port %s: launching it anew",
                   p->appId.c_str(), p->portName.c_str());
    } else {
        p->launched = true;
        p->waitingFor = rpcport::appRunning(p->appId);
        if (p->waitingFor != 0) return RPC_PORT_ERROR_NONE;
    }
    int r = rpcport::launchApp(p->appId);
    if (r != RPC_PORT_ERROR_NONE) return r;
    dlog_print(DLOG_INFO, RPC_PORT_TAG, "launched %s, waiting for port %s", p->appId.c_str(),
               p->portName.c_str());
    return RPC_PORT_ERROR_NONE;
}

// Connects the main socket after the callback socket. A full backlog (a burst of proxies) is
// waited out until the deadline.
int connectMain(Proxy* p) {
    for (;;) {
        int fd = connectSocket(p->path);
        if (fd != -EAGAIN || rpcport::nowSeconds() >= p->deadline) return fd;
        timespec pause{0, 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
}

// One connection attempt: 0 connected, 1 try again later, or a negative error code.
int attempt(Proxy* p) {
    int fd = connectSocket(p->path);
    if (fd == -ENOENT || fd == -ECONNREFUSED || fd == -EAGAIN) {
        if (fd != -EAGAIN) {
            int r = startOrWait(p);
            if (r != 0) return r;
        }
        if (rpcport::nowSeconds() >= p->deadline) {
            dlog_print(DLOG_ERROR, RPC_PORT_TAG, "port %s did not appear within %.0f s",
                       p->path.c_str(), kConnectTimeout);
            return RPC_PORT_ERROR_TIMED_OUT;
        }
        return 1;
    }
    if (fd < 0) {
        dlog_print(DLOG_ERROR, RPC_PORT_TAG, "cannot connect to %s: %s", p->path.c_str(),
                   strerror(-fd));
        return fd == -EACCES ? RPC_PORT_ERROR_PERMISSION_DENIED : RPC_PORT_ERROR_IO_ERROR;
    }
    p->instance = newInstanceId(p->ownId);
    openPort(p->callback, fd, RPC_PORT_PORT_CALLBACK);
    int r = sendHello(p, p->callback);
    if (r == 0) {
        fd = connectMain(p);
        if (fd < 0) {
            r = fd == -EACCES ? RPC_PORT_ERROR_PERMISSION_DENIED : RPC_PORT_ERROR_IO_ERROR;
        } else {
            openPort(p->main, fd, RPC_PORT_PORT_MAIN);
            r = sendHello(p, p->main);
        }
    }
    if (r != 0) {
        closeSockets(p);
        return r < 0 ? r : RPC_PORT_ERROR_IO_ERROR;
    }
    const auto flags = static_cast<Ecore_Fd_Handler_Flags>(ECORE_FD_READ | ECORE_FD_ERROR);
    p->callbackHandler =
        ecore_main_fd_handler_add(p->callback.fd, flags, onCallbackReadable, p, nullptr, nullptr);
    // Replies on the main port are read by the caller right after each call, so only the
    // callback socket is watched; the stub closes both sockets together, and a broken main port
    // shuts its partner down, so the end of a connection always shows there.
    p->main.partner = &p->callback;
    p->callback.partner = &p->main;
    p->state = State::Connected;
    dlog_print(DLOG_INFO, RPC_PORT_TAG, "connected to %s/%s as %s", p->appId.c_str(),
               p->portName.c_str(), p->instance.c_str());
    return 0;
}

void raiseConnected(Proxy* p) {
    if (!p->connectedCb) return;
    p->busy++;
    p->connectedCb(p->appId.c_str(), p->portName.c_str(), &p->main, p->connectedData);
    leaveCallback(p);
}

Eina_Bool onConnectTimer(void* data) {
    Proxy* p = static_cast<Proxy*>(data);
    int r = attempt(p);
    if (r == 1) return ECORE_CALLBACK_RENEW;
    p->connectTimer = nullptr;
    if (r == 0) {
        raiseConnected(p);
    } else {
        p->state = State::Idle;
        if (p->rejectedCb) {
            p->busy++;
            p->rejectedCb(p->appId.c_str(), p->portName.c_str(), p->rejectedData);
            leaveCallback(p);
        }
    }
    return ECORE_CALLBACK_CANCEL;
}

void freeProxy(Proxy* p) {
    if (p->connectTimer) ecore_timer_del(p->connectTimer);
    closeSockets(p);
    delete p;
    ecore_shutdown();
}

// Checks the arguments and fills in the target of a connect. 0 or an error code.
int prepare(Proxy* p, const char* appid, const char* port_name) {
    if (!p || p->destroyed || !rpcport::validName(appid) || !rpcport::validName(port_name))
        return RPC_PORT_ERROR_INVALID_PARAMETER;
    if (p->state != State::Idle) {
        dlog_print(DLOG_ERROR, RPC_PORT_TAG, "proxy is already %s",
                   p->state == State::Connected ? "connected" : "connecting");
        return RPC_PORT_ERROR_IO_ERROR;
    }
    const char* own = getenv("WATCH_APP_ID");
    if (!own || !*own) {
        dlog_print(DLOG_ERROR, RPC_PORT_TAG, "the proxy needs its application id in WATCH_APP_ID");
        return RPC_PORT_ERROR_IO_ERROR;
    }
    std::string dir;
    int r = rpcport::socketPath(appid, port_name, dir, p->path);
    if (r != 0) return r;
    p->ownId = own;
    p->appId = appid;
    p->portName = port_name;
    p->launched = false;
    p->waitingFor = 0;
    p->deadline = rpcport::nowSeconds() + kConnectTimeout;
    return RPC_PORT_ERROR_NONE;
}

}  // namespace

extern "C" {

int rpc_port_proxy_create(rpc_port_proxy_h* h) {
    if (!h) return RPC_PORT_ERROR_INVALID_PARAMETER;
    Proxy* p = new (std::nothrow) Proxy;
    if (!p) return RPC_PORT_ERROR_OUT_OF_MEMORY;
    ecore_init();
    *h = p;
    return RPC_PORT_ERROR_NONE;
}

int rpc_port_proxy_destroy(rpc_port_proxy_h h) {
    if (!h || h->destroyed) return RPC_PORT_ERROR_INVALID_PARAMETER;
    h->destroyed = true;
    if (h->busy == 0) {
        freeProxy(h);
        return RPC_PORT_ERROR_NONE;
    }
    // Inside one of this proxy's callbacks: close now, free when it returns.
    if (h->connectTimer) {
        ecore_timer_del(h->connectTimer);
        h->connectTimer = nullptr;
    }
    closeSockets(h);
    h->state = State::Idle;
    return RPC_PORT_ERROR_NONE;
}

int rpc_port_proxy_connect(rpc_port_proxy_h h, const char* appid, const char* port_name) {
    int r = prepare(h, appid, port_name);
    if (r != 0) return r;
    h->state = State::Connecting;
    // The first attempt also runs from the loop, so events never fire inside this call.
    h->connectTimer = ecore_timer_add(kRetryInterval, onConnectTimer, h);
    if (!h->connectTimer) {
        h->state = State::Idle;
        return RPC_PORT_ERROR_IO_ERROR;
    }
    return RPC_PORT_ERROR_NONE;
}

int rpc_port_proxy_connect_sync(rpc_port_proxy_h h, const char* appid, const char* port_name) {
    int r = prepare(h, appid, port_name);
    if (r != 0) return r;
    h->state = State::Connecting;
    while ((r = attempt(h)) == 1) {
        timespec pause{0, static_cast<long>(kRetryInterval * 1e9)};
        nanosleep(&pause, nullptr);
    }
    if (r != 0) {
        h->state = State::Idle;
        return r;
    }
    raiseConnected(h);
    return RPC_PORT_ERROR_NONE;
}

int rpc_port_proxy_add_connected_event_cb(rpc_port_proxy_h h, rpc_port_proxy_connected_event_cb cb,
                                          void* user_data) {
    if (!h || !cb || h->destroyed) return RPC_PORT_ERROR_INVALID_PARAMETER;
    h->connectedCb = cb;
    h->connectedData = user_data;
    return RPC_PORT_ERROR_NONE;
}

int rpc_port_proxy_add_disconnected_event_cb(rpc_port_proxy_h h,
                                             rpc_port_proxy_disconnected_event_cb cb,
                                             void* user_data) {
    if (!h || !cb || h->destroyed) return RPC_PORT_ERROR_INVALID_PARAMETER;
    h->disconnectedCb = cb;
    h->disconnectedData = user_data;
    return RPC_PORT_ERROR_NONE;
}

int rpc_port_proxy_add_rejected_event_cb(rpc_port_proxy_h h, rpc_port_proxy_rejected_event_cb cb,
                                         void* user_data) {
    if (!h || !cb || h->destroyed) return RPC_PORT_ERROR_INVALID_PARAMETER;
    h->rejectedCb = cb;
    h->rejectedData = user_data;
    return RPC_PORT_ERROR_NONE;
}

int rpc_port_proxy_add_received_event_cb(rpc_port_proxy_h h, rpc_port_proxy_received_event_cb cb,
                                         void* user_data) {
    if (!h || !cb || h->destroyed) return RPC_PORT_ERROR_INVALID_PARAMETER;
    h->receivedCb = cb;
    h->receivedData = user_data;
    return RPC_PORT_ERROR_NONE;
}

int rpc_port_proxy_get_port(rpc_port_proxy_h h, rpc_port_port_type_e type, rpc_port_h* port) {
    if (!h || !port || h->destroyed ||
        (type != RPC_PORT_PORT_MAIN && type != RPC_PORT_PORT_CALLBACK))
        return RPC_PORT_ERROR_INVALID_PARAMETER;
    if (h->state != State::Connected) {
        dlog_print(DLOG_ERROR, RPC_PORT_TAG, "proxy is not connected");
        return RPC_PORT_ERROR_IO_ERROR;
    }
    *port = type == RPC_PORT_PORT_MAIN ? &h->main : &h->callback;
    return RPC_PORT_ERROR_NONE;
}

}  // extern "C"
