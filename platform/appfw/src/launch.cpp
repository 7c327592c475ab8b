// Application instances (pid file + Unix socket) and launching (hand over or start detached).
#include <Ecore.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <new>
#include <string>
#include <vector>

#include "app_control_internal.h"
#include "dlog.h"
#include "fsutil.h"
#include "identity.h"
#include "watch_launch.h"
#include "watch_registry.h"
#include "watch_root.h"

extern char** environ;

namespace {

constexpr const char* kTag = "APP_FRAMEWORK";
constexpr uint32_t kMaxFrame = 1024 * 1024;
constexpr int kIoTimeoutSeconds = 5;
// How long a launch waits for an app that another launch just started to claim its instance.
constexpr int kStartingWaitMs = 5000;
// A start record older than this is ignored (the process never claimed; it is not a framework app).
constexpr int kStartingMaxAgeSeconds = 10;
// How long a launch waits for an instance that is ending to be gone before starting a new one.
constexpr int kEndingWaitMs = 5000;
// sendRequest: the instance closed the connection without answering (it was ending).
constexpr int kInstanceEnded = 1;

struct Paths {
    std::string dir, pid, sock, lock, starting;
};

Paths pathsFor(const std::string& appId) {
    Paths p;
    p.dir = watch::appfw::rootPath("run/apps");
    p.pid = p.dir + "/" + appId + ".pid";
    p.sock = p.dir + "/" + appId + ".sock";
    p.lock = p.dir + "/" + appId + ".lock";
    p.starting = p.dir + "/" + appId + ".starting";
    return p;
}

bool fillAddress(const std::string& path, sockaddr_un* addr) {
    if (path.size() >= sizeof(addr->sun_path)) {
        dlog_print(DLOG_ERROR, kTag, "socket path too long (%zu bytes, limit %zu): %s", path.size(),
                   sizeof(addr->sun_path) - 1, path.c_str());
        return false;
    }
    memset(addr, 0, sizeof *addr);
    addr->sun_family = AF_UNIX;
    memcpy(addr->sun_path, path.c_str(), path.size() + 1);
    return true;
}

pid_t readPid(const std::string& path) {
    std::string text;
    if (watch::appfw::readFile(path, &text) != 0) return 0;
    char* end = nullptr;
    long v = strtol(text.c_str(), &end, 10);
    if (end == text.c_str() || v <= 0 || v > INT32_MAX) return 0;
    return static_cast<pid_t>(v);
}

bool processAlive(pid_t pid) { return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM); }

// A connected, blocking socket to the instance, or -1 (no listener, dead socket, bad path).
int connectTo(const std::string& sockPath) {
    sockaddr_un addr;
    if (!fillAddress(sockPath, &addr)) return -1;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    timeval tv{kIoTimeoutSeconds, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    return fd;
}

// The pid of a live instance whose socket accepts connections, and that connection (when
// wantFd); 0 when not running (no pid file, dead pid, dead or missing socket).
pid_t liveInstance(const Paths& p, int* fdOut) {
    if (fdOut) *fdOut = -1;
    pid_t pid = readPid(p.pid);
    if (!processAlive(pid)) return 0;
    int fd = connectTo(p.sock);
    if (fd < 0) return 0;
    if (fdOut)
        *fdOut = fd;
    else
        close(fd);
    return pid;
}

// The pid of a process a launch started recently that has not claimed its instance yet; 0 when
// none (no record, dead, or too old).
pid_t startingProcess(const Paths& p) {
    struct stat st;
    if (stat(p.starting.c_str(), &st) != 0) return 0;
    if (time(nullptr) - st.st_mtime > kStartingMaxAgeSeconds) return 0;
    pid_t pid = readPid(p.starting);
    return processAlive(pid) ? pid : 0;
}

// ---------------------------------------------------------------------------------------------
// The instance side.

struct Connection;

struct Instance {
    std::string appId;
    Paths paths;
    int listenFd = -1;
    Ecore_Fd_Handler* listenHandler = nullptr;
    watch_instance_request_cb cb = nullptr;
    void* userData = nullptr;
    std::vector<Connection*> connections;
};

struct Connection {
    int fd = -1;
    Ecore_Fd_Handler* handler = nullptr;
    Ecore_Timer* deadline = nullptr;  // a launcher that never completes its frame is dropped
    std::string buffer;
};

Instance* g_instance;

void deliver(app_control_h request) {
    if (g_instance && g_instance->cb) g_instance->cb(request, g_instance->userData);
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
    if (!fromHandler && c->handler) ecore_main_fd_handler_del(c->handler);
    if (c->deadline) ecore_timer_del(c->deadline);
    close(c->fd);
    delete c;
}

Eina_Bool onConnectionDeadline(void* data) {
    auto* c = static_cast<Connection*>(data);
    c->deadline = nullptr;  // this timer ends by returning CANCEL
    dlog_print(DLOG_WARN, kTag, "incomplete launch request dropped");
    closeConnection(c, false);
    return ECORE_CALLBACK_CANCEL;
}

void answer(int fd, unsigned char code) {
    ssize_t n;
    do {
        n = send(fd, &code, 1, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
}

Eina_Bool onConnectionData(void* data, Ecore_Fd_Handler*) {
    auto* c = static_cast<Connection*>(data);
    char buf[4096];
    for (;;) {
        ssize_t n = read(c->fd, buf, sizeof buf);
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
        dlog_print(DLOG_WARN, kTag, "launch request with a bad length %u dropped", len);
        answer(c->fd, 1);
        closeConnection(c, true);
        return ECORE_CALLBACK_CANCEL;
    }
    if (c->buffer.size() < 4 + static_cast<size_t>(len)) return ECORE_CALLBACK_RENEW;
    bundle* req = bundle_decode_wire(b + 4, len);
    app_control_h request = nullptr;
    if (!req || watch::appfw::appControlFromBundle(req, &request) != 0) {
        dlog_print(DLOG_WARN, kTag, "malformed launch request dropped");
        if (req) bundle_free(req);
        answer(c->fd, 1);
        closeConnection(c, true);
        return ECORE_CALLBACK_CANCEL;
    }
    bundle_free(req);
    answer(c->fd, 0);
    closeConnection(c, true);
    deliver(request);
    app_control_destroy(request);
    return ECORE_CALLBACK_CANCEL;
}

Eina_Bool onListenReady(void*, Ecore_Fd_Handler*) {
    if (!g_instance) return ECORE_CALLBACK_CANCEL;
    for (;;) {
        int fd = accept4(g_instance->listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR) continue;
            break;  // EAGAIN: nothing more to accept
        }
        ucred cred{};
        socklen_t len = sizeof cred;
        if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != geteuid()) {
            dlog_print(DLOG_WARN, kTag, "launch request from another user refused");
            close(fd);
            continue;
        }
        auto* c = new (std::nothrow) Connection;
        if (!c) {
            close(fd);
            continue;
        }
        c->fd = fd;
        c->handler =
            ecore_main_fd_handler_add(fd, ECORE_FD_READ, onConnectionData, c, nullptr, nullptr);
        if (!c->handler) {
            close(fd);
            delete c;
            continue;
        }
        c->deadline = ecore_timer_add(kIoTimeoutSeconds, onConnectionDeadline, c);
        g_instance->connections.push_back(c);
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

// ---------------------------------------------------------------------------------------------
// The launcher side.

int sendRequest(int fd, app_control_h request) {
    bundle* b = watch::appfw::appControlToBundle(request);
    if (!b) return APP_CONTROL_ERROR_OUT_OF_MEMORY;
    unsigned char* wire = nullptr;
    size_t len = 0;
    int rc = bundle_encode_wire(b, &wire, &len);
    bundle_free(b);
    if (rc != 0)
        return rc == BUNDLE_ERROR_OUT_OF_MEMORY ? APP_CONTROL_ERROR_OUT_OF_MEMORY
                                                : APP_CONTROL_ERROR_INVALID_PARAMETER;
    if (len == 0 || len > kMaxFrame) {
        free(wire);
        return APP_CONTROL_ERROR_INVALID_PARAMETER;
    }
    std::string frame(4, '\0');
    for (int i = 0; i < 4; ++i) frame[i] = static_cast<char>((len >> (8 * i)) & 0xff);
    frame.append(reinterpret_cast<char*>(wire), len);
    free(wire);
    size_t off = 0;
    while (off < frame.size()) {
        ssize_t n = send(fd, frame.data() + off, frame.size() - off, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            return errno == EAGAIN ? APP_CONTROL_ERROR_TIMED_OUT : APP_CONTROL_ERROR_IO_ERROR;
        off += static_cast<size_t>(n);
    }
    unsigned char ack = 1;
    ssize_t n;
    do {
        n = recv(fd, &ack, 1, 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return APP_CONTROL_ERROR_TIMED_OUT;
    // Closed without an answer: the instance ended (its loop had stopped) before taking it.
    if (n == 0 || (n < 0 && errno == ECONNRESET)) return kInstanceEnded;
    if (n != 1 || ack != 0) return APP_CONTROL_ERROR_LAUNCH_FAILED;
    return APP_CONTROL_ERROR_NONE;
}

// Waits until the process of an instance that is ending has gone (at most kEndingWaitMs).
bool waitForEnd(pid_t pid) {
    for (int waited = 0; waited < kEndingWaitMs; waited += 10) {
        if (!processAlive(pid)) return true;
        usleep(10 * 1000);
    }
    return !processAlive(pid);
}

// Starts exec detached: its own session, reparented to init (double fork; the middle child is
// reaped here), stdin from /dev/null, stdout and stderr appended to the app's log file.
// Messages on the status pipe of a start: the middle child reports the app's pid, the app itself
// reports an exec failure. End of file after the pid means the program is running.
struct StartStatus {
    int kind;  // kStatusPid or kStatusErrno
    int value;
};
constexpr int kStatusPid = 1;
constexpr int kStatusErrno = 2;

// The launch request as text for the started app's environment ("" for an empty request).
std::string encodeInitialRequest(app_control_h request) {
    if (!request) return "";
    bundle* b = watch::appfw::appControlToBundle(request);
    if (!b) return "";
    bundle_raw* raw = nullptr;
    int len = 0;
    std::string out;
    if (bundle_encode(b, &raw, &len) == 0 && raw) out.assign(reinterpret_cast<char*>(raw), len);
    bundle_free_encoded_rawdata(&raw);
    bundle_free(b);
    return out;
}

int startDetached(const watch_app_entry& app, app_control_h request, const Paths& paths) {
    if (access(app.exec, X_OK) != 0) {
        dlog_print(DLOG_ERROR, kTag, "cannot start %s: %s: %s", app.app_id, app.exec,
                   strerror(errno));
        return APP_CONTROL_ERROR_LAUNCH_FAILED;
    }
    std::string logDir = watch::appfw::rootPath("log");
    if (watch::appfw::makeDirs(logDir) != 0) return APP_CONTROL_ERROR_IO_ERROR;
    std::string logPath = logDir + "/" + app.app_id + ".log";
    int logFd = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    int nullFd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    int status[2] = {-1, -1};
    if (logFd < 0 || nullFd < 0 || pipe2(status, O_CLOEXEC) != 0) {
        dlog_print(DLOG_ERROR, kTag, "cannot start %s: %s", app.app_id, strerror(errno));
        if (logFd >= 0) close(logFd);
        if (nullFd >= 0) close(nullFd);
        return APP_CONTROL_ERROR_IO_ERROR;
    }

    // Everything the child needs is prepared here: after fork only async-signal-safe calls.
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e)
        if (strncmp(*e, "WATCH_APP_ID=", 13) != 0 && strncmp(*e, "WATCH_ROOT=", 11) != 0 &&
            strncmp(*e, "WATCH_LAUNCH_REQUEST=", 21) != 0)
            env.emplace_back(*e);
    env.push_back(std::string("WATCH_APP_ID=") + app.app_id);
    env.push_back(std::string("WATCH_ROOT=") + watch_root());
    std::string initial = encodeInitialRequest(request);
    if (!initial.empty()) env.push_back("WATCH_LAUNCH_REQUEST=" + initial);
    std::vector<char*> envp;
    for (auto& s : env) envp.push_back(&s[0]);
    envp.push_back(nullptr);
    std::string exec = app.exec;
    std::string cwd = app.package_dir;
    char* argv[] = {&exec[0], nullptr};

    pid_t child = fork();
    if (child < 0) {
        int err = errno;
        close(logFd);
        close(nullFd);
        close(status[0]);
        close(status[1]);
        dlog_print(DLOG_ERROR, kTag, "cannot start %s: fork: %s", app.app_id, strerror(err));
        return APP_CONTROL_ERROR_LAUNCH_FAILED;
    }
    if (child == 0) {
        close(status[0]);
        setsid();
        pid_t grandchild = fork();
        if (grandchild != 0) {
            StartStatus st{kStatusPid, static_cast<int>(grandchild)};
            if (grandchild < 0) st = StartStatus{kStatusErrno, errno};
            (void)!write(status[1], &st, sizeof st);
            _exit(0);
        }
        dup2(nullFd, 0);
        dup2(logFd, 1);
        dup2(logFd, 2);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &dfl, nullptr);
        if (chdir(cwd.c_str()) != 0) (void)!chdir("/");
#ifdef SYS_close_range
        // Every inherited descriptor above stderr closes on exec (the status pipe already does).
        if (syscall(SYS_close_range, 3U, ~0U, 4U /* CLOSE_RANGE_CLOEXEC */) != 0)
#endif
            for (int fd = 3; fd < 1024; ++fd) fcntl(fd, F_SETFD, FD_CLOEXEC);
        execve(argv[0], argv, envp.data());
        StartStatus st{kStatusErrno, errno};
        (void)!write(status[1], &st, sizeof st);
        _exit(127);
    }
    close(status[1]);
    close(logFd);
    close(nullFd);
    int wst = 0;
    while (waitpid(child, &wst, 0) < 0 && errno == EINTR) {
    }
    // The pid, then end of file once the program runs; an errno when a fork or exec failed.
    pid_t started = 0;
    int childErr = 0;
    for (;;) {
        StartStatus st{};
        ssize_t n = read(status[0], &st, sizeof st);
        if (n < 0 && errno == EINTR) continue;
        if (n != static_cast<ssize_t>(sizeof st)) break;
        if (st.kind == kStatusPid) started = st.value;
        if (st.kind == kStatusErrno) childErr = st.value;
    }
    close(status[0]);
    if (childErr != 0 || started <= 0) {
        dlog_print(DLOG_ERROR, kTag, "cannot start %s: %s: %s", app.app_id, app.exec,
                   strerror(childErr ? childErr : ECHILD));
        return APP_CONTROL_ERROR_LAUNCH_FAILED;
    }
    // Until it claims its instance, the new process is recorded as starting, so a second launch
    // in that window waits for it instead of starting a twin.
    if (watch::appfw::makeDirs(paths.dir) != 0 ||
        watch::appfw::writeFileAtomic(paths.starting, std::to_string(started) + "\n") != 0)
        dlog_print(DLOG_WARN, kTag, "cannot record %s as starting", app.app_id);
    watch::appfw::recordLaunched(started, app.app_id);
    dlog_print(DLOG_INFO, kTag, "started %s (%s, pid %d)", app.app_id, app.exec,
               static_cast<int>(started));
    return APP_CONTROL_ERROR_NONE;
}

}  // namespace

extern "C" {

int watch_instance_claim(const char* app_id, watch_instance_request_cb cb, void* user_data) {
    if (!watch::appfw::isValidId(app_id) || !cb) return -EINVAL;
    if (g_instance) return -EALREADY;
    Paths p = pathsFor(app_id);
    sockaddr_un addr;
    if (!fillAddress(p.sock, &addr)) return -ENAMETOOLONG;
    int rc = watch::appfw::makeDirs(p.dir);
    if (rc != 0) return rc;

    // Claims of the same id are serialised by a lock file, so two starting processes cannot both
    // win.
    int lockFd = open(p.lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lockFd < 0) return -errno;
    while (flock(lockFd, LOCK_EX) != 0 && errno == EINTR) {
    }
    auto unlockAnd = [&](int result) {
        flock(lockFd, LOCK_UN);
        close(lockFd);
        return result;
    };
    pid_t other = liveInstance(p, nullptr);
    if (other != 0 && other != getpid()) {
        dlog_print(DLOG_ERROR, kTag, "%s already runs as pid %d", app_id, static_cast<int>(other));
        return unlockAnd(-EBUSY);
    }
    unlink(p.sock.c_str());  // stale socket of a dead instance
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return unlockAnd(-errno);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 16) != 0) {
        int err = -errno;
        close(fd);
        return unlockAnd(err);
    }
    chmod(p.sock.c_str(), 0600);
    rc = watch::appfw::writeFileAtomic(p.pid, std::to_string(getpid()) + "\n");
    if (rc == 0) unlink(p.starting.c_str());
    if (rc != 0) {
        close(fd);
        unlink(p.sock.c_str());
        return unlockAnd(rc);
    }
    auto* inst = new (std::nothrow) Instance;
    if (!inst) {
        close(fd);
        unlink(p.sock.c_str());
        unlink(p.pid.c_str());
        return unlockAnd(-ENOMEM);
    }
    inst->appId = app_id;
    inst->paths = p;
    inst->listenFd = fd;
    inst->cb = cb;
    inst->userData = user_data;
    inst->listenHandler =
        ecore_main_fd_handler_add(fd, ECORE_FD_READ, onListenReady, nullptr, nullptr, nullptr);
    if (!inst->listenHandler) {
        close(fd);
        unlink(p.sock.c_str());
        unlink(p.pid.c_str());
        delete inst;
        return unlockAnd(-EIO);
    }
    g_instance = inst;
    return unlockAnd(0);
}

app_control_h watch_instance_initial_request(void) {
    const char* text = getenv("WATCH_LAUNCH_REQUEST");
    if (!text || !*text) return nullptr;
    bundle* b =
        bundle_decode(reinterpret_cast<const bundle_raw*>(text), static_cast<int>(strlen(text)));
    if (!b) {
        dlog_print(DLOG_WARN, kTag, "malformed WATCH_LAUNCH_REQUEST ignored");
        return nullptr;
    }
    app_control_h request = nullptr;
    watch::appfw::appControlFromBundle(b, &request);
    bundle_free(b);
    return request;
}

void watch_instance_release(void) {
    Instance* inst = g_instance;
    if (!inst) return;
    g_instance = nullptr;
    for (Connection* c : inst->connections) {
        if (c->handler) ecore_main_fd_handler_del(c->handler);
        if (c->deadline) ecore_timer_del(c->deadline);
        close(c->fd);
        delete c;
    }
    if (inst->listenHandler) ecore_main_fd_handler_del(inst->listenHandler);
    close(inst->listenFd);
    // Remove the records only while they are still ours (a newer instance may have replaced
    // them after this one was declared dead).
    if (readPid(inst->paths.pid) == getpid()) {
        unlink(inst->paths.sock.c_str());
        unlink(inst->paths.pid.c_str());
    }
    delete inst;
}

int watch_launch_app(const char* app_id, app_control_h request) {
    if (!app_id || !*app_id) return APP_CONTROL_ERROR_INVALID_PARAMETER;
    watch_app_entry app;
    int rc = watch_registry_lookup(app_id, &app);
    if (rc == -ENOENT || rc == -EINVAL) {
        dlog_print(DLOG_ERROR, kTag, "launch of %s: not registered", app_id);
        return APP_CONTROL_ERROR_APP_NOT_FOUND;
    }
    if (rc != 0) {
        dlog_print(DLOG_ERROR, kTag, "launch of %s: %s", app_id, watch_registry_last_error());
        return rc == -ENOMEM ? APP_CONTROL_ERROR_OUT_OF_MEMORY : APP_CONTROL_ERROR_IO_ERROR;
    }
    Paths p = pathsFor(app_id);
    sockaddr_un addr;
    if (!fillAddress(p.sock, &addr)) {
        watch_app_entry_clear(&app);
        return APP_CONTROL_ERROR_LAUNCH_FAILED;
    }

    // This process is the instance: deliver on the next main-loop turn (a blocking send to our
    // own socket would wait for a loop that cannot run).
    if (g_instance && g_instance->appId == app_id) {
        watch_app_entry_clear(&app);
        auto* d = new (std::nothrow) SelfDelivery{app_id, nullptr};
        if (!d) return APP_CONTROL_ERROR_OUT_OF_MEMORY;
        rc = request ? app_control_clone(&d->request, request) : app_control_create(&d->request);
        if (rc == 0 && !request) app_control_set_app_id(d->request, app_id);
        if (rc != 0 || !ecore_job_add(onSelfDelivery, d)) {
            if (d->request) app_control_destroy(d->request);
            delete d;
            return rc != 0 ? rc : APP_CONTROL_ERROR_IO_ERROR;
        }
        return APP_CONTROL_ERROR_NONE;
    }

    int fd = -1;
    pid_t running = liveInstance(p, &fd);
    if (running == 0 && startingProcess(p) != 0) {
        for (int waited = 0; waited < kStartingWaitMs && (running = liveInstance(p, &fd)) == 0;
             waited += 10) {
            if (startingProcess(p) == 0) break;  // it died before claiming
            usleep(10 * 1000);
        }
    }
    if (fd >= 0) {
        app_control_h empty = nullptr;
        if (!request) {
            if (app_control_create(&empty) != 0) {
                close(fd);
                watch_app_entry_clear(&app);
                return APP_CONTROL_ERROR_OUT_OF_MEMORY;
            }
            app_control_set_app_id(empty, app_id);
        }
        rc = sendRequest(fd, request ? request : empty);
        close(fd);
        if (empty) app_control_destroy(empty);
        if (rc == kInstanceEnded && waitForEnd(running)) {
            dlog_print(DLOG_INFO, kTag, "launch of %s: the instance ended first, starting anew",
                       app_id);
        } else {
            watch_app_entry_clear(&app);
            if (rc == kInstanceEnded) rc = APP_CONTROL_ERROR_LAUNCH_FAILED;
            if (rc != 0)
                dlog_print(DLOG_ERROR, kTag, "launch of %s: the instance did not take it (%d)",
                           app_id, rc);
            return rc;
        }
    }
    rc = startDetached(app, request, p);
    watch_app_entry_clear(&app);
    return rc;
}

int watch_app_running(const char* app_id, pid_t* pid) {
    if (pid) *pid = 0;
    if (!watch::appfw::isValidId(app_id)) return 0;
    pid_t found = liveInstance(pathsFor(app_id), nullptr);
    if (pid) *pid = found;
    return found != 0 ? 1 : 0;
}

int watch_app_terminate(const char* app_id) {
    pid_t pid = 0;
    if (!watch_app_running(app_id, &pid)) return -ESRCH;
    return kill(pid, SIGTERM) == 0 ? 0 : -errno;
}

}  // extern "C"
