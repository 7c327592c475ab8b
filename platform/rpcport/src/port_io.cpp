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

double nowSeconds() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // CLOCK_MONOTONIC keeps deadlines unaffected by wall-clock changes.
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

namespace {

// Guards gPorts and gNextSerial.
std::mutex gPortsMutex;
// Addresses of registered ports. Membership is how portAlive tells whether a handle still refers
// to a live port.
std::unordered_set<const rpc_port_s*> gPorts;
// Starts at 1, so a registered port's serial is never 0.
uint64_t gNextSerial = 1;

// Waits until fd has the event or the deadline passes; false on timeout or poll failure.
bool waitFor(int fd, short events, double deadline) {
    for (;;) {
        double left = deadline - nowSeconds();
        if (left <= 0) return false;
        pollfd p{fd, events, 0};
        // The remaining time is recomputed after each EINTR. The +1 rounds up: with 0.0004 s left
        // the timeout is 1 ms, not 0, so poll does not return early and spin. POLLERR and POLLHUP
        // also count as ready, and the following recv or send reports the error.
        int r = poll(&p, 1, static_cast<int>(left * 1000) + 1);
        if (r > 0) return true;
        if (r < 0 && errno != EINTR) return false;
    }
}

}  // namespace

void registerPort(rpc_port_s* port) {
    std::lock_guard<std::mutex> lock(gPortsMutex);
    // Each registration gets a fresh serial, even for an address used before.
    port->serial = gNextSerial++;
    gPorts.insert(port);
}

void unregisterPort(rpc_port_s* port) {
    std::lock_guard<std::mutex> lock(gPortsMutex);
    gPorts.erase(port);
}

bool portAlive(const rpc_port_s* port) {
    std::lock_guard<std::mutex> lock(gPortsMutex);
    return port && gPorts.count(port);
}

bool portAlive(const rpc_port_s* port, uint64_t serial) {
    std::lock_guard<std::mutex> lock(gPortsMutex);
    return port && gPorts.count(port) && port->serial == serial;
}

void breakPort(rpc_port_s* port, const char* why) {
    // Idempotent through broken. shutdown, not close, keeps the descriptor number valid for the
    // owner to close. The partner socket goes down too, so a connection never stays half open.
    if (port->broken) return;
    dlog_print(DLOG_ERROR, RPC_PORT_TAG, "closing connection (fd %d): %s", port->fd, why);
    port->broken = true;
    if (port->fd >= 0) shutdown(port->fd, SHUT_RDWR);
    if (port->partner && port->partner->fd >= 0) {
        port->partner->broken = true;
        shutdown(port->partner->fd, SHUT_RDWR);
    }
}

namespace {

uint32_t le32(const uint8_t* b) {
    return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
           static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
}

bool validLength(rpc_port_s* port, uint32_t n) {
    // A count of 0 or over 4 MiB breaks the connection, because the stream can no longer be split
    // into frames.
    if (n != 0 && n <= RPC_PORT_PARCEL_MAX_SIZE) return true;
    char why[64];
    snprintf(why, sizeof why, "bad frame length %u", n);
    breakPort(port, why);
    return false;
}

}  // namespace

// Progress lives in the port (headGot, body, bodyGot), so calls resume where the last one stopped.
// First the 4-byte count arrives, then a body of that size. Partial means the socket had no more.
// Once ready, nothing further is read until the frame is taken or dropped.
Pump pumpFrame(rpc_port_s* port) {
    if (port->fd < 0 || port->broken) return Pump::Closed;
    while (!port->ready) {
        uint8_t* dst;
        size_t want;
        if (port->headGot < 4) {
            dst = port->head + port->headGot;
            want = 4 - port->headGot;
        } else {
            dst = port->body.data() + port->bodyGot;
            want = port->body.size() - port->bodyGot;
        }
        ssize_t n = recv(port->fd, dst, want, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Pump::Partial;
        if (n <= 0) {
            // End of stream or a read error with no header byte is a boundary, reported as a plain
            // close. The same inside a frame breaks the port.
            if (port->headGot == 0) return Pump::Closed;
            breakPort(port, "peer closed inside a frame");
            return Pump::Error;
        }
        if (port->headGot < 4) {
            port->headGot += static_cast<size_t>(n);
            // The count may arrive in pieces, for example 1 byte and then 3.
            if (port->headGot < 4) continue;
            uint32_t len = le32(port->head);
            if (!validLength(port, len)) return Pump::Error;
            try {
                port->body.assign(len, 0);
            } catch (const std::bad_alloc&) {
                breakPort(port, "out of memory for frame");
                return Pump::Error;
            }
            port->bodyGot = 0;
            continue;
        }
        port->bodyGot += static_cast<size_t>(n);
        if (port->bodyGot == port->body.size()) port->ready = true;
    }
    // Activity is stamped only when a whole frame has arrived.
    port->lastActivity = nowSeconds();
    return Pump::Ready;
}

// True when a frame's count has started arriving but the frame is not complete.
bool partialFrame(const rpc_port_s* port) { return !port->ready && port->headGot > 0; }

void dropReadyFrame(rpc_port_s* port) {
    if (!port->ready) return;
    dlog_print(DLOG_WARN, RPC_PORT_TAG, "dropped an unread parcel of %zu bytes", port->body.size());
    port->ready = false;
    port->headGot = 0;
    port->bodyGot = 0;
    // Swapping with an empty vector releases the body's capacity. The cleared counters make the
    // next pump start a new frame.
    std::vector<uint8_t>().swap(port->body);
}

int readFrame(rpc_port_s* port, std::vector<uint8_t>& body) {
    if (port->fd < 0 || port->broken) return RPC_PORT_ERROR_IO_ERROR;
    if (port->ready) {
        // Fast path: the gathered body is handed over by swap without copying, and the port is
        // reset for the next frame.
        body.swap(port->body);
        std::vector<uint8_t>().swap(port->body);
        port->ready = false;
        port->headGot = 0;
        port->bodyGot = 0;
        return RPC_PORT_ERROR_NONE;
    }
    // Not gathered by the loop: finish it here, within the port's bound (a proxy waiting for its
    // reply). Bytes already gathered are part of it.
    double deadline = nowSeconds() + port->readTimeout;
    for (;;) {
        Pump r = pumpFrame(port);
        // The recursive call now takes the fast path, since ready is set.
        if (r == Pump::Ready) return readFrame(port, body);
        if (r == Pump::Closed) {
            breakPort(port, "peer closed");
            return RPC_PORT_ERROR_IO_ERROR;
        }
        if (r == Pump::Error) return RPC_PORT_ERROR_IO_ERROR;
        if (!waitFor(port->fd, POLLIN, deadline)) {
            if (port->headGot == 0) {
                // Nothing arrived: the stream is still in step, only this read fails.
                dlog_print(DLOG_ERROR, RPC_PORT_TAG, "no parcel arrived within %.1f s",
                           port->readTimeout);
            } else {
                // Part of a frame arrived, so the stream is out of step and the connection must
                // close.
                breakPort(port, "frame not completed in time");
            }
            return RPC_PORT_ERROR_IO_ERROR;
        }
    }
}

namespace {

// Sends as much of the frame as the socket takes now: the byte count, or -1 with errno set.
ssize_t sendSome(int fd, const uint8_t* head, size_t headLen, const uint8_t* data, size_t len,
                 size_t sent) {
    iovec iov[2];
    int cnt = 0;
    // Before the count is done, the iovecs are the rest of the count plus all the data. After
    // that, only the rest of the data: with len 10 and sent 6, data+2 for 8 bytes.
    if (sent < headLen) {
        iov[cnt++] = {const_cast<uint8_t*>(head) + sent, headLen - sent};
        iov[cnt++] = {const_cast<uint8_t*>(data), len};
    } else {
        iov[cnt++] = {const_cast<uint8_t*>(data) + (sent - headLen), len - (sent - headLen)};
    }
    msghdr msg{};
    msg.msg_iov = iov;
    msg.msg_iovlen = cnt;
    ssize_t n;
    do {
        // MSG_NOSIGNAL turns a broken pipe into EPIPE instead of SIGPIPE. MSG_DONTWAIT keeps the
        // call from blocking.
        n = sendmsg(fd, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    return n;
}

bool wouldBlock() { return errno == EAGAIN || errno == EWOULDBLOCK; }

// A queued port: send what goes now, keep the rest for flushQueue.
int queueFrame(rpc_port_s* port, const uint8_t* head, const uint8_t* data, size_t len) {
    const size_t total = len + 4;
    size_t sent = 0;
    // A direct send is tried only when nothing is queued, so frames are never reordered.
    if (queuedBytes(port) == 0) {
        ssize_t n = sendSome(port->fd, head, 4, data, len, 0);
        if (n < 0 && !wouldBlock()) {
            dlog_print(DLOG_ERROR, RPC_PORT_TAG, "send failed: %s", strerror(errno));
            return RPC_PORT_ERROR_IO_ERROR;
        }
        // An EAGAIN result counts as 0 bytes sent, and the whole frame is queued.
        sent = n > 0 ? static_cast<size_t>(n) : 0;
    }
    port->lastActivity = nowSeconds();
    if (sent == total) return RPC_PORT_ERROR_NONE;
    // The bound counts what is already waiting plus this frame's unsent rest.
    if (queuedBytes(port) + total - sent > kMaxQueuedBytes) {
        char why[96];
        snprintf(why, sizeof why, "the peer does not read: over %zu bytes wait for it",
                 kMaxQueuedBytes);
        breakPort(port, why);
        return RPC_PORT_ERROR_IO_ERROR;
    }
    // When everything queued has already gone out, the buffer is reset so it does not grow without
    // end.
    if (port->outSent > 0 && port->outSent == port->out.size()) {
        port->out.clear();
        port->outSent = 0;
    }
    try {
        // Skips what went out: with sent 2, count bytes 2 and 3 and then all the data are queued;
        // with sent 7, the data from offset 3.
        if (sent < 4) port->out.insert(port->out.end(), head + sent, head + 4);
        size_t from = sent > 4 ? sent - 4 : 0;
        port->out.insert(port->out.end(), data + from, data + len);
    } catch (const std::bad_alloc&) {
        breakPort(port, "out of memory for the output queue");
        return RPC_PORT_ERROR_IO_ERROR;
    }
    if (port->onBacklog) port->onBacklog(port);
    return RPC_PORT_ERROR_NONE;
}

}  // namespace

size_t queuedBytes(const rpc_port_s* port) { return port->out.size() - port->outSent; }

// Pending leaves the unsent rest for a later call. Done releases the buffer's memory.
Flush flushQueue(rpc_port_s* port) {
    while (queuedBytes(port) > 0) {
        if (port->fd < 0 || port->broken) return Flush::Error;
        ssize_t n;
        do {
            n = send(port->fd, port->out.data() + port->outSent, queuedBytes(port),
                     MSG_NOSIGNAL | MSG_DONTWAIT);
        } while (n < 0 && errno == EINTR);
        if (n < 0 && wouldBlock()) return Flush::Pending;
        if (n <= 0) {
            breakPort(port, "send failed");
            return Flush::Error;
        }
        port->outSent += static_cast<size_t>(n);
    }
    std::vector<uint8_t>().swap(port->out);
    port->outSent = 0;
    return Flush::Done;
}

int writeFrame(rpc_port_s* port, const uint8_t* data, size_t len) {
    if (port->fd < 0 || port->broken) return RPC_PORT_ERROR_IO_ERROR;
    if (len == 0 || len > RPC_PORT_PARCEL_MAX_SIZE) return RPC_PORT_ERROR_INVALID_PARAMETER;
    // The count is encoded little-endian, matching le32 on the reading side.
    uint8_t head[4] = {static_cast<uint8_t>(len), static_cast<uint8_t>(len >> 8),
                       static_cast<uint8_t>(len >> 16), static_cast<uint8_t>(len >> 24)};
    if (port->queued) return queueFrame(port, head, data, len);
    size_t total = len + sizeof head, sent = 0;
    // A proxy's send waits for a stalled stub, within a bound.
    double deadline = nowSeconds() + 5.0;
    while (sent < total) {
        ssize_t n = sendSome(port->fd, head, sizeof head, data, len, sent);
        if (n >= 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (wouldBlock() && waitFor(port->fd, POLLOUT, deadline)) continue;
        int err = errno;
        if (sent > 0) breakPort(port, "send failed inside a frame");
        dlog_print(DLOG_ERROR, RPC_PORT_TAG, "send failed: %s", strerror(err));
        return RPC_PORT_ERROR_IO_ERROR;
    }
    port->lastActivity = nowSeconds();
    return RPC_PORT_ERROR_NONE;
}

bool validName(const char* name) {
    // Each name must be a single non-empty path component, so it cannot escape the run/rpc-port
    // directory.
    if (!name || !*name || strchr(name, '/') || !strcmp(name, ".") || !strcmp(name, ".."))
        return false;
    return true;
}

int socketPath(const std::string& appId, const std::string& portName, std::string& dir,
               std::string& path) {
    if (!validName(appId.c_str()) || !validName(portName.c_str()))
        return RPC_PORT_ERROR_INVALID_PARAMETER;
    dir = std::string(watch_root()) + "/run/rpc-port/" + appId;
    path = dir + "/" + portName;
    // sun_path needs room for a terminating NUL, so the path must be shorter than the field: at
    // most 107 bytes with Linux's 108-byte field.
    if (path.size() >= sizeof(sockaddr_un{}.sun_path)) {
        dlog_print(DLOG_ERROR, RPC_PORT_TAG,
                   "socket path is %zu bytes, over the %zu-byte limit of Unix sockets: %s",
                   path.size(), sizeof(sockaddr_un{}.sun_path) - 1, path.c_str());
        return RPC_PORT_ERROR_NAME_TOO_LONG;
    }
    return RPC_PORT_ERROR_NONE;
}

}  // namespace rpcport
