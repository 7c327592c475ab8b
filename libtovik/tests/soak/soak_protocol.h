// The voice soak's two processes: the driver (one assistant process with a few connections) and
// the host (an app serving voice requests with libtovik). Besides the rpc-port traffic under test,
// they share a control socket (SOCK_SEQPACKET, one text message per packet):
//
//   driver -> host                      host -> driver
//   set NAME / unset NAME               ok
//   late NAME MS                        ok, and "registered NAME" once it is registered MS later
//   state on / state off                ok (app state callback registered / removed)
//   state-next TOKEN MODE ARG           ok (how the next app state callback behaves)
//   release TOKEN                       done TOKEN RESULT (completes a held request)
//   expire TOKEN                        expired TOKEN 0|1 (its 30 s check fires now)
//   ping                                pong
//   quit                                (the host deinitialises and exits 0)
//
// and, unasked, "cb TOKEN ACTION SLOT" for every callback the library makes, "done TOKEN RESULT
// [RESULT2]" for every completion the host makes by itself, "error TEXT" for anything unexpected.
//
// An action request carries "TOKEN MODE ARG" in "actionParams"; modes: "now" (complete inside the
// callback), "now2" (complete twice inside it), "timer" (complete ARG ms later from a timer),
// "hold" (wait for "release"), "never" (never complete: the 30 s check answers).
#pragma once

#include <errno.h>
#include <sys/socket.h>

#include <string>

namespace soak {

inline constexpr const char* kAgentId = "org.example.soak-agent";
inline constexpr const char* kActionAlways = "SoakAction";  // registered for the whole run
inline constexpr int kLateActions = 4;                      // "SoakLate0" .. "SoakLate3"
inline constexpr size_t kMaxMessage = 512;

inline std::string lateAction(int i) { return "SoakLate" + std::to_string(i); }

inline bool sendMessage(int fd, const std::string& text) {
    ssize_t n;
    do {
        n = send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(text.size());
}

// One message, or false at the end of the stream (or on an error).
inline bool receiveMessage(int fd, std::string& text) {
    char buf[kMaxMessage];
    ssize_t n;
    do {
        n = recv(fd, buf, sizeof buf, 0);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return false;
    text.assign(buf, static_cast<size_t>(n));
    return true;
}

}  // namespace soak
