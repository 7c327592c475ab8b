// The stub: listens on "<root>/run/rpc-port/<app id>/<port>", pairs the callback and main sockets
// of each proxy by instance id and raises connected, received and disconnected on the main loop.
#include <Ecore.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "dlog.h"
#include "rpc-port-parcel.h"
#include "rpc_port_internal.h"
#include "watch_root.h"

namespace {

// How long an accepted socket may take to say hello and find its partner socket.
constexpr double kPairTimeout = 3.0;
// How long the rest of a started parcel may take to arrive.
constexpr double kFrameTimeout = 2.0;
// Largest hello parcel accepted (two ids and two integers).
constexpr uint32_t kMaxHello = 4096;
// Sockets accepted but not yet paired, beyond which new ones are refused.
constexpr size_t kMaxPending = 64;

// One accepted socket from accept until its hello is read and it joins a connection.
struct Pending {
    rpc_port_stub_s* stub = nullptr;
    int fd = -1;
    Ecore_Fd_Handler* handler = nullptr;
    Ecore_Timer* timer = nullptr;
    uint8_t head[4];
    size_t headGot = 0;
    std::vector<uint8_t> body;
    size_t bodyGot = 0;
};

// A proxy's pair of sockets. Connected once both halves have said hello.
struct Connection {
    rpc_port_stub_s* stub = nullptr;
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
};

}  // namespace

struct rpc_port_stub_s {
    std::string portName;
    std::string appId;
    std::string path;
    ino_t socketIno = 0;
    int listenFd = -1;
    Ecore_Fd_Handler* listenHandler = nullptr;
    std::list<std::unique_ptr<Pending>> pending;
    std::list<std::unique_ptr<Connection>> connections;
    // Closed connections whose memory is released once no callback is running.
    std::vector<std::unique_ptr<Connection>> graveyard;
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

namespace {

void freeStub(rpc_port_stub_s* s);

// Runs after every user callback: releases what was closed meanwhile, and the stub itself when
// it was destroyed from inside a callback. Returns false when the stub is gone.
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

void closePending(rpc_port_stub_s* s, Pending* p, bool closeFd) {
    if (p->handler) ecore_main_fd_handler_del(p->handler);
    if (p->timer) ecore_timer_del(p->timer);
    if (closeFd && p->fd >= 0) close(p->fd);
    for (auto it = s->pending.begin(); it != s->pending.end(); ++it) {
        if (it->get() == p) {
            s->pending.erase(it);
            return;
        }
    }
}

void closePort(rpc_port_s& port, Ecore_Fd_Handler*& handler) {
    if (handler) {
        ecore_main_fd_handler_del(handler);
        handler = nullptr;
    }
    rpcport::unregisterPort(&port);
    if (port.fd >= 0) {
        close(port.fd);
        port.fd = -1;
    }
}

// Closes both sockets, raises "disconnected" once if the connection had been connected, and
// leaves the memory to be released when no callback runs.
void closeConnection(rpc_port_stub_s* s, Connection* c, bool notify) {
    if (c->closed) return;
    c->closed = true;
    if (c->pairTimer) {
        ecore_timer_del(c->pairTimer);
        c->pairTimer = nullptr;
    }
    if (c->partialTimer) {
        ecore_timer_del(c->partialTimer);
        c->partialTimer = nullptr;
    }
    closePort(c->main, c->mainHandler);
    closePort(c->callback, c->callbackHandler);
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
        dlog_print(DLOG_INFO, RPC_PORT_TAG, "disconnected: %s (%s)", c->sender.c_str(),
                   c->instance.c_str());
        s->busy++;
        s->disconnectedCb(c->sender.c_str(), c->instance.c_str(), s->disconnectedData);
        leaveCallback(s);
    } else if (s->busy == 0) {
        s->graveyard.clear();
    }
}

Eina_Bool onPartialTimeout(void* data) {
    Connection* c = static_cast<Connection*>(data);
    c->partialTimer = nullptr;
    rpcport::breakPort(&c->main, "frame not completed in time");
    closeConnection(c->stub, c, true);
    return ECORE_CALLBACK_CANCEL;
}

// Gathers the next parcel without blocking and hands it to the received callback once whole.
Eina_Bool onMainReadable(void* data, Ecore_Fd_Handler*) {
    Connection* c = static_cast<Connection*>(data);
    rpc_port_stub_s* s = c->stub;
    rpcport::Pump got = rpcport::pumpFrame(&c->main);
    if (got == rpcport::Pump::Closed || got == rpcport::Pump::Error) {
        // closeConnection deletes this handler before closing its fd, so a new socket that gets
        // the same fd number cannot collide with it.
        closeConnection(s, c, true);
        return ECORE_CALLBACK_RENEW;
    }
    if (got == rpcport::Pump::Partial) {
        // A peer that stops inside a frame does not hold the connection forever.
        if (!c->partialTimer && rpcport::partialFrame(&c->main))
            c->partialTimer = ecore_timer_add(kFrameTimeout, onPartialTimeout, c);
        return ECORE_CALLBACK_RENEW;
    }
    if (c->partialTimer) {
        ecore_timer_del(c->partialTimer);
        c->partialTimer = nullptr;
    }
    if (!s->receivedCb) {
        rpcport::dropReadyFrame(&c->main);
        return ECORE_CALLBACK_RENEW;
    }
    s->busy++;
    int r = s->receivedCb(c->sender.c_str(), c->instance.c_str(), &c->main, s->receivedData);
    // The connection may have been closed meanwhile (stub destroyed, nested loop); its memory
    // stays valid until leaveCallback.
    if (!c->closed) {
        if (r != 0)
            dlog_print(DLOG_WARN, RPC_PORT_TAG, "received handler of %s returned %d",
                       c->sender.c_str(), r);
        rpcport::dropReadyFrame(&c->main);
    }
    leaveCallback(s);
    return ECORE_CALLBACK_RENEW;
}

// The stub never reads the callback socket: it only notices the peer going away. Anything the
// proxy writes there is dropped.
Eina_Bool onCallbackReadable(void* data, Ecore_Fd_Handler*) {
    Connection* c = static_cast<Connection*>(data);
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
    dlog_print(DLOG_ERROR, RPC_PORT_TAG, "instance %s: %s socket never came, closing",
               c->instance.c_str(), c->haveMain ? "callback" : "main");
    closeConnection(c->stub, c, false);
    return ECORE_CALLBACK_CANCEL;
}

void initPort(rpc_port_s& port, int fd, rpc_port_port_type_e type) {
    port.fd = fd;
    port.type = type;
    port.readTimeout = 2.0;
    rpcport::registerPort(&port);
}

// A socket's hello has been read: pair it with its partner or wait for it.
void onHello(rpc_port_stub_s* s, int fd, const std::string& sender, const std::string& instance,
             int type) {
    Connection* c = nullptr;
    for (auto& each : s->connections) {
        if (each->instance == instance) {
            c = each.get();
            break;
        }
    }
    if (c && (c->connected || (type == RPC_PORT_PORT_MAIN ? c->haveMain : c->haveCallback) ||
              c->sender != sender)) {
        dlog_print(DLOG_ERROR, RPC_PORT_TAG, "instance %s: duplicate or mismatched socket refused",
                   instance.c_str());
        close(fd);
        return;
    }
    if (!c) {
        auto owned = std::make_unique<Connection>();
        c = owned.get();
        c->stub = s;
        c->sender = sender;
        c->instance = instance;
        c->pairTimer = ecore_timer_add(kPairTimeout, onPairTimeout, c);
        s->connections.push_back(std::move(owned));
    }
    if (type == RPC_PORT_PORT_MAIN) {
        initPort(c->main, fd, RPC_PORT_PORT_MAIN);
        c->haveMain = true;
    } else {
        initPort(c->callback, fd, RPC_PORT_PORT_CALLBACK);
        c->haveCallback = true;
    }
    if (!c->haveMain || !c->haveCallback) return;
    if (c->pairTimer) {
        ecore_timer_del(c->pairTimer);
        c->pairTimer = nullptr;
    }
    c->connected = true;
    c->main.partner = &c->callback;
    c->callback.partner = &c->main;
    c->callbackHandler = ecore_main_fd_handler_add(
        c->callback.fd, static_cast<Ecore_Fd_Handler_Flags>(ECORE_FD_READ | ECORE_FD_ERROR),
        onCallbackReadable, c, nullptr, nullptr);
    dlog_print(DLOG_INFO, RPC_PORT_TAG, "connected: %s (%s) on %s", sender.c_str(),
               instance.c_str(), s->portName.c_str());
    if (s->connectedCb) {
        s->busy++;
        s->connectedCb(sender.c_str(), instance.c_str(), s->connectedData);
        bool closed = c->closed;
        if (!leaveCallback(s) || closed) return;
    }
    // The main socket is read only from now on, so nothing arrives before "connected".
    c->mainHandler = ecore_main_fd_handler_add(
        c->main.fd, static_cast<Ecore_Fd_Handler_Flags>(ECORE_FD_READ | ECORE_FD_ERROR),
        onMainReadable, c, nullptr, nullptr);
}

uint32_t le32(const uint8_t* b) {
    return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
           static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
}

// Parses a complete hello body; false when it is malformed.
bool parseHello(const std::vector<uint8_t>& body, std::string& sender, std::string& instance,
                int& type) {
    rpc_port_parcel_h p = nullptr;
    if (rpc_port_parcel_create_from_raw(&p, body.data(), body.size()) != 0) return false;
    int version = 0;
    char* a = nullptr;
    char* i = nullptr;
    bool ok = rpc_port_parcel_read_int32(p, &version) == 0 && version == rpcport::kHelloVersion &&
              rpc_port_parcel_read_string(p, &a) == 0 && rpc_port_parcel_read_string(p, &i) == 0 &&
              rpc_port_parcel_read_int32(p, &type) == 0;
    void* raw;
    unsigned int len;
    rpc_port_parcel_get_raw(p, &raw, &len);
    if (!ok)
        dlog_print(DLOG_ERROR, RPC_PORT_TAG, "bad hello (version %d)", version);
    else if (!*a || !*i || (type != RPC_PORT_PORT_MAIN && type != RPC_PORT_PORT_CALLBACK)) {
        dlog_print(DLOG_ERROR, RPC_PORT_TAG, "bad hello: empty id or port type %d", type);
        ok = false;
    }
    if (ok) {
        sender = a;
        instance = i;
    }
    free(a);
    free(i);
    rpc_port_parcel_destroy(p);
    return ok;
}

Eina_Bool onPendingReadable(void* data, Ecore_Fd_Handler*) {
    Pending* p = static_cast<Pending*>(data);
    rpc_port_stub_s* s = p->stub;
    for (;;) {
        uint8_t* dst;
        size_t want;
        if (p->headGot < 4) {
            dst = p->head + p->headGot;
            want = 4 - p->headGot;
        } else {
            dst = p->body.data() + p->bodyGot;
            want = p->body.size() - p->bodyGot;
        }
        ssize_t n = recv(p->fd, dst, want, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return ECORE_CALLBACK_RENEW;
        if (n <= 0) {
            dlog_print(DLOG_ERROR, RPC_PORT_TAG, "peer closed before its hello");
            closePending(s, p, true);
            return ECORE_CALLBACK_RENEW;
        }
        if (p->headGot < 4) {
            p->headGot += static_cast<size_t>(n);
            if (p->headGot < 4) continue;
            uint32_t len = le32(p->head);
            if (len == 0 || len > kMaxHello) {
                dlog_print(DLOG_ERROR, RPC_PORT_TAG, "bad hello frame length %u", len);
                closePending(s, p, true);
                return ECORE_CALLBACK_RENEW;
            }
            p->body.resize(len);
            continue;
        }
        p->bodyGot += static_cast<size_t>(n);
        if (p->bodyGot < p->body.size()) continue;
        std::string sender, instance;
        int type = -1;
        int fd = p->fd;
        bool ok = parseHello(p->body, sender, instance, type);
        // The pending handler is deleted before the fd gets a handler of its connection.
        closePending(s, p, !ok);
        if (ok) onHello(s, fd, sender, instance, type);
        return ECORE_CALLBACK_RENEW;
    }
}

Eina_Bool onPendingTimeout(void* data) {
    Pending* p = static_cast<Pending*>(data);
    dlog_print(DLOG_ERROR, RPC_PORT_TAG, "no hello within %.0f s, closing", kPairTimeout);
    p->timer = nullptr;
    closePending(p->stub, p, true);
    return ECORE_CALLBACK_CANCEL;
}

bool peerAllowed(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) {
        dlog_print(DLOG_ERROR, RPC_PORT_TAG, "cannot read peer credentials: %s", strerror(errno));
        return false;
    }
    if (cred.uid != geteuid()) {
        dlog_print(DLOG_ERROR, RPC_PORT_TAG, "refused peer pid %d of uid %u (ours is %u)", cred.pid,
                   cred.uid, geteuid());
        return false;
    }
    return true;
}

Eina_Bool onListenReadable(void* data, Ecore_Fd_Handler*) {
    rpc_port_stub_s* s = static_cast<rpc_port_stub_s*>(data);
    for (;;) {
        int fd = accept4(s->listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                dlog_print(DLOG_ERROR, RPC_PORT_TAG, "accept failed: %s", strerror(errno));
            return ECORE_CALLBACK_RENEW;
        }
        if (!peerAllowed(fd)) {
            close(fd);
            continue;
        }
        if (s->pending.size() >= kMaxPending) {
            dlog_print(DLOG_ERROR, RPC_PORT_TAG, "too many unpaired sockets, refusing one");
            close(fd);
            continue;
        }
        auto p = std::make_unique<Pending>();
        p->stub = s;
        p->fd = fd;
        p->handler = ecore_main_fd_handler_add(
            fd, static_cast<Ecore_Fd_Handler_Flags>(ECORE_FD_READ | ECORE_FD_ERROR),
            onPendingReadable, p.get(), nullptr, nullptr);
        p->timer = ecore_timer_add(kPairTimeout, onPendingTimeout, p.get());
        s->pending.push_back(std::move(p));
    }
}

void freeStub(rpc_port_stub_s* s) {
    while (!s->pending.empty()) closePending(s, s->pending.front().get(), true);
    while (!s->connections.empty()) closeConnection(s, s->connections.front().get(), false);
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

}  // namespace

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
    if (h->listenHandler) {
        ecore_main_fd_handler_del(h->listenHandler);
        h->listenHandler = nullptr;
    }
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
    else {
        // Inside one of this stub's callbacks: close now, free when the callback returns.
        while (!h->pending.empty()) closePending(h, h->pending.front().get(), true);
        while (!h->connections.empty()) closeConnection(h, h->connections.front().get(), false);
    }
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
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 64) != 0 ||
        stat(h->path.c_str(), &st) != 0) {
        dlog_print(DLOG_ERROR, RPC_PORT_TAG, "cannot listen on %s: %s", h->path.c_str(),
                   strerror(errno));
        close(fd);
        return RPC_PORT_ERROR_IO_ERROR;
    }
    h->socketIno = st.st_ino;
    h->listenFd = fd;
    h->listenHandler =
        ecore_main_fd_handler_add(fd, ECORE_FD_READ, onListenReadable, h, nullptr, nullptr);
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
    dlog_print(DLOG_ERROR, RPC_PORT_TAG, "no connected instance %s", instance);
    return RPC_PORT_ERROR_IO_ERROR;
}

}  // extern "C"
