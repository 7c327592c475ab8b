// Where an application's instance records live, and whether the instance is alive.
#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/time.h>

#include "dlog.h"
#include "fsutil.h"
#include "launch_internal.h"
#include "watch_file.h"

namespace watch::appfw {

namespace {

// A connected, blocking socket to the instance, or none (no listener, dead socket, bad path).
UniqueFd connectTo(const std::string& sockPath) {
    // Returns an empty descriptor both when the path is too long (already logged by fillAddress)
    // and when the socket or connect fails, for example when a stale socket file has no listener.
    sockaddr_un addr;
    if (!fillAddress(sockPath, &addr)) return UniqueFd();
    UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd || connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        return UniqueFd();
    // Without these timeouts a send or recv to an instance that stopped serving would block
    // forever; with them, it fails with EAGAIN after kIoTimeoutSeconds.
    timeval tv{kIoTimeoutSeconds, 0};
    setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    return fd;
}

}  // namespace

// Example: appId "clock" gives "<root>/run/apps/clock.pid", ".sock", ".lock" and ".starting";
// appId is not checked here.
InstancePaths instancePaths(const std::string& appId) {
    InstancePaths p;
    p.dir = rootPath("run/apps");
    p.pid = p.dir + "/" + appId + ".pid";
    p.sock = p.dir + "/" + appId + ".sock";
    p.lock = p.dir + "/" + appId + ".lock";
    p.starting = p.dir + "/" + appId + ".starting";
    return p;
}

bool fillAddress(const std::string& path, sockaddr_un* addr) {
    // sun_path must also hold the terminating NUL, so a path exactly as long as sun_path is
    // refused.
    if (path.size() >= sizeof(addr->sun_path)) {
        dlog_print(DLOG_ERROR, kLaunchTag, "socket path too long (%zu bytes, limit %zu): %s",
                   path.size(), sizeof(addr->sun_path) - 1, path.c_str());
        return false;
    }
    memset(addr, 0, sizeof *addr);
    addr->sun_family = AF_UNIX;
    memcpy(addr->sun_path, path.c_str(), path.size() + 1);
    return true;
}

pid_t readPid(const std::string& path) {
    std::string text;
    if (watch::readFile(path, &text) != 0) return 0;
    char* end = nullptr;
    long v = strtol(text.c_str(), &end, 10);
    // "1234\n" gives 1234 because trailing text is ignored; empty text, zero, negatives and values
    // above INT32_MAX give 0.
    if (end == text.c_str() || v <= 0 || v > INT32_MAX) return 0;
    return static_cast<pid_t>(v);
}

// EPERM means the process exists under another user, so it counts as alive; the pid > 0 check
// keeps kill away from process groups.
bool processAlive(pid_t pid) { return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM); }

pid_t liveInstance(const InstancePaths& paths, UniqueFd* connection) {
    // Cleared first so every 0 return leaves the caller with no connection.
    if (connection) connection->reset();
    pid_t pid = readPid(paths.pid);
    // A live pid alone is not enough: an unrelated process holding a reused pid fails the connect
    // below and counts as not running.
    if (!processAlive(pid)) return 0;
    UniqueFd fd = connectTo(paths.sock);
    if (!fd) return 0;
    if (connection) *connection = std::move(fd);
    return pid;
}

}  // namespace watch::appfw
