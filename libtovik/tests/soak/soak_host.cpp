// The app side of the voice soak: libtovik initialised and serving actions and app state requests
// on the Ecore main loop, as an app does, answering some at once and some later from a timer,
// registering actions late and holding requests as the driver steers it over the control socket
// (soak_protocol.h). Every callback and completion result is reported back to the driver, which
// checks them against the rules.
//   tovik_soak_host CONTROL_FD
#include <Ecore.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <sstream>
#include <string>

#include "ActionRequestImpl.h"
#include "StateRequestImpl.h"
#include "soak_protocol.h"
#include "tovik.h"

namespace {

// This is the control socket descriptor from argv: every report goes out on it and every command
// comes in on it.
int gControl = -1;

// vsnprintf cuts text longer than kMaxMessage instead of overflowing the buffer.
void report(const char* fmt, ...) {
    char buf[soak::kMaxMessage];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    soak::sendMessage(gControl, buf);
}

// What the app does with one request.
struct Instruction {
    std::string token;
    // The mode is one of now, now2, timer, hold or never. For timer, arg is the delay in
    // milliseconds.
    std::string mode;
    int arg = 0;
};

struct Request {
    tovik_action_h handle = nullptr;
    bool appState = false;
    std::string token;
};

// A second hold with the same token replaces the first entry.
std::map<std::string, Request> gHeld;  // requests waiting for "release", by token
// This is one-shot: the next app state callback takes it and clears it.
Instruction gNextState;                // for the next app state callback; empty token: none

// The completion text is prefixed with C: for app state and T: for actions, so the driver can tell
// which path answered. The library's result is returned for the report.
int complete(const Request& r) {
    return r.appState ? tovik_complete_app_state_request(r.handle, ("C:" + r.token).c_str())
                      : tovik_complete_action_execution(r.handle, ("T:" + r.token).c_str());
}

// The timer owns the Request copy and deletes it once completed; returning cancel makes it fire
// only once.
Eina_Bool onCompleteTimer(void* data) {
    Request* r = static_cast<Request*>(data);
    report("done %s %d", r->token.c_str(), complete(*r));
    delete r;
    return ECORE_CALLBACK_CANCEL;
}

void serve(const Request& r, const Instruction& in) {
    char* name = nullptr;
    tovik_get_action_name(r.handle, &name);
    // The callback report carries the action name, or (none), and the int32 that the handle points
    // at.
    report("cb %s %s %d", r.token.c_str(), name ? name : "(none)",
           *static_cast<const int32_t*>(r.handle));
    free(name);
    if (in.mode == "now") {
        report("done %s %d", r.token.c_str(), complete(r));
    } else if (in.mode == "now2") {
        // now2 completes twice and reports both results, so the driver can check what the second
        // completion returns.
        int first = complete(r);
        report("done %s %d %d", r.token.c_str(), first, complete(r));
    } else if (in.mode == "timer") {
        // For example, arg 250 completes after 0.25 s.
        ecore_timer_add(in.arg / 1000.0, onCompleteTimer, new Request(r));
    } else if (in.mode == "hold") {
        gHeld[r.token] = r;
    } else if (in.mode != "never") {
        report("error %s: unknown mode %s", r.token.c_str(), in.mode.c_str());
    }
}

Instruction parseInstruction(const char* text) {
    Instruction in;
    std::istringstream s(text ? text : "");
    // Fields that are missing keep their defaults of empty and 0; for example, "t7 timer 250"
    // gives token t7, mode timer, arg 250.
    s >> in.token >> in.mode >> in.arg;
    return in;
}

void onAction(tovik_action_h handle, bundle* params, void*) {
    char* text = nullptr;
    bundle_get_str(params, "actionParams", &text);
    Instruction in = parseInstruction(text);
    // A request without a token can't be tracked, so it is reported as an error and never
    // completed.
    if (in.token.empty()) {
        report("error an action request without instructions");
        return;
    }
    serve(Request{handle, false, in.token}, in);
}

void onAppState(tovik_action_h handle, void*) {
    Instruction in = gNextState;
    gNextState = Instruction();
    if (in.token.empty()) {
        report("error an app state request nobody announced");
        return;
    }
    serve(Request{handle, true, in.token}, in);
}

Eina_Bool onLateRegistration(void* data) {
    std::string* name = static_cast<std::string*>(data);
    tovik_set_action_execution_cb(name->c_str(), onAction, nullptr);
    report("registered %s", name->c_str());
    delete name;
    return ECORE_CALLBACK_CANCEL;
}

void release(const std::string& token) {
    auto it = gHeld.find(token);
    if (it == gHeld.end()) {
        report("error release of %s, which is not held", token.c_str());
        return;
    }
    Request r = it->second;
    gHeld.erase(it);
    report("done %s %d", token.c_str(), complete(r));
}

void expire(const std::string& token) {
    auto it = gHeld.find(token);
    // Reports 1 only when the token is held and the singleton's expediteCheckTimer returns true.
    // The request stays in gHeld either way.
    bool fired =
        it != gHeld.end() &&
        (it->second.appState ? tovik::StateRequestImpl::getInstance()->expediteCheckTimer()
                             : tovik::ActionRequestImpl::getInstance()->expediteCheckTimer());
    report("expired %s %d", token.c_str(), fired ? 1 : 0);
}

void command(const std::string& line) {
    std::istringstream s(line);
    std::string verb, a, b;
    s >> verb >> a;
    // set, unset, late, state and state-next are acknowledged with "ok". release, expire, ping and
    // unknown verbs send their own report instead, and quit sends nothing.
    if (verb == "set") {
        tovik_set_action_execution_cb(a.c_str(), onAction, nullptr);
    } else if (verb == "unset") {
        tovik_unset_action_execution_cb(a.c_str());
    } else if (verb == "late") {
        int ms = 0;
        s >> ms;
        ecore_timer_add(ms / 1000.0, onLateRegistration, new std::string(a));
    } else if (verb == "state") {
        tovik_set_app_state_request_cb(a == "on" ? onAppState : nullptr, nullptr);
    } else if (verb == "state-next") {
        // Parses everything after the verb, so "state-next t3 hold" gives token t3 and mode hold.
        gNextState = parseInstruction(line.c_str() + strlen("state-next"));
    } else if (verb == "release") {
        return release(a);
    } else if (verb == "expire") {
        return expire(a);
    } else if (verb == "ping") {
        return report("pong");
    } else if (verb == "quit") {
        ecore_main_loop_quit();
        return;
    } else {
        return report("error unknown command %s", verb.c_str());
    }
    report("ok");
}

Eina_Bool onControl(void*, Ecore_Fd_Handler*) {
    std::string line;
    // A failed receive ends the loop and removes this handler.
    if (!soak::receiveMessage(gControl, line)) {
        // The driver is gone.
        ecore_main_loop_quit();
        return ECORE_CALLBACK_CANCEL;
    }
    command(line);
    return ECORE_CALLBACK_RENEW;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s CONTROL_FD\n", argv[0]);
        return 64;
    }
    gControl = atoi(argv[1]);
    ecore_init();
    int r = tovik_initialize();
    // The always-present action is registered before the control handler is added and before
    // "ready" is sent.
    if (r == TOVIK_ERROR_NONE)
        r = tovik_set_action_execution_cb(soak::kActionAlways, onAction, nullptr);
    if (r != TOVIK_ERROR_NONE) {
        fprintf(stderr, "tovik_soak_host: libtovik did not start (%d)\n", r);
        return 1;
    }
    ecore_main_fd_handler_add(gControl, ECORE_FD_READ, onControl, nullptr, nullptr, nullptr);
    report("ready");
    ecore_main_loop_begin();
    // Runs once the main loop has ended, whether from quit or from a lost driver.
    tovik_unset_app_state_request_cb();
    tovik_deinitialize();
    ecore_shutdown();
    return 0;
}
