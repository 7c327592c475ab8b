// The instance side: a running application records its pid, listens on its socket and delivers
// each launch request it receives on the Ecore main loop.
#include <Ecore.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <new>
#include <string>
#include <vector>

#include "app_control_internal.h"
#include "bundle_handle.h"
#include "dlog.h"
#include "fsutil.h"
#include "launch_internal.h"
#include "watch_file.h"
#include "watch_launch.h"

namespace watch::appfw {

namespace {

struct Connection;

struct Instance {
    std::string appId;
    InstancePaths paths;
    UniqueFd listenFd;
    Ecore_Fd_Handler* listenHandler = nullptr;
    watch_instance_request_cb cb = nullptr;
    void* userData = nullptr;
    std::vector<Connection*> connections;
};

struct Connection {
    UniqueFd fd;
    Ecore_Fd_Handler* handler = nullptr;
    Ecore_Timer* deadline = nullptr;  // a launcher that never completes its frame is dropped
    std::string buffer;
};

Instance* g_instance;

void deliver(app_control_h request) {
    if (g_instance && g_instance->cb) g_instance->cb(request, g_instance->userData);
}

// Ends a connection's handler and timer and closes it.
void endConnection(Connection* c, bool fromHandler) {
    if (!fromHandler && c->handler) ecore_main_fd_handler_del(c->handler);
    if (c->deadline) ecore_timer_del(c->deadline);
    delete c;
}

// Closes a connection; when called from its own handler, the handler is ended by the caller
// returning ECORE_CALLBACK_CANCEL.
void closeConnection(Connection* c, bool fromHandler) {
    if (g_instance) {
        auto& v = g_instance->connections;
        for (auto it = v.begin(); it != v.end(); ++it)
            if (*it == c) {
                v.erase(it);
                break;
            }
    }
    endConnection(c, fromHandler);
}

Eina_Bool onConnectionDeadline(void* data) {
    auto* c = static_cast<Connection*>(data);
    c->deadline = nullptr;  // this timer ends by returning CANCEL
    dlog_print(DLOG_WARN, kLaunchTag, "incomplete launch request dropped");
    closeConnection(c, false);
    return ECORE_CALLBACK_CANCEL;
}

void answer(int fd, unsigned char code) {
    ssize_t n;
    do {
        n = send(fd, &code, 1, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
}

// Answers a whole frame: 0 and the request delivered, or 1 when it is no launch request.
void takeFrame(Connection* c, const unsigned char* frame, uint32_t len) {
    UniqueBundle req(bundle_decode_wire(frame, len));
    app_control_h request = nullptr;
    if (!req || appControlFromBundle(req.get(), &request) != 0) {
        dlog_print(DLOG_WARN, kLaunchTag, "malformed launch request dropped");
        answer(c->fd.get(), 1);
        closeConnection(c, true);
        return;
    }
    answer(c->fd.get(), 0);
    closeConnection(c, true);
    deliver(request);
    app_control_destroy(request);
}

Eina_Bool onConnectionData(void* data, Ecore_Fd_Handler*) {
    auto* c = static_cast<Connection*>(data);
    char buf[4096];
    for (;;) {
        ssize_t n = read(c->fd.get(), buf, sizeof buf);
        if (n > 0) {
            c->buffer.append(buf, static_cast<size_t>(n));
            if (c->buffer.size() > 4 + kMaxFrame) break;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        closeConnection(c, true);  // end of stream or error before a whole frame
        return ECORE_CALLBACK_CANCEL;
    }
    if (c->buffer.size() < 4) return ECORE_CALLBACK_RENEW;
    const auto* b = reinterpret_cast<const unsigned char*>(c->buffer.data());
    uint32_t len = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
    if (len == 0 || len > kMaxFrame) {
        dlog_print(DLOG_WARN, kLaunchTag, "launch request with a bad length %u dropped", len);
        answer(c->fd.get(), 1);
        closeConnection(c, true);
        return ECORE_CALLBACK_CANCEL;
    }
    if (c->buffer.size() < 4 + static_cast<size_t>(len)) return ECORE_CALLBACK_RENEW;
    takeFrame(c, b + 4, len);
    return ECORE_CALLBACK_CANCEL;
}

// Takes a new connection from a launcher of this user.
void acceptConnection(UniqueFd fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != geteuid()) {
        dlog_print(DLOG_WARN, kLaunchTag, "launch request from another user refused");
        return;
    }
    auto* c = new (std::nothrow) Connection;
    if (!c) return;
    c->handler =
        ecore_main_fd_handler_add(fd.get(), ECORE_FD_READ, onConnectionData, c, nullptr, nullptr);
    if (!c->handler) {
        delete c;
        return;
    }
    c->fd = std::move(fd);
    c->deadline = ecore_timer_add(kIoTimeoutSeconds, onConnectionDeadline, c);
    g_instance->connections.push_back(c);
}

Eina_Bool onListenReady(void*, Ecore_Fd_Handler*) {
    if (!g_instance) return ECORE_CALLBACK_CANCEL;
    for (;;) {
        UniqueFd fd(
            accept4(g_instance->listenFd.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!fd) {
            if (errno == EINTR) continue;
            break;  // EAGAIN: nothing more to accept
        }
        acceptConnection(std::move(fd));
    }
    return ECORE_CALLBACK_RENEW;
}

struct SelfDelivery {
    std::string appId;
    app_control_h request;
};

void onSelfDelivery(void* data) {
    auto* d = static_cast<SelfDelivery*>(data);
    if (g_instance && g_instance->appId == d->appId) deliver(d->request);
    app_control_destroy(d->request);
    delete d;
}

// Listens on the instance socket and records this process in the pid file. The socket, or -errno.
int listenAndRecord(const InstancePaths& p, const sockaddr_un& addr, UniqueFd* listenFd) {
    unlink(p.sock.c_str());  // stale socket of a dead instance
    UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd) return -errno;
    if (bind(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(fd.get(), 16) != 0)
        return -errno;
    chmod(p.sock.c_str(), 0600);
    int rc = watch::writeFileAtomic(p.pid, std::to_string(getpid()) + "\n", WATCH_FILE_NOSYNC);
    if (rc != 0) {
        unlink(p.sock.c_str());
        return rc;
    }
    unlink(p.starting.c_str());
    *listenFd = std::move(fd);
    return 0;
}

}  // namespace

bool isOwnInstance(const char* appId) { return g_instance && g_instance->appId == appId; }

int deliverToOwnInstance(const char* appId, app_control_h request) {
    auto* d = new (std::nothrow) SelfDelivery{appId, nullptr};
    if (!d) return APP_CONTROL_ERROR_OUT_OF_MEMORY;
    int rc = request ? app_control_clone(&d->request, request) : app_control_create(&d->request);
    if (rc == 0 && !request) app_control_set_app_id(d->request, appId);
    if (rc != 0 || !ecore_job_add(onSelfDelivery, d)) {
        if (d->request) app_control_destroy(d->request);
        delete d;
        return rc != 0 ? rc : APP_CONTROL_ERROR_IO_ERROR;
    }
    return APP_CONTROL_ERROR_NONE;
}

}  // namespace watch::appfw

using namespace watch::appfw;

extern "C" {

int watch_instance_claim(const char* app_id, watch_instance_request_cb cb, void* user_data) {
    if (!isValidId(app_id) || !cb) return -EINVAL;
    if (g_instance) return -EALREADY;
    InstancePaths p = instancePaths(app_id);
    sockaddr_un addr;
    if (!fillAddress(p.sock, &addr)) return -ENAMETOOLONG;
    int rc = makeDirs(p.dir);
    if (rc != 0) return rc;

    // Claims of the same id are serialised by a lock file, so two starting processes cannot both
    // win. Closing the file at the end of this call releases the lock.
    watch::UniqueFd lock(open(p.lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!lock) return -errno;
    while (flock(lock.get(), LOCK_EX) != 0 && errno == EINTR) {
    }
    pid_t other = liveInstance(p, nullptr);
    if (other != 0 && other != getpid()) {
        dlog_print(DLOG_ERROR, kLaunchTag, "%s already runs as pid %d", app_id,
                   static_cast<int>(other));
        return -EBUSY;
    }
    auto* inst = new (std::nothrow) Instance;
    if (!inst) return -ENOMEM;
    rc = listenAndRecord(p, addr, &inst->listenFd);
    if (rc == 0) {
        inst->listenHandler = ecore_main_fd_handler_add(inst->listenFd.get(), ECORE_FD_READ,
                                                        onListenReady, nullptr, nullptr, nullptr);
        if (!inst->listenHandler) {
            unlink(p.sock.c_str());
            unlink(p.pid.c_str());
            rc = -EIO;
        }
    }
    if (rc != 0) {
        delete inst;
        return rc;
    }
    inst->appId = app_id;
    inst->paths = p;
    inst->cb = cb;
    inst->userData = user_data;
    g_instance = inst;
    return 0;
}

app_control_h watch_instance_initial_request(void) {
    const char* text = getenv("WATCH_LAUNCH_REQUEST");
    if (!text || !*text) return nullptr;
    watch::UniqueBundle b(
        bundle_decode(reinterpret_cast<const bundle_raw*>(text), static_cast<int>(strlen(text))));
    if (!b) {
        dlog_print(DLOG_WARN, kLaunchTag, "malformed WATCH_LAUNCH_REQUEST ignored");
        return nullptr;
    }
    app_control_h request = nullptr;
    appControlFromBundle(b.get(), &request);
    return request;
}

void watch_instance_release(void) {
    Instance* inst = g_instance;
    if (!inst) return;
    g_instance = nullptr;
    for (Connection* c : inst->connections) endConnection(c, false);
    if (inst->listenHandler) ecore_main_fd_handler_del(inst->listenHandler);
    // Remove the records only while they are still ours (a newer instance may have replaced
    // them after this one was declared dead).
    if (readPid(inst->paths.pid) == getpid()) {
        unlink(inst->paths.sock.c_str());
        unlink(inst->paths.pid.c_str());
    }
    delete inst;
}

}  // extern "C"
