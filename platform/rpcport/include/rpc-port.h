/*
 * rpc-port: a stub (server) and proxy (client) over Unix domain stream sockets, with every event
 * delivered on the Ecore main loop.
 *
 * A stub of application A with port name P listens on
 *     "<device root>/run/rpc-port/<A>/<P>"      (directory mode 0700)
 * A connection is two stream sockets, main and callback. The proxy opens the callback socket,
 * then the main socket, and starts each with a hello parcel (int32 version 1, string proxy app id,
 * string instance id, int32 port type 0 main / 1 callback). The stub pairs the two by instance id
 * and raises "connected" once both have said hello; from then on it reads the main socket.
 * Peers whose uid differs from the stub's are refused. Parcels are framed as a u32 little-endian
 * byte count N (1 <= N <= 4 MiB) followed by N bytes; any framing or hello error closes only that
 * connection. Log tag "RPC_PORT"; text from peers is escaped in log lines.
 *
 * The sender of a connection is who the kernel says the peer process is, never its hello alone:
 * its hello must name the app it is (watch_app_verify_identity, from SO_PEERCRED's pid), and
 * both sockets of a connection come from one process. The stub defends itself against peers that
 * misbehave, each bound per peer process so that no peer uses up another's share:
 *   - its writes never block: what a peer does not read is queued, and a peer with more than one
 *     largest parcel (plus 64 KiB) waiting is disconnected;
 *   - a peer holds at most 512 sockets, at most 32 of them still owing their hello; a socket
 *     gets 3 s for its hello and then 3 s to see its partner;
 *   - a connection that neither receives nor sends a parcel for 60 s is closed (the environment
 *     variable WATCH_RPC_PORT_IDLE_TIMEOUT, in seconds, shortens that for tests);
 *   - out of descriptors, accepting pauses for 0.1 s instead of spinning.
 *
 * Error codes are negative errno values.
 */
#ifndef WATCH_RPC_PORT_H
#define WATCH_RPC_PORT_H

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    RPC_PORT_ERROR_NONE = 0,
    RPC_PORT_ERROR_IO_ERROR = -5,           /* -EIO: socket failure, closed or unknown peer */
    RPC_PORT_ERROR_OUT_OF_MEMORY = -12,     /* -ENOMEM */
    RPC_PORT_ERROR_PERMISSION_DENIED = -13, /* -EACCES: peer of another uid */
    RPC_PORT_ERROR_INVALID_PARAMETER = -22, /* -EINVAL: bad argument or malformed data */
    RPC_PORT_ERROR_NAME_TOO_LONG = -36,     /* -ENAMETOOLONG: socket path over 107 bytes */
    RPC_PORT_ERROR_TIMED_OUT = -110,        /* -ETIMEDOUT: the stub's socket never appeared */
    RPC_PORT_ERROR_NOT_FOUND = -2,          /* -ENOENT: app id not registered / no such port */
} rpc_port_error_e;

typedef enum {
    RPC_PORT_PORT_MAIN = 0,
    RPC_PORT_PORT_CALLBACK = 1,
} rpc_port_port_type_e;

/* One side of one socket of a connection. Owned by the stub or proxy; valid until the
 * connection's "disconnected" event returns (or its owner is destroyed). */
typedef struct rpc_port_s* rpc_port_h;
typedef struct rpc_port_stub_s* rpc_port_stub_h;
typedef struct rpc_port_proxy_s* rpc_port_proxy_h;

/* ---- stub ---- */

/* sender: the proxy's app id; instance: the connection's instance id (unique per connection). */
typedef void (*rpc_port_stub_connected_event_cb)(const char* sender, const char* instance,
                                                 void* user_data);
typedef void (*rpc_port_stub_disconnected_event_cb)(const char* sender, const char* instance,
                                                    void* user_data);
/* Called when the main port of a connection has a parcel to read; read it with
 * rpc_port_parcel_create_from_port(&parcel, port). If the callback returns without reading it,
 * the parcel is discarded. A non-zero return is logged; the connection stays open (a framing or
 * primitive error while reading closes it). */
typedef int (*rpc_port_stub_received_event_cb)(const char* sender, const char* instance,
                                               rpc_port_h port, void* user_data);

/* port_name: one path component (no '/', not "." or ".."). The stub app id is app_get_id(). */
int rpc_port_stub_create(rpc_port_stub_h* h, const char* port_name);
/* Closes every connection (without raising "disconnected") and removes the socket file. */
int rpc_port_stub_destroy(rpc_port_stub_h h);
/* Binds and listens. INVALID_PARAMETER for a bad handle; IO_ERROR for every other failure, each
 * logged with its cause: no app id, socket path over the 108-byte Unix socket limit, socket
 * directory not ours, port already served by a live stub, already listening. */
int rpc_port_stub_listen(rpc_port_stub_h h);
int rpc_port_stub_add_connected_event_cb(rpc_port_stub_h h, rpc_port_stub_connected_event_cb cb,
                                         void* user_data);
int rpc_port_stub_add_disconnected_event_cb(rpc_port_stub_h h,
                                            rpc_port_stub_disconnected_event_cb cb,
                                            void* user_data);
int rpc_port_stub_add_received_event_cb(rpc_port_stub_h h, rpc_port_stub_received_event_cb cb,
                                        void* user_data);
/* The main or callback port of a connected instance. INVALID_PARAMETER for bad arguments,
 * IO_ERROR when no connected instance has that id. */
int rpc_port_stub_get_port(rpc_port_stub_h h, rpc_port_port_type_e type, const char* instance,
                           rpc_port_h* port);

/* ---- proxy ---- */

/* receiver: the stub's app id; port_name: the stub's port name. port: the main port.
 * A proxy reads the reply to each call synchronously from the main port right after sending it
 * (rpc_port_parcel_create_from_port waits for it); only the callback port raises "received". */
typedef void (*rpc_port_proxy_connected_event_cb)(const char* receiver, const char* port_name,
                                                  rpc_port_h port, void* user_data);
typedef void (*rpc_port_proxy_disconnected_event_cb)(const char* receiver, const char* port_name,
                                                     void* user_data);
/* The connection could not be made (app not registered, socket never appeared, refused). */
typedef void (*rpc_port_proxy_rejected_event_cb)(const char* receiver, const char* port_name,
                                                 void* user_data);
/* The callback port has a parcel to read: rpc_port_proxy_get_port(h, RPC_PORT_PORT_CALLBACK)
 * then rpc_port_parcel_create_from_port. An unread parcel is discarded after the callback. */
typedef void (*rpc_port_proxy_received_event_cb)(const char* receiver, const char* port_name,
                                                 void* user_data);

int rpc_port_proxy_create(rpc_port_proxy_h* h);
int rpc_port_proxy_destroy(rpc_port_proxy_h h);
/* Asynchronous: returns 0 once the attempt has started; "connected" or "rejected" follows on the
 * main loop. A stub app that is not running is launched (watch_launch_app) and its socket waited
 * for (at most 10 s); a running one that ends without opening its port (it was terminating) is
 * launched anew. Errors returned at once: INVALID_PARAMETER, IO_ERROR (already connected). */
int rpc_port_proxy_connect(rpc_port_proxy_h h, const char* appid, const char* port_name);
/* Blocking variant: returns 0 connected (the connected event is raised before return), or
 * NOT_FOUND (app not registered), TIMED_OUT, PERMISSION_DENIED, NAME_TOO_LONG, IO_ERROR. */
int rpc_port_proxy_connect_sync(rpc_port_proxy_h h, const char* appid, const char* port_name);
int rpc_port_proxy_add_connected_event_cb(rpc_port_proxy_h h, rpc_port_proxy_connected_event_cb cb,
                                          void* user_data);
int rpc_port_proxy_add_disconnected_event_cb(rpc_port_proxy_h h,
                                             rpc_port_proxy_disconnected_event_cb cb,
                                             void* user_data);
int rpc_port_proxy_add_rejected_event_cb(rpc_port_proxy_h h, rpc_port_proxy_rejected_event_cb cb,
                                         void* user_data);
int rpc_port_proxy_add_received_event_cb(rpc_port_proxy_h h, rpc_port_proxy_received_event_cb cb,
                                         void* user_data);
/* IO_ERROR when not connected. */
int rpc_port_proxy_get_port(rpc_port_proxy_h h, rpc_port_port_type_e type, rpc_port_h* port);

#ifdef __cplusplus
}
#endif

#endif
