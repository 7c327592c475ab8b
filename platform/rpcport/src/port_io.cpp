// Framing over the non-blocking sockets of rpc-port ports, and the registry of live ports.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <mutex>
#include <unordered_set>

#include "dlog.h"
#include "rpc-port-parcel.h"
#include "rpc_port_internal.h"
#include "watch_root.h"

namespace rpcport {

namespace {

std::mutex gPortsMutex;
std::unordered_set<const rpc_port_s*> gPorts;
uint64_t gNextSerial = 1;

double nowSeconds()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

// Waits until fd has the event or the deadline passes; false on timeout or poll failure.
bool waitFor(int fd, short events, double deadline)
{
    for (;;) {
        double left = deadline - nowSeconds();
        if (left <= 0)
            return false;
        pollfd p{fd, events, 0};
        int r = poll(&p, 1, static_cast<int>(left * 1000) + 1);
        if (r > 0)
            return true;
        if (r < 0 && errno != EINTR)
            return false;
    }
}

// 0, or -EIO on error/EOF/timeout. got receives how many bytes arrived before a failure.
int readExact(int fd, uint8_t* buf, size_t len, double deadline, size_t& got)
{
    got = 0;
    while (got < len) {
        ssize_t n = recv(fd, buf + got, len - got, MSG_DONTWAIT);
        if (n > 0) {
            got += static_cast<size_t>(n);
            continue;
        }
        if (n == 0)
            return -EPIPE;
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return -EIO;
        if (!waitFor(fd, POLLIN, deadline))
            return -ETIMEDOUT;
    }
    return 0;
}

}  // namespace

void registerPort(rpc_port_s* port)
{
    std::lock_guard<std::mutex> lock(gPortsMutex);
    port->serial = gNextSerial++;
    gPorts.insert(port);
}

void unregisterPort(rpc_port_s* port)
{
    std::lock_guard<std::mutex> lock(gPortsMutex);
    gPorts.erase(port);
}

bool portAlive(const rpc_port_s* port)
{
    std::lock_guard<std::mutex> lock(gPortsMutex);
    return port && gPorts.count(port);
}

bool portAlive(const rpc_port_s* port, uint64_t serial)
{
    std::lock_guard<std::mutex> lock(gPortsMutex);
    return port && gPorts.count(port) && port->serial == serial;
}

void breakPort(rpc_port_s* port, const char* why)
{
    if (port->broken)
        return;
    dlog_print(DLOG_ERROR, RPC_PORT_TAG, "closing connection (fd %d): %s", port->fd, why);
    port->broken = true;
    if (port->fd >= 0)
        shutdown(port->fd, SHUT_RDWR);
}

int readFrame(rpc_port_s* port, std::vector<uint8_t>& body)
{
    if (port->fd < 0 || port->broken)
        return RPC_PORT_ERROR_IO_ERROR;
    double deadline = nowSeconds() + port->readTimeout;
    uint8_t head[4];
    size_t got = 0;
    int r = readExact(port->fd, head, sizeof head, deadline, got);
    if (r == -ETIMEDOUT && got == 0) {
        // Nothing was announced: the stream is still in step, only this read fails.
        dlog_print(DLOG_ERROR, RPC_PORT_TAG, "no parcel arrived within %.1f s", port->readTimeout);
        return RPC_PORT_ERROR_IO_ERROR;
    }
    if (r != 0) {
        breakPort(port, r == -EPIPE && got == 0 ? "peer closed" : "truncated frame header");
        return RPC_PORT_ERROR_IO_ERROR;
    }
    uint32_t n = static_cast<uint32_t>(head[0]) | static_cast<uint32_t>(head[1]) << 8 |
                 static_cast<uint32_t>(head[2]) << 16 | static_cast<uint32_t>(head[3]) << 24;
    if (n == 0 || n > RPC_PORT_PARCEL_MAX_SIZE) {
        char why[64];
        snprintf(why, sizeof why, "bad frame length %u", n);
        breakPort(port, why);
        return RPC_PORT_ERROR_IO_ERROR;
    }
    try {
        body.resize(n);
    } catch (const std::bad_alloc&) {
        breakPort(port, "out of memory for frame");
        return RPC_PORT_ERROR_OUT_OF_MEMORY;
    }
    r = readExact(port->fd, body.data(), n, deadline, got);
    if (r != 0) {
        char why[80];
        snprintf(why, sizeof why, "truncated frame (%zu of %u bytes)", got, n);
        breakPort(port, why);
        return RPC_PORT_ERROR_IO_ERROR;
    }
    port->consumed++;
    return RPC_PORT_ERROR_NONE;
}

int writeFrame(rpc_port_s* port, const uint8_t* data, size_t len)
{
    if (port->fd < 0 || port->broken)
        return RPC_PORT_ERROR_IO_ERROR;
    if (len == 0 || len > RPC_PORT_PARCEL_MAX_SIZE)
        return RPC_PORT_ERROR_INVALID_PARAMETER;
    uint8_t head[4] = {static_cast<uint8_t>(len), static_cast<uint8_t>(len >> 8),
                       static_cast<uint8_t>(len >> 16), static_cast<uint8_t>(len >> 24)};
    size_t total = len + sizeof head, sent = 0;
    // A peer that stops reading may stall a send; give up after a bound instead of blocking
    // the main loop forever.
    double deadline = nowSeconds() + 5.0;
    while (sent < total) {
        iovec iov[2];
        int cnt = 0;
        if (sent < sizeof head) {
            iov[cnt++] = {head + sent, sizeof head - sent};
            iov[cnt++] = {const_cast<uint8_t*>(data), len};
        } else {
            iov[cnt++] = {const_cast<uint8_t*>(data) + (sent - sizeof head), total - sent};
        }
        msghdr msg{};
        msg.msg_iov = iov;
        msg.msg_iovlen = cnt;
        ssize_t n = sendmsg(port->fd, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (errno == EINTR)
            continue;
        if ((errno == EAGAIN || errno == EWOULDBLOCK) && waitFor(port->fd, POLLOUT, deadline))
            continue;
        int err = errno;
        if (sent > 0)
            breakPort(port, "send failed inside a frame");
        dlog_print(DLOG_ERROR, RPC_PORT_TAG, "send failed: %s", strerror(err));
        return RPC_PORT_ERROR_IO_ERROR;
    }
    return RPC_PORT_ERROR_NONE;
}

void discardFrame(rpc_port_s* port)
{
    std::vector<uint8_t> body;
    if (readFrame(port, body) == RPC_PORT_ERROR_NONE)
        dlog_print(DLOG_WARN, RPC_PORT_TAG, "dropped an unread parcel of %zu bytes", body.size());
}

Readable probe(int fd)
{
    char c;
    ssize_t n = recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n > 0)
        return Readable::Data;
    if (n == 0)
        return Readable::Closed;
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
        return Readable::Nothing;
    return Readable::Closed;
}

bool setNonBlocking(int fd)
{
    int fl = fcntl(fd, F_GETFL);
    if (fl < 0 || fcntl(fd, F_SETFL, fl | O_NONBLOCK) < 0)
        return false;
    return fcntl(fd, F_SETFD, FD_CLOEXEC) == 0;
}

bool validName(const char* name)
{
    if (!name || !*name || strchr(name, '/') || !strcmp(name, ".") || !strcmp(name, ".."))
        return false;
    return true;
}

int socketPath(const std::string& appId, const std::string& portName, std::string& dir,
               std::string& path)
{
    if (!validName(appId.c_str()) || !validName(portName.c_str()))
        return RPC_PORT_ERROR_INVALID_PARAMETER;
    dir = std::string(watch_root()) + "/run/rpc-port/" + appId;
    path = dir + "/" + portName;
    if (path.size() >= sizeof(sockaddr_un{}.sun_path)) {
        dlog_print(DLOG_ERROR, RPC_PORT_TAG,
                   "socket path is %zu bytes, over the %zu-byte limit of Unix sockets: %s",
                   path.size(), sizeof(sockaddr_un{}.sun_path) - 1, path.c_str());
        return RPC_PORT_ERROR_NAME_TOO_LONG;
    }
    return RPC_PORT_ERROR_NONE;
}

}  // namespace rpcport
