// The launcher side: hands a launch request to the running instance, or starts the application.
#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "app_control_internal.h"
#include "bundle_handle.h"
#include "dlog.h"
#include "fsutil.h"
#include "launch_internal.h"
#include "watch_launch.h"

namespace watch::appfw {

namespace {

// How long a launch waits for an app that another launch just started to claim its instance.
constexpr int kStartingWaitMs = 5000;
// A start record older than this is ignored (the process never claimed; it is not a framework app).
constexpr int kStartingMaxAgeSeconds = 10;
// How long a launch waits for an instance that is ending to be gone before starting a new one.
constexpr int kEndingWaitMs = 5000;
// sendRequest: the instance closed the connection without answering (it was ending).
constexpr int kInstanceEnded = 1;

// A registry entry, cleared when it goes out of scope.
struct AppEntry {
    watch_app_entry entry{};
    AppEntry() = default;
    AppEntry(const AppEntry&) = delete;
    AppEntry& operator=(const AppEntry&) = delete;
    ~AppEntry() { watch_app_entry_clear(&entry); }
};

// The pid of a process a launch started recently that has not claimed its instance yet; 0 when
// none (no record, dead, or too old).
pid_t startingProcess(const InstancePaths& p) {
    struct stat st;
    if (stat(p.starting.c_str(), &st) != 0) return 0;
    if (time(nullptr) - st.st_mtime > kStartingMaxAgeSeconds) return 0;
    pid_t pid = readPid(p.starting);
    return processAlive(pid) ? pid : 0;
}

// The request as one frame: its byte count (u32 little-endian), then its wire encoding.
int encodeFrame(app_control_h request, std::string* frame) {
    UniqueBundle b(appControlToBundle(request));
    if (!b) return APP_CONTROL_ERROR_OUT_OF_MEMORY;
    unsigned char* wire = nullptr;
    size_t len = 0;
    int rc = bundle_encode_wire(b.get(), &wire, &len);
    if (rc != 0)
        return rc == BUNDLE_ERROR_OUT_OF_MEMORY ? APP_CONTROL_ERROR_OUT_OF_MEMORY
                                                : APP_CONTROL_ERROR_INVALID_PARAMETER;
    if (len > 0 && len <= kMaxFrame) {
        frame->assign(4, '\0');
        for (int i = 0; i < 4; ++i) (*frame)[i] = static_cast<char>((len >> (8 * i)) & 0xff);
        frame->append(reinterpret_cast<char*>(wire), len);
    }
    free(wire);
    return frame->empty() ? APP_CONTROL_ERROR_INVALID_PARAMETER : APP_CONTROL_ERROR_NONE;
}

// Sends the request and reads the instance's answer. An APP_CONTROL_ERROR_* code, or
// kInstanceEnded.
int sendRequest(int fd, app_control_h request) {
    std::string frame;
    int rc = encodeFrame(request, &frame);
    if (rc != APP_CONTROL_ERROR_NONE) return rc;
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

// Sends the request (an empty one for appId when NULL) over a connection to the instance.
int handOver(UniqueFd connection, const char* appId, app_control_h request) {
    app_control_h empty = nullptr;
    if (!request) {
        if (app_control_create(&empty) != 0) return APP_CONTROL_ERROR_OUT_OF_MEMORY;
        app_control_set_app_id(empty, appId);
    }
    int rc = sendRequest(connection.get(), request ? request : empty);
    if (empty) app_control_destroy(empty);
    return rc;
}

// Waits until the process of an instance that is ending has gone (at most kEndingWaitMs).
bool waitForEnd(pid_t pid) {
    for (int waited = 0; waited < kEndingWaitMs; waited += 10) {
        if (!processAlive(pid)) return true;
        usleep(10 * 1000);
    }
    return !processAlive(pid);
}

// The running instance and a connection to it; when a launch has just started the app, waits for
// it to claim its instance first. 0 when none runs.
pid_t findInstance(const InstancePaths& p, UniqueFd* connection) {
    pid_t running = liveInstance(p, connection);
    if (running != 0 || startingProcess(p) == 0) return running;
    for (int waited = 0; waited < kStartingWaitMs && (running = liveInstance(p, connection)) == 0;
         waited += 10) {
        if (startingProcess(p) == 0) break;  // it died before claiming
        usleep(10 * 1000);
    }
    return running;
}

// The registry entry of appId: 0 or an APP_CONTROL_ERROR_* code (logged).
int lookupApp(const char* appId, watch_app_entry* app) {
    int rc = watch_registry_lookup(appId, app);
    if (rc == -ENOENT || rc == -EINVAL) {
        dlog_print(DLOG_ERROR, kLaunchTag, "launch of %s: not registered", appId);
        return APP_CONTROL_ERROR_APP_NOT_FOUND;
    }
    if (rc != 0) {
        dlog_print(DLOG_ERROR, kLaunchTag, "launch of %s: %s", appId, watch_registry_last_error());
        return rc == -ENOMEM ? APP_CONTROL_ERROR_OUT_OF_MEMORY : APP_CONTROL_ERROR_IO_ERROR;
    }
    return APP_CONTROL_ERROR_NONE;
}

}  // namespace

}  // namespace watch::appfw

using namespace watch::appfw;

extern "C" {

int watch_launch_app(const char* app_id, app_control_h request) {
    if (!app_id || !*app_id) return APP_CONTROL_ERROR_INVALID_PARAMETER;
    AppEntry app;
    int rc = lookupApp(app_id, &app.entry);
    if (rc != APP_CONTROL_ERROR_NONE) return rc;
    InstancePaths p = instancePaths(app_id);
    sockaddr_un addr;
    if (!fillAddress(p.sock, &addr)) return APP_CONTROL_ERROR_LAUNCH_FAILED;

    // This process is the instance: deliver on the next main-loop turn (a blocking send to our
    // own socket would wait for a loop that cannot run).
    if (isOwnInstance(app_id)) return deliverToOwnInstance(app_id, request);

    watch::UniqueFd connection;
    pid_t running = findInstance(p, &connection);
    if (connection) {
        rc = handOver(std::move(connection), app_id, request);
        if (rc != kInstanceEnded || !waitForEnd(running)) {
            if (rc == kInstanceEnded) rc = APP_CONTROL_ERROR_LAUNCH_FAILED;
            if (rc != 0)
                dlog_print(DLOG_ERROR, kLaunchTag,
                           "launch of %s: the instance did not take it (%d)", app_id, rc);
            return rc;
        }
        dlog_print(DLOG_INFO, kLaunchTag, "launch of %s: the instance ended first, starting anew",
                   app_id);
    }
    return startDetached(app.entry, request, p);
}

int watch_app_running(const char* app_id, pid_t* pid) {
    if (pid) *pid = 0;
    if (!isValidId(app_id)) return 0;
    pid_t found = liveInstance(instancePaths(app_id), nullptr);
    if (pid) *pid = found;
    return found != 0 ? 1 : 0;
}

int watch_app_terminate(const char* app_id) {
    pid_t pid = 0;
    if (!watch_app_running(app_id, &pid)) return -ESRCH;
    return kill(pid, SIGTERM) == 0 ? 0 : -errno;
}

}  // extern "C"
