// The stub: listens on "<root>/run/rpc-port/<app id>/<port>", pairs the callback and main sockets
// of each proxy by instance id and raises connected, received and disconnected on the main loop.
// Its writes never block: what a peer does not read waits in the port's queue.
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>

#include "dlog.h"
#include "peer_text.h"
#include "rpc-port-parcel.h"
#include "stub_internal.h"
#include "watch_root.h"

using rpcport::stub::Connection;
using watch::dlogEscape;

namespace rpcport::stub {

namespace {

void freeStub(rpc_port_stub_s* s);

void closePort(rpc_port_stub_s* s, Connection* c, rpc_port_s& port, Ecore_Fd_Handler*& handler) {
    if (handler) {
        ecore_main_fd_handler_del(handler);
        handler = nullptr;
    }
    rpcport::unregisterPort(&port);
    if (port.fd >= 0) {
        close(port.fd);
        port.fd = -1;
        socketClosed(s, c->pid);
    }
    std::vector<uint8_t>().swap(port.out);
    port.outSent = 0;
}

void deleteTimer(Ecore_Timer*& timer) {
    if (timer) ecore_timer_del(timer);
    timer = nullptr;
}

// Closes both sockets, raises "disconnected" once if the connection had been connected, and
// leaves the memory to be released when no callback runs.
void closeConnection(rpc_port_stub_s* s, Connection* c, bool notify) {
    if (c->closed) return;
    c->closed = true;
    deleteTimer(c->pairTimer);
    deleteTimer(c->partialTimer);
    deleteTimer(c->idleTimer);
    closePort(s, c, c->main, c->mainHandler);
    closePort(s, c, c->callback, c->callbackHandler);
    std::unique_ptr<Connection> owned;
    for (auto it = s->connections.begin(); it != s->connections.end(); ++it) {
        if (it->get() == c) {
            owned = std::move(*it);
            s->connections.erase(it);
            break;
        }
    }
    s->graveyard.push_back(std::move(owned));
    if (notify && c->connected && s->disconnectedCb) {
        dlog_print(DLOG_INFO, RPC_PORT_TAG, "disconnected: %s (%s)", dlogEscape(c->sender).c_str(),
                   dlogEscape(c->instance).c_str());
        s->busy++;
        s->disconnectedCb(c->sender.c_str(), c->instance.c_str(), s->disconnectedData);
        leaveCallback(s);
    } else if (s->busy == 0) {
        s->graveyard.clear();
    }
}

// Watches a port's socket for reading, and for writing while its queue holds bytes.
void updateFlags(rpc_port_s& port, Ecore_Fd_Handler* handler) {
    if (!handler) return;
    int flags = ECORE_FD_READ | ECORE_FD_ERROR;
    if (queuedBytes(&port) > 0) flags |= ECORE_FD_WRITE;
    ecore_main_fd_handler_active_set(handler, static_cast<Ecore_Fd_Handler_Flags>(flags));
}

void onBacklog(rpc_port_s* port) {
    auto* c = static_cast<Connection*>(port->owner);
    updateFlags(*port, port == &c->main ? c->mainHandler : c->callbackHandler);
}

// Drains a port's queue when its socket can take more. False when the connection broke.
bool drainIfWritable(rpc_port_s& port, Ecore_Fd_Handler* handler) {
    if (!ecore_main_fd_handler_active_get(handler, ECORE_FD_WRITE)) return true;
    Flush f = flushQueue(&port);
    if (f == Flush::Done) updateFlags(port, handler);
    return f != Flush::Error;
}

Eina_Bool onPartialTimeout(void* data) {
    Connection* c = static_cast<Connection*>(data);
    c->partialTimer = nullptr;
    rpcport::breakPort(&c->main, "frame not completed in time");
    closeConnection(c->stub, c, true);
    return ECORE_CALLBACK_CANCEL;
}

// Closes a connection that has been silent for the idle timeout; otherwise looks again when the
// timeout could next be reached.
Eina_Bool onIdleCheck(void* data) {
    Connection* c = static_cast<Connection*>(data);
    rpc_port_stub_s* s = c->stub;
    const double last = std::max(c->main.lastActivity, c->callback.lastActivity);
    const double left = last + s->idleTimeout - nowSeconds();
    if (left > 0) {
        ecore_timer_interval_set(c->idleTimer, left);
        return ECORE_CALLBACK_RENEW;
    }
    c->idleTimer = nullptr;
    dlog_print(DLOG_WARN, RPC_PORT_TAG, "closing %s (%s): idle for %.1f s",
               dlogEscape(c->sender).c_str(), dlogEscape(c->instance).c_str(), s->idleTimeout);
    closeConnection(s, c, true);
    return ECORE_CALLBACK_CANCEL;
}

// Hands one gathered parcel to the received callback. False when the connection or the stub
// went away meanwhile.
bool deliver(rpc_port_stub_s* s, Connection* c) {
    if (!s->receivedCb) {
        rpcport::dropReadyFrame(&c->main);
        return true;
    }
    s->busy++;
    int r = s->receivedCb(c->sender.c_str(), c->instance.c_str(), &c->main, s->receivedData);
    // The connection may have been closed meanwhile (stub destroyed, nested loop); its memory
    // stays valid until leaveCallback.
    bool open = !c->closed;
    if (open) {
        if (r != 0)
            dlog_print(DLOG_WARN, RPC_PORT_TAG, "received handler of %s returned %d",
                       dlogEscape(c->sender).c_str(), r);
        rpcport::dropReadyFrame(&c->main);
        if (c->main.broken) {
            closeConnection(s, c, true);
            open = false;
        }
    }
    return leaveCallback(s) && open;
}

// Gathers parcels without blocking and hands each to the received callback once whole: a few at
// a time, so that a busy peer gets its turn as often as the others, and no more.
Eina_Bool onMainReadable(void* data, Ecore_Fd_Handler* handler) {
    Connection* c = static_cast<Connection*>(data);
    rpc_port_stub_s* s = c->stub;
    if (!drainIfWritable(c->main, handler)) {
        closeConnection(s, c, true);
        return ECORE_CALLBACK_RENEW;
    }
    if (!ecore_main_fd_handler_active_get(
            handler, static_cast<Ecore_Fd_Handler_Flags>(ECORE_FD_READ | ECORE_FD_ERROR)))
        return ECORE_CALLBACK_RENEW;
    for (int turn = 0; turn < kParcelsPerTurn; ++turn) {
        rpcport::Pump got = rpcport::pumpFrame(&c->main);
        if (got == rpcport::Pump::Closed || got == rpcport::Pump::Error) {
            // closeConnection deletes this handler before closing its fd, so a new socket that
            // gets the same fd number cannot collide with it.
            closeConnection(s, c, true);
            break;
        }
        if (got == rpcport::Pump::Partial) {
            // A peer that stops inside a frame does not hold the connection forever.
            if (!c->partialTimer && rpcport::partialFrame(&c->main))
                c->partialTimer = ecore_timer_add(kFrameTimeout, onPartialTimeout, c);
            break;
        }
        deleteTimer(c->partialTimer);
        if (!deliver(s, c)) break;
    }
    return ECORE_CALLBACK_RENEW;
}

// The stub never reads the callback socket: it only notices the peer going away. Anything the
// proxy writes there is dropped.
Eina_Bool onCallbackReadable(void* data, Ecore_Fd_Handler* handler) {
    Connection* c = static_cast<Connection*>(data);
    if (!drainIfWritable(c->callback, handler)) {
        closeConnection(c->stub, c, true);
        return ECORE_CALLBACK_RENEW;
    }
    char sink[512];
    for (;;) {
        ssize_t n = c->callback.broken ? 0 : recv(c->callback.fd, sink, sizeof sink, MSG_DONTWAIT);
        if (n > 0) continue;
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return ECORE_CALLBACK_RENEW;
        closeConnection(c->stub, c, true);
        return ECORE_CALLBACK_RENEW;
    }
}

Eina_Bool onPairTimeout(void* data) {
    Connection* c = static_cast<Connection*>(data);
    c->pairTimer = nullptr;
    reportPeer(c->stub, c->pid,
               "instance " + c->instance + ": " + (c->haveMain ? "callback" : "main") +
                   " socket never came");
    closeConnection(c->stub, c, false);
    return ECORE_CALLBACK_CANCEL;
}

void initPort(Connection* c, rpc_port_s& port, int fd, rpc_port_port_type_e type) {
    port.fd = fd;
    port.type = type;
    port.readTimeout = 2.0;
    port.queued = true;
    port.onBacklog = onBacklog;
    port.owner = c;
    port.lastActivity = nowSeconds();
    rpcport::registerPort(&port);
}

Ecore_Fd_Handler* watchPort(Connection* c, rpc_port_s& port, Ecore_Fd_Cb cb) {
    Ecore_Fd_Handler* h = ecore_main_fd_handler_add(
        port.fd, static_cast<Ecore_Fd_Handler_Flags>(ECORE_FD_READ | ECORE_FD_ERROR), cb, c,
        nullptr, nullptr);
    updateFlags(port, h);
    return h;
}

Connection* findConnection(rpc_port_stub_s* s, const std::string& instance) {
    for (auto& each : s->connections)
        if (each->instance == instance) return each.get();
    return nullptr;
}

// Both halves have said hello: raise "connected" and start reading the main socket.
void connect(rpc_port_stub_s* s, Connection* c) {
    deleteTimer(c->pairTimer);
    c->connected = true;
    c->main.partner = &c->callback;
    c->callback.partner = &c->main;
    c->callbackHandler = watchPort(c, c->callback, onCallbackReadable);
    c->idleTimer = ecore_timer_add(s->idleTimeout, onIdleCheck, c);
    dlog_print(DLOG_INFO, RPC_PORT_TAG, "connected: %s (%s) on %s", dlogEscape(c->sender).c_str(),
               dlogEscape(c->instance).c_str(), s->portName.c_str());
    if (s->connectedCb) {
        s->busy++;
        s->connectedCb(c->sender.c_str(), c->instance.c_str(), s->connectedData);
        bool closed = c->closed;
        if (!leaveCallback(s) || closed) return;
    }
    // The main socket is read only from now on, so nothing arrives before "connected".
    c->mainHandler = watchPort(c, c->main, onMainReadable);
}

}  // namespace

bool leaveCallback(rpc_port_stub_s* s) {
    s->busy--;
    if (s->busy > 0) return !s->destroyed;
    s->graveyard.clear();
    if (s->destroyed) {
        freeStub(s);
        return false;
    }
    return true;
}

void onHello(rpc_port_stub_s* s, int fd, pid_t pid, const std::string& sender,
             const std::string& instance, int type) {
    Connection* c = findConnection(s, instance);
    if (c && (c->connected || (type == RPC_PORT_PORT_MAIN ? c->haveMain : c->haveCallback) ||
              c->sender != sender || c->pid != pid)) {
        refuse(s, pid, fd, "instance " + instance + ": duplicate or mismatched socket");
        return;
    }
    std::string why;
    if (!c && !identityHolds(pid, sender, why)) {
        refuse(s, pid, fd, why);
        return;
    }
    if (!c) {
        auto owned = std::make_unique<Connection>();
        c = owned.get();
        c->stub = s;
        c->pid = pid;
        c->sender = sender;
        c->instance = instance;
        c->pairTimer = ecore_timer_add(kHelloTimeout, onPairTimeout, c);
        s->connections.push_back(std::move(owned));
    }
    if (type == RPC_PORT_PORT_MAIN) {
        initPort(c, c->main, fd, RPC_PORT_PORT_MAIN);
        c->haveMain = true;
    } else {
        initPort(c, c->callback, fd, RPC_PORT_PORT_CALLBACK);
        c->haveCallback = true;
    }
    if (c->haveMain && c->haveCallback) connect(s, c);
}

namespace {

void closeAll(rpc_port_stub_s* s) {
    while (!s->pending.empty()) closePending(s, s->pending.front().get(), true);
    while (!s->connections.empty()) closeConnection(s, s->connections.front().get(), false);
}

void freeStub(rpc_port_stub_s* s) {
    closeAll(s);
    s->graveyard.clear();
    delete s;
    ecore_shutdown();
}

// Creates the socket directory (mode 0700, ours) and removes a stale socket left by a dead stub.
int prepareSocket(rpc_port_stub_s* s, const std::string& dir) {
    int r = watch_root_mkdirs(dir.c_str(), 0700);
    struct stat st;
    if (r != 0 || stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        dlog_print(DLOG_ERROR, RPC_PORT_TAG, "cannot create %s", dir.c_str());
        return RPC_PORT_ERROR_IO_ERROR;
    }
    if (st.st_uid != geteuid()) {
        dlog_print(DLOG_ERROR, RPC_PORT_TAG, "%s belongs to another user", dir.c_str());
        return RPC_PORT_ERROR_PERMISSION_DENIED;
    }
    if ((st.st_mode & 0777) != 0700) chmod(dir.c_str(), 0700);
    if (lstat(s->path.c_str(), &st) != 0) return RPC_PORT_ERROR_NONE;
    if (!S_ISSOCK(st.st_mode)) {
        dlog_print(DLOG_ERROR, RPC_PORT_TAG, "%s exists and is not a socket", s->path.c_str());
        return RPC_PORT_ERROR_IO_ERROR;
    }
    // A socket file someone still accepts on belongs to a live stub.
    int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    memcpy(addr.sun_path, s->path.c_str(), s->path.size() + 1);
    bool live =
        probe >= 0 &&
        (connect(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 || errno == EAGAIN);
    if (probe >= 0) close(probe);
    if (live) {
        dlog_print(DLOG_ERROR, RPC_PORT_TAG, "port %s is already served", s->path.c_str());
        return RPC_PORT_ERROR_IO_ERROR;
    }
    unlink(s->path.c_str());
    return RPC_PORT_ERROR_NONE;
}

// WATCH_RPC_PORT_IDLE_TIMEOUT (seconds, > 0) shortens the idle timeout for tests.
double idleTimeoutSetting() {
    const char* v = getenv("WATCH_RPC_PORT_IDLE_TIMEOUT");
    char* end = nullptr;
    double t = v ? strtod(v, &end) : 0;
    return v && end != v && *end == '\0' && t > 0 ? t : kIdleTimeout;
}

}  // namespace

}  // namespace rpcport::stub

using namespace rpcport::stub;

extern "C" {

int rpc_port_stub_create(rpc_port_stub_h* h, const char* port_name) {
    if (!h || !rpcport::validName(port_name)) {
        dlog_print(DLOG_ERROR, RPC_PORT_TAG, "stub_create: invalid handle or port name");
        return RPC_PORT_ERROR_INVALID_PARAMETER;
    }
    rpc_port_stub_s* s = new (std::nothrow) rpc_port_stub_s;
    if (!s) return RPC_PORT_ERROR_OUT_OF_MEMORY;
    s->portName = port_name;
    ecore_init();
    *h = s;
    return RPC_PORT_ERROR_NONE;
}

int rpc_port_stub_destroy(rpc_port_stub_h h) {
    if (!h || h->destroyed) return RPC_PORT_ERROR_INVALID_PARAMETER;
    h->destroyed = true;
    stopAccepting(h);
    if (h->listenFd >= 0) {
        close(h->listenFd);
        h->listenFd = -1;
        struct stat st;
        // Remove the socket file only if it is still the one this stub bound.
        if (stat(h->path.c_str(), &st) == 0 && st.st_ino == h->socketIno) unlink(h->path.c_str());
    }
    h->connectedCb = nullptr;
    h->disconnectedCb = nullptr;
    h->receivedCb = nullptr;
    if (h->busy == 0)
        freeStub(h);
    else
        closeAll(h);  // inside one of this stub's callbacks: close now, free when it returns
    return RPC_PORT_ERROR_NONE;
}

int rpc_port_stub_listen(rpc_port_stub_h h) {
    if (!h || h->destroyed) return RPC_PORT_ERROR_INVALID_PARAMETER;
    if (h->listenFd >= 0) {
        dlog_print(DLOG_ERROR, RPC_PORT_TAG, "stub %s is already listening", h->portName.c_str());
        return RPC_PORT_ERROR_IO_ERROR;
    }
    // Every failure from here on is an I/O error to the caller (each is logged with its cause),
    // so a caller that only tells I/O errors from bad arguments still sees it.
    int r = rpcport::ownAppId(h->appId);
    if (r != RPC_PORT_ERROR_NONE) return RPC_PORT_ERROR_IO_ERROR;
    std::string dir;
    r = rpcport::socketPath(h->appId, h->portName, dir, h->path);
    if (r != RPC_PORT_ERROR_NONE) return RPC_PORT_ERROR_IO_ERROR;
    r = prepareSocket(h, dir);
    if (r != RPC_PORT_ERROR_NONE) return RPC_PORT_ERROR_IO_ERROR;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return RPC_PORT_ERROR_IO_ERROR;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    memcpy(addr.sun_path, h->path.c_str(), h->path.size() + 1);
    struct stat st;
    // The longest backlog the system allows: a burst of proxies waits there instead of failing.
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(fd, SOMAXCONN) != 0 || stat(h->path.c_str(), &st) != 0) {
        dlog_print(DLOG_ERROR, RPC_PORT_TAG, "cannot listen on %s: %s", h->path.c_str(),
                   strerror(errno));
        close(fd);
        return RPC_PORT_ERROR_IO_ERROR;
    }
    h->socketIno = st.st_ino;
    h->listenFd = fd;
    h->idleTimeout = idleTimeoutSetting();
    startAccepting(h);
    dlog_print(DLOG_INFO, RPC_PORT_TAG, "listening on %s", h->path.c_str());
    return RPC_PORT_ERROR_NONE;
}

int rpc_port_stub_add_connected_event_cb(rpc_port_stub_h h, rpc_port_stub_connected_event_cb cb,
                                         void* user_data) {
    if (!h || !cb || h->destroyed) return RPC_PORT_ERROR_INVALID_PARAMETER;
    h->connectedCb = cb;
    h->connectedData = user_data;
    return RPC_PORT_ERROR_NONE;
}

int rpc_port_stub_add_disconnected_event_cb(rpc_port_stub_h h,
                                            rpc_port_stub_disconnected_event_cb cb,
                                            void* user_data) {
    if (!h || !cb || h->destroyed) return RPC_PORT_ERROR_INVALID_PARAMETER;
    h->disconnectedCb = cb;
    h->disconnectedData = user_data;
    return RPC_PORT_ERROR_NONE;
}

int rpc_port_stub_add_received_event_cb(rpc_port_stub_h h, rpc_port_stub_received_event_cb cb,
                                        void* user_data) {
    if (!h || !cb || h->destroyed) return RPC_PORT_ERROR_INVALID_PARAMETER;
    h->receivedCb = cb;
    h->receivedData = user_data;
    return RPC_PORT_ERROR_NONE;
}

int rpc_port_stub_get_port(rpc_port_stub_h h, rpc_port_port_type_e type, const char* instance,
                           rpc_port_h* port) {
    if (!h || !instance || !port || h->destroyed ||
        (type != RPC_PORT_PORT_MAIN && type != RPC_PORT_PORT_CALLBACK))
        return RPC_PORT_ERROR_INVALID_PARAMETER;
    for (auto& c : h->connections) {
        if (c->connected && !c->closed && c->instance == instance) {
            *port = type == RPC_PORT_PORT_MAIN ? &c->main : &c->callback;
            return RPC_PORT_ERROR_NONE;
        }
    }
    dlog_print(DLOG_ERROR, RPC_PORT_TAG, "no connected instance %s", dlogEscape(instance).c_str());
    return RPC_PORT_ERROR_IO_ERROR;
}

}  // extern "C"
