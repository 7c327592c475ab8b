// The stub's accepting half: the listening socket, the limits per peer process, and the hello
// of each accepted socket.
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <iterator>

#include "dlog.h"
#include "peer_text.h"
#include "rpc-port-parcel.h"
#include "stub_internal.h"

namespace rpcport::stub {

using watch::dlogEscape;

namespace {

// Accepts sockets on the stub's listening fd and holds each as a Pending until its hello parcel,
// framed by a 4-byte little-endian length that le32 decodes, has been read and handed to onHello.
// onListenReadable drains the backlog and refuses peers of another uid through peerPid; admit
// applies the per-peer limits kept in the shared peers map, then registers a read handler and a
// hello timer, and readHello fills the head and then the body. Every pending socket leaves through
// closePending, and each closed socket must be matched by socketClosed so the per-peer counts
// return to zero. reportPeer logs refusals at most once a second per peer and erases peer entries
// that have gone idle.
uint32_t le32(const uint8_t* b) {
    return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
           static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
}

// Parses a complete hello body; false with the reason when it is malformed.
bool parseHello(const std::vector<uint8_t>& body, std::string& sender, std::string& instance,
                int& type, std::string& why) {
    rpc_port_parcel_h p = nullptr;
    if (rpc_port_parcel_create_from_raw(&p, body.data(), body.size()) != 0) return false;
    int version = 0;
    char* a = nullptr;
    char* i = nullptr;
    // The reads run in wire order (version, sender, instance, port type), and read_end then
    // requires that no byte follows; the && chain stops at the first failure, so version stays 0
    // in the message when even it could not be read.
    bool ok = rpc_port_parcel_read_int32(p, &version) == 0 && version == kHelloVersion &&
              rpc_port_parcel_read_string(p, &a) == 0 && rpc_port_parcel_read_string(p, &i) == 0 &&
              rpc_port_parcel_read_int32(p, &type) == 0 && rpc_port_parcel_read_end(p) == 0;
    if (!ok) {
        why = "bad hello (version " + std::to_string(version) + ")";
    } else if (!*a || !*i || (type != RPC_PORT_PORT_MAIN && type != RPC_PORT_PORT_CALLBACK)) {
        why = "bad hello: empty id or port type " + std::to_string(type);
        ok = false;
    }
    if (ok) {
        sender = a;
        instance = i;
    }
    // a or i may have been allocated even when a later read failed; free(nullptr) does nothing, so
    // both are freed on every path.
    free(a);
    free(i);
    rpc_port_parcel_destroy(p);
    return ok;
}

// Done means p has been erased from the stub's pending list and must not be touched again.
enum class HelloRead { Waiting, Done };

// Reads what has arrived of a pending socket's hello; once it is whole (or bad) the pending
// socket is gone and its fd joins a connection or is closed.
HelloRead readHello(Pending* p) {
    rpc_port_stub_s* s = p->stub;
    for (;;) {
        uint8_t* dst;
        size_t want;
        // The head is filled first; only once all 4 bytes are in is the body, sized from it,
        // filled.
        if (p->headGot < 4) {
            dst = p->head + p->headGot;
            want = 4 - p->headGot;
        } else {
            dst = p->body.data() + p->bodyGot;
            want = p->body.size() - p->bodyGot;
        }
        // MSG_DONTWAIT keeps the main loop from blocking; partial reads are kept in p and resumed
        // on the next readable event.
        ssize_t n = recv(p->fd, dst, want, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return HelloRead::Waiting;
        // 0 is an orderly close and any other error is fatal; both close the fd, which also gives
        // back the peer's awaitingHello slot.
        if (n <= 0) {
            reportPeer(s, p->pid, "closed before its hello");
            closePending(s, p, true);
            return HelloRead::Done;
        }
        if (p->headGot < 4) {
            p->headGot += static_cast<size_t>(n);
            if (p->headGot < 4) continue;
            uint32_t len = le32(p->head);
            // The length is checked before the resize so a peer cannot force a large allocation:
            // 00 10 00 00 gives 4096 and is accepted, 01 10 00 00 gives 4097 and is refused.
            if (len == 0 || len > kMaxHello) {
                reportPeer(s, p->pid, "bad hello frame length " + std::to_string(len));
                closePending(s, p, true);
                return HelloRead::Done;
            }
            p->body.resize(len);
            continue;
        }
        p->bodyGot += static_cast<size_t>(n);
        if (p->bodyGot < p->body.size()) continue;
        std::string sender, instance, why;
        int type = -1;
        // fd and pid are copied out because closePending destroys p.
        const int fd = p->fd;
        const pid_t pid = p->pid;
        bool ok = parseHello(p->body, sender, instance, type, why);
        if (!ok) reportPeer(s, pid, why);
        // The pending handler is deleted before the fd gets a handler of its connection.
        closePending(s, p, !ok);
        // closePending kept the fd open, so the slot is released here instead; sockets stays
        // counted because the fd lives on in a connection.
        if (ok) {
            s->peers[pid].awaitingHello--;
            onHello(s, fd, pid, sender, instance, type);
        }
        return HelloRead::Done;
    }
}

// busy marks a callback as running; leaveCallback afterwards releases whatever was closed
// meanwhile.
Eina_Bool onPendingReadable(void* data, Ecore_Fd_Handler*) {
    Pending* p = static_cast<Pending*>(data);
    rpc_port_stub_s* s = p->stub;
    s->busy++;
    readHello(p);
    leaveCallback(s);
    return ECORE_CALLBACK_RENEW;
}

Eina_Bool onPendingTimeout(void* data) {
    Pending* p = static_cast<Pending*>(data);
    reportPeer(p->stub, p->pid, "no hello within " + std::to_string(int(kHelloTimeout)) + " s");
    // The timer is cleared before closePending so it does not delete the timer that is firing;
    // returning CANCEL lets Ecore remove it.
    p->timer = nullptr;
    closePending(p->stub, p, true);
    return ECORE_CALLBACK_CANCEL;
}

// The peer's pid, or 0 when it must be refused (credentials unreadable, another user).
pid_t peerPid(int fd) {
    // SO_PEERCRED gives the uid and pid of the process that connected.
    ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) {
        dlog_print(DLOG_ERROR, RPC_PORT_TAG, "cannot read peer credentials: %s", strerror(errno));
        return 0;
    }
    if (cred.uid != geteuid()) {
        dlog_print(DLOG_ERROR, RPC_PORT_TAG, "refused peer pid %d of uid %u (ours is %u)", cred.pid,
                   cred.uid, geteuid());
        return 0;
    }
    // A non-positive pid cannot be told apart from the refusal value, so it is refused too.
    return cred.pid > 0 ? cred.pid : 0;
}

Eina_Bool onListenReadable(void* data, Ecore_Fd_Handler*);

Eina_Bool onAcceptPauseOver(void* data) {
    auto* s = static_cast<rpc_port_stub_s*>(data);
    // The timer is gone once this returns CANCEL, so the pointer is cleared before stopAccepting
    // could delete it again.
    s->acceptPause = nullptr;
    startAccepting(s);
    return ECORE_CALLBACK_CANCEL;
}

// Out of descriptors: the pending connection stays in the backlog, and accepting pauses instead
// of spinning on the same failure.
void pauseAccepting(rpc_port_stub_s* s, int err) {
    // One line per starvation episode; starved is cleared on the next successful accept.
    if (!s->starved)
        dlog_print(DLOG_ERROR, RPC_PORT_TAG, "accept failed: %s; accepting paused", strerror(err));
    s->starved = true;
    // stopAccepting also deletes any earlier pause timer, so at most one is armed, and the cleared
    // listenHandler ends the accept loop.
    stopAccepting(s);
    s->acceptPause = ecore_timer_add(kAcceptPause, onAcceptPauseOver, s);
}

// Takes an accepted socket in as pending, within its peer's share.
void admit(rpc_port_stub_s* s, int fd, pid_t pid) {
    Peer& peer = s->peers[pid];
    // sockets is raised before the check and refuse lowers it through socketClosed: with 512 held,
    // the 513th counts 513, is refused and leaves 512.
    peer.sockets++;
    if (peer.sockets > kMaxSocketsPerPeer) {
        refuse(s, pid, fd, "it holds " + std::to_string(kMaxSocketsPerPeer) + " sockets already");
        return;
    }
    // awaitingHello is raised only after both checks pass, so a refused socket never holds a hello
    // slot.
    if (peer.awaitingHello >= kMaxAwaitingHelloPerPeer) {
        refuse(s, pid, fd,
               std::to_string(kMaxAwaitingHelloPerPeer) + " of its sockets still owe their hello");
        return;
    }
    peer.awaitingHello++;
    auto owned = std::make_unique<Pending>();
    Pending* p = owned.get();
    p->stub = s;
    p->fd = fd;
    p->pid = pid;
    p->handler = ecore_main_fd_handler_add(
        fd, static_cast<Ecore_Fd_Handler_Flags>(ECORE_FD_READ | ECORE_FD_ERROR), onPendingReadable,
        p, nullptr, nullptr);
    p->timer = ecore_timer_add(kHelloTimeout, onPendingTimeout, p);
    // The list now owns p; readHello may erase it, so p is not used after that call.
    s->pending.push_back(std::move(owned));
    // A proxy says hello as soon as it connects: most hellos are here already.
    readHello(p);
}

Eina_Bool onListenReadable(void* data, Ecore_Fd_Handler*) {
    rpc_port_stub_s* s = static_cast<rpc_port_stub_s*>(data);
    s->busy++;
    // Drains the backlog until accept would block, the stub is destroyed, or accepting was stopped
    // from inside the loop.
    while (!s->destroyed && s->listenHandler) {
        int fd = accept4(s->listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR) continue;
            // Descriptor or memory shortage pauses accepting, EAGAIN means the backlog is empty,
            // and other errors are only logged; all of them end this round.
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                pauseAccepting(s, errno);
            else if (errno != EAGAIN && errno != EWOULDBLOCK)
                dlog_print(DLOG_ERROR, RPC_PORT_TAG, "accept failed: %s", strerror(errno));
            break;
        }
        if (s->starved) {
            dlog_print(DLOG_INFO, RPC_PORT_TAG, "accepting again");
            s->starved = false;
        }
        // A refused pid is closed before it touches peers, so it consumes no share.
        pid_t pid = peerPid(fd);
        if (pid == 0)
            close(fd);
        else
            admit(s, fd, pid);
    }
    leaveCallback(s);
    return ECORE_CALLBACK_RENEW;
}

}  // namespace

void startAccepting(rpc_port_stub_s* s) {
    // Does nothing when already accepting or when there is no listening socket.
    if (s->listenHandler || s->listenFd < 0) return;
    s->listenHandler = ecore_main_fd_handler_add(s->listenFd, ECORE_FD_READ, onListenReadable, s,
                                                 nullptr, nullptr);
}

void stopAccepting(rpc_port_stub_s* s) {
    if (s->listenHandler) {
        ecore_main_fd_handler_del(s->listenHandler);
        s->listenHandler = nullptr;
    }
    // Cancelling the pause as well keeps a stub stopped during a pause from restarting when the
    // timer fires.
    if (s->acceptPause) {
        ecore_timer_del(s->acceptPause);
        s->acceptPause = nullptr;
    }
}

void closePending(rpc_port_stub_s* s, Pending* p, bool closeFd) {
    if (p->handler) ecore_main_fd_handler_del(p->handler);
    if (p->timer) ecore_timer_del(p->timer);
    if (closeFd && p->fd >= 0) {
        close(p->fd);
        // Only a socket that leaves without its hello gives its slot back here; closeFd false
        // means the fd was handed to a connection.
        s->peers[p->pid].awaitingHello--;
        socketClosed(s, p->pid);
    }
    for (auto it = s->pending.begin(); it != s->pending.end(); ++it) {
        if (it->get() == p) {
            // Erasing destroys the Pending, so p dangles once this returns.
            s->pending.erase(it);
            return;
        }
    }
}

namespace {

// A peer's entry is kept while it holds sockets, and for a second after its last report so that
// its reports stay rate-limited.
bool idlePeer(const Peer& peer, double now) {
    // lastReport starts at -1e9, so a peer never reported is idle as soon as its counts reach
    // zero; one reported at 10.0 stays until 11.0.
    return peer.sockets <= 0 && peer.awaitingHello <= 0 && now - peer.lastReport >= 1.0;
}

}  // namespace

void socketClosed(rpc_port_stub_s* s, pid_t pid) {
    auto it = s->peers.find(pid);
    if (it == s->peers.end()) return;
    it->second.sockets--;
    // A non-idle entry stays and is swept by a later reportPeer.
    if (idlePeer(it->second, nowSeconds())) s->peers.erase(it);
}

void reportPeer(rpc_port_stub_s* s, pid_t pid, const std::string& why) {
    Peer& peer = s->peers[pid];
    // Each call is counted; three refusals at 5.0, 5.2 and 5.5 log 1 at 5.0, and the next line, at
    // 6.0 or later, carries 3.
    peer.unreported++;
    const double now = nowSeconds();
    if (now - peer.lastReport < 1.0) return;
    dlog_print(DLOG_ERROR, RPC_PORT_TAG, "closed %u socket(s) of pid %d: %s", peer.unreported,
               static_cast<int>(pid), dlogEscape(why).c_str());
    peer.lastReport = now;
    peer.unreported = 0;
    // Sweeps other peers that became idle, so entries left only by refusals do not accumulate.
    for (auto it = s->peers.begin(); it != s->peers.end();)
        it = idlePeer(it->second, now) && it->first != pid ? s->peers.erase(it) : std::next(it);
}

void refuse(rpc_port_stub_s* s, pid_t pid, int fd, const std::string& why) {
    // The report runs before socketClosed, so the entry carries a fresh lastReport and survives
    // for the rate limit.
    close(fd);
    reportPeer(s, pid, why);
    socketClosed(s, pid);
}

}  // namespace rpcport::stub
