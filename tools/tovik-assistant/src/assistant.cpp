/*
 * Implements the assistant side of the "message" interface over rpc-port. parseOptions turns argv
 * into Options, and buildRequest packs them into a bundle. run connects a proxy, registers a
 * response channel with SetCB and sends the request with Send. It then runs the Ecore loop until
 * an answer arrives, the connection drops or the timer fires. Session holds the state shared by
 * exchange and the three event callbacks, each of which stops the loop. The answer is printed as
 * JSON and mapped to an exit code, and the channel is removed unless the peer has already
 * disconnected.
 */
#include "assistant.h"

#include <Ecore.h>
#include <errno.h>
#include <glib.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "bundle_handle.h"
#include "json_text.h"
#include "rpc_port_handle.h"

namespace assistant {

namespace {

constexpr const char* kPortName = "message";
constexpr const char* kDefaultSender = "com.vantrel.tovik-assistant";

// Method ids of the "message" interface.
constexpr int kMethodResult = 0;
// Each parcel starts with one of these ids as an int32. The app's ResponseCB calls carry
// kMethodCallback, and replies to our own calls start with kMethodResult.
constexpr int kMethodCallback = 1;
constexpr int kMethodSetCb = 2;
constexpr int kMethodUnsetCb = 3;
constexpr int kMethodSend = 4;
// The delegate id this peer registers.
constexpr int kDelegateId = 1;

// Accepts plain decimal digits only. A leading sign is refused because strtoull would turn "-1"
// into a huge value, and errno catches anything above 2^64-1. Example: "42" gives 42, "42x" fails.
bool parseU64(const char* s, uint64_t& out) {
    if (!s || !*s || *s == '-' || *s == '+') return false;
    errno = 0;
    char* end = nullptr;
    unsigned long long v = strtoull(s, &end, 10);
    if (errno || *end) return false;
    out = v;
    return true;
}

// Seconds must lie in (0, 86400]; !(v > 0) also rejects NaN. Example: "0.5" passes, while "0" and
// "90000" fail.
bool parseSeconds(const char* s, double& out) {
    if (!s || !*s) return false;
    errno = 0;
    char* end = nullptr;
    double v = strtod(s, &end);
    if (errno || *end || !(v > 0) || v > 24 * 3600) return false;
    out = v;
    return true;
}

// Two lowercase hex digits per byte, high nibble first; bytes 0x0a 0xff give "0aff".
std::string hex(const void* data, size_t len) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    const unsigned char* b = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < len; ++i) {
        s += digits[b[i] >> 4];
        s += digits[b[i] & 15];
    }
    return s;
}

// Reads 8 bytes as little-endian, the order buildRequest writes the request id in: 01 00 00 00 00
// 00 00 00 gives 1. The caller must provide 8 readable bytes.
uint64_t le64(const void* data) {
    const unsigned char* b = static_cast<const unsigned char*>(data);
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(b[i]) << (8 * i);
    return v;
}

// Accumulator for bundle_foreach; first decides whether a comma goes before the next key.
struct JsonState {
    std::string out;
    bool first = true;
};

void jsonEntry(const char* key, const int type, const bundle_keyval_t* kv, void* data) {
    auto* st = static_cast<JsonState*>(data);
    if (!st->first) st->out += ',';
    st->first = false;
    tooltext::appendJsonString(st->out, key, strlen(key));
    st->out += ':';
    // String arrays become JSON strings, read with their stored sizes; any other array becomes hex
    // strings.
    if (bundle_keyval_type_is_array(kv) == 1) {
        void** items = nullptr;
        unsigned int count = 0;
        size_t* sizes = nullptr;
        bundle_keyval_get_array_val(kv, &items, &count, &sizes);
        st->out += '[';
        for (unsigned int i = 0; i < count; ++i) {
            if (i) st->out += ',';
            if (type == BUNDLE_TYPE_STR_ARRAY)
                tooltext::appendJsonString(st->out, static_cast<const char*>(items[i]), sizes[i]);
            else
                st->out += '"' + hex(items[i], sizes[i]) + '"';
        }
        st->out += ']';
        return;
    }
    void* val = nullptr;
    size_t size = 0;
    bundle_keyval_get_basic_val(kv, &val, &size);
    if (type == BUNDLE_TYPE_STR) {
        tooltext::appendJsonString(st->out, static_cast<const char*>(val), size);
    } else if (size == 8) {
        st->out += std::to_string(le64(val));
    } else {
        st->out += '"' + hex(val, size) + '"';
    }
}

// The state of one request while the loop waits for its answer.
struct Session {
    watch::UniqueProxy proxy;
    const Options* opts = nullptr;
    // Sent with SetCB and checked against every ResponseCB, so responses meant for another
    // registration are ignored.
    int sequence = 0;
    // Holds the first accepted answer only; later matching responses are dropped.
    watch::UniqueBundle answer;
    std::string responder;
    // disconnected and timedOut tell exchange why the loop stopped when no answer came.
    bool disconnected = false;
    bool timedOut = false;
};

// Run as an Ecore job, so the loop quits after the current proxy callback has returned.
void stopLoop(void*) { ecore_main_loop_quit(); }

// Reads a ResponseCB invocation from the callback port; keeps it when it answers our request.
void onReceived(const char*, const char*, void* data) {
    auto* s = static_cast<Session*>(data);
    rpc_port_h port = nullptr;
    watch::UniqueParcel in;
    // Reads the parcel waiting on the callback port; if either step fails, the event is dropped.
    if (rpc_port_proxy_get_port(s->proxy.get(), RPC_PORT_PORT_CALLBACK, &port) != 0 ||
        rpc_port_parcel_create_from_port(in.out(), port) != 0)
        return;
    int method = -1, id = -1, seq = -1;
    bool once = false;
    char* app = nullptr;
    watch::UniqueBundle b;
    // A ResponseCB carries, in order: method id, delegate id, sequence, once flag, sender app id
    // and bundle. Reading stops at the first field that fails.
    bool ok = rpc_port_parcel_read_int32(in.get(), &method) == 0 && method == kMethodCallback &&
              rpc_port_parcel_read_int32(in.get(), &id) == 0 &&
              rpc_port_parcel_read_int32(in.get(), &seq) == 0 &&
              rpc_port_parcel_read_bool(in.get(), &once) == 0 &&
              rpc_port_parcel_read_string(in.get(), &app) == 0 &&
              rpc_port_parcel_read_bundle(in.get(), b.out()) == 0;
    in.reset();
    if (!ok) {
        fprintf(stderr, "tovik-assistant: ignoring a malformed parcel (method %d)\n", method);
    } else if (id != kDelegateId || seq != s->sequence) {
        fprintf(stderr, "tovik-assistant: ignoring a response for delegate %d/%d\n", id, seq);
    } else {
        void* rid = nullptr;
        size_t size = 0;
        // Only a different 8-byte requestId is rejected; an answer with no requestId, or one of
        // another size, is accepted as ours.
        if (bundle_get_byte(b.get(), "requestId", &rid, &size) == BUNDLE_ERROR_NONE && size == 8 &&
            le64(rid) != s->opts->requestId) {
            fprintf(stderr, "tovik-assistant: ignoring the answer to request %llu\n",
                    static_cast<unsigned long long>(le64(rid)));
        } else if (!s->answer) {
            s->answer = std::move(b);
            s->responder = app ? app : "";
            ecore_job_add(stopLoop, nullptr);
        }
    }
    // app is freed on every path, including a malformed parcel where it may still be null.
    free(app);
}

// A dropped connection ends the wait; exchange then reports no answer unless one was already
// taken.
void onDisconnected(const char*, const char*, void* data) {
    static_cast<Session*>(data)->disconnected = true;
    ecore_job_add(stopLoop, nullptr);
}

// Returning CANCEL deletes this timer, which is why exchange does not delete it again after a
// time-out.
Eina_Bool onTimeout(void* data) {
    static_cast<Session*>(data)->timedOut = true;
    ecore_main_loop_quit();
    return ECORE_CALLBACK_CANCEL;
}

// Sends a method call and reads its int32 result. 0 or an error message.
bool call(rpc_port_proxy_h proxy, rpc_port_parcel_h out, int* result, std::string& error) {
    rpc_port_h main = nullptr;
    int r = rpc_port_proxy_get_port(proxy, RPC_PORT_PORT_MAIN, &main);
    if (r == 0) r = rpc_port_parcel_send(out, main);
    if (r != 0) {
        error = "sending failed (" + std::to_string(r) + ")";
        return false;
    }
    if (!result) return true;
    watch::UniqueParcel in;
    r = rpc_port_parcel_create_from_port(in.out(), main);
    if (r != 0) {
        error = "no reply (" + std::to_string(r) + ")";
        return false;
    }
    int head = -1;
    bool ok = rpc_port_parcel_read_int32(in.get(), &head) == 0 && head == kMethodResult &&
              rpc_port_parcel_read_int32(in.get(), result) == 0;
    if (!ok) error = "malformed reply";
    return ok;
}

// A new parcel that starts with a method id.
watch::UniqueParcel methodParcel(int method) {
    // Callers append the method's arguments after the id.
    watch::UniqueParcel p;
    rpc_port_parcel_create(p.out());
    rpc_port_parcel_write_int32(p.get(), method);
    return p;
}

// Maps a connect error to a hint for the message; unlisted codes get a generic text.
const char* connectError(int r) {
    switch (r) {
        case RPC_PORT_ERROR_NOT_FOUND:
            return "the application is not installed";
        case RPC_PORT_ERROR_TIMED_OUT:
            return "its \"message\" port did not appear in time";
        case RPC_PORT_ERROR_PERMISSION_DENIED:
            return "its port belongs to another user";
        case RPC_PORT_ERROR_NAME_TOO_LONG:
            return "the socket path is too long";
        default:
            return "connection failed";
    }
}

}  // namespace

std::string usage(const char* prog) {
    return std::string("usage: ") + prog +
           " --app ID (--action NAME | --app-state) [--param KEY=VALUE]... [--request-id N]\n"
           "       [--timeout S] [--sender ID]\n"
           "Sends an action (or, with --app-state, a \"getAppContext\" request) to the app's\n"
           "\"message\" port and prints the answer bundle as one JSON object: strings as strings,\n"
           "an 8-byte byte value (the request id) as an unsigned number, other byte values as "
           "hex.\n"
           "  --request-id N  unsigned 64-bit request id (default: milliseconds since the epoch)\n"
           "  --timeout S     seconds to wait for the answer after sending (default 40)\n"
           "  --sender ID     our application id (default: $WATCH_APP_ID, else " +
           kDefaultSender +
           ")\n"
           "Exit status: 0 ACTION_EXECUTION_SUCCESS, 1 any other answer, 2 no answer in time or\n"
           "no connection, 64 usage error.\n";
}

// Scans left to right, and --help returns at once, skipping all later arguments and checks. After
// the loop the rules apply in order: --app is required, --action and --app-state exclude each
// other, then an action must exist.
bool parseOptions(int argc, char** argv, Options& out, std::string& error) {
    bool appState = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Takes the next argument as the option's value and moves i past it; an option at the end
        // of argv is an error.
        auto value = [&](const char*& v) {
            if (i + 1 >= argc) {
                error = "option " + arg + " needs a value";
                return false;
            }
            v = argv[++i];
            return true;
        };
        const char* v = nullptr;
        if (arg == "--help" || arg == "-h") {
            out.help = true;
            return true;
        } else if (arg == "--app") {
            if (!value(v)) return false;
            out.appId = v;
        } else if (arg == "--action") {
            if (!value(v)) return false;
            out.action = v;
        } else if (arg == "--app-state") {
            appState = true;
        } else if (arg == "--param") {
            if (!value(v)) return false;
            const char* eq = strchr(v, '=');
            // The split is at the first '=', so a value may contain '=' but the key may not be
            // empty. Example: a=b=c gives key "a" and value "b=c".
            if (!eq || eq == v) {
                error = std::string("--param wants KEY=VALUE, got \"") + v + "\"";
                return false;
            }
            out.params.emplace_back(std::string(v, eq), std::string(eq + 1));
        } else if (arg == "--request-id") {
            if (!value(v)) return false;
            if (!parseU64(v, out.requestId)) {
                error =
                    std::string("--request-id wants an unsigned 64-bit number, got \"") + v + "\"";
                return false;
            }
            out.requestIdGiven = true;
        } else if (arg == "--timeout") {
            if (!value(v)) return false;
            if (!parseSeconds(v, out.timeout)) {
                error = std::string("--timeout wants seconds greater than 0, got \"") + v + "\"";
                return false;
            }
        } else if (arg == "--sender") {
            if (!value(v)) return false;
            out.sender = v;
        } else {
            error = "unknown argument \"" + arg + "\"";
            return false;
        }
    }
    if (out.appId.empty()) {
        error = "--app is required";
        return false;
    }
    if (appState && !out.action.empty()) {
        error = "--action and --app-state exclude each other";
        return false;
    }
    // --app-state only selects the getAppContext action id.
    if (appState) out.action = kAppStateAction;
    if (out.action.empty()) {
        error = "--action NAME or --app-state is required";
        return false;
    }
    // Each key is checked against the earlier ones. actionId and requestId are refused because
    // buildRequest writes them itself.
    for (size_t i = 0; i < out.params.size(); ++i) {
        const std::string& k = out.params[i].first;
        bool dup = k == "actionId" || k == "requestId";
        for (size_t j = 0; j < i && !dup; ++j) dup = out.params[j].first == k;
        if (dup) {
            error = "--param key \"" + k + "\" is given twice or is reserved";
            return false;
        }
    }
    if (!out.sender.empty() && out.sender.find('/') != std::string::npos) {
        error = "--sender must not contain '/'";
        return false;
    }
    if (!out.requestIdGiven) {
        timespec ts;
        clock_gettime(CLOCK_REALTIME, &ts);
        // The default id is milliseconds since the epoch: 1 s and 500000000 ns give 1500.
        out.requestId = static_cast<uint64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
    }
    return true;
}

bundle* buildRequest(const Options& opts) {
    bundle* b = bundle_create();
    if (!b) return nullptr;
    unsigned char id[8];
    // Little-endian: byte i holds bits 8i to 8i+7, so id 258 is stored as 02 01 00 00 00 00 00 00.
    for (int i = 0; i < 8; ++i) id[i] = static_cast<unsigned char>(opts.requestId >> (8 * i));
    bool ok = bundle_add_str(b, "actionId", opts.action.c_str()) == BUNDLE_ERROR_NONE &&
              bundle_add_byte(b, "requestId", id, sizeof id) == BUNDLE_ERROR_NONE;
    // ok short-circuits, so after the first failure no more keys are added and the bundle is
    // freed.
    for (const auto& p : opts.params)
        ok = ok && bundle_add_str(b, p.first.c_str(), p.second.c_str()) == BUNDLE_ERROR_NONE;
    if (!ok) {
        bundle_free(b);
        return nullptr;
    }
    return b;
}

std::string bundleToJson(bundle* b) {
    JsonState st;
    st.out = "{";
    // A null bundle gives "{}".
    if (b) bundle_foreach(b, jsonEntry, &st);
    st.out += '}';
    return st.out;
}

int exitCodeFor(bundle* response) {
    char* status = nullptr;
    // A missing response, a missing status_code or any other status maps to failure.
    if (response && bundle_get_str(response, "status_code", &status) == BUNDLE_ERROR_NONE &&
        strcmp(status, "ACTION_EXECUTION_SUCCESS") == 0)
        return kExitSuccess;
    return kExitFailure;
}

namespace {

// Registers the response channel: SetCB(delegate id, sequence, not one-shot).
bool registerChannel(Session& s, const std::string& sender, std::string& error) {
    // The parcel holds SetCB, the delegate id, the sequence and false for not one-shot, so the
    // channel stays until UnsetCB.
    watch::UniqueParcel out = methodParcel(kMethodSetCb);
    rpc_port_parcel_write_int32(out.get(), kDelegateId);
    rpc_port_parcel_write_int32(out.get(), s.sequence);
    rpc_port_parcel_write_bool(out.get(), false);
    int result = 0;
    if (!call(s.proxy.get(), out.get(), &result, error)) {
        // The stub closes a connection whose hello names an app that this program is not.
        error = "SetCB: " + error + "; the app closed the connection: \"" + sender +
                "\" is an installed app's id that only its own program may use (run the " +
                "installed tovik-assistant, or give this one an id of its own with --sender)";
        return false;
    }
    // A nonzero SetCB result is the app's refusal; the sender id is shown so the allow list can be
    // checked.
    if (result != 0) {
        error = "the app refused the response channel (SetCB returned " + std::to_string(result) +
                "); is \"" + sender + "\" on its allow list?";
        return false;
    }
    return true;
}

// Prints the answer and removes the response channel. The exit code.
int takeAnswer(Session& s) {
    // The answer is printed and flushed before the UnsetCB exchange, so it is already on stdout
    // whatever that exchange does.
    printf("%s\n", bundleToJson(s.answer.get()).c_str());
    fflush(stdout);
    // Leave no response channel behind. An agent often ends right after answering: let an end of
    // connection that is already there arrive first, and skip the call then.
    ecore_main_loop_iterate();
    // UnsetCB's result and error are ignored; the exit code depends only on the answer.
    int unsetResult;
    std::string ignored;
    if (!s.disconnected)
        call(s.proxy.get(), methodParcel(kMethodUnsetCb).get(), &unsetResult, ignored);
    return exitCodeFor(s.answer.get());
}

// Connects, registers the response channel, sends the request and waits for the answer. The
// exit code; error says why there is no answer.
int exchange(Session& s, bundle* request, const std::string& sender, std::string& error) {
    const Options& opts = *s.opts;
    // Connects synchronously to the app's "message" port; connectError turns a failure code into a
    // hint.
    int r = rpc_port_proxy_connect_sync(s.proxy.get(), opts.appId.c_str(), kPortName);
    if (r != 0) {
        error = std::string("cannot connect to ") + opts.appId + ": " + connectError(r);
        return kExitNoAnswer;
    }
    if (!registerChannel(s, sender, error)) return kExitNoAnswer;
    watch::UniqueParcel out = methodParcel(kMethodSend);
    rpc_port_parcel_write_bundle(out.get(), request);
    // No result is read for Send; the answer comes later through onReceived on the callback port.
    if (!call(s.proxy.get(), out.get(), nullptr, error)) {
        error = "Send: " + error;
        return kExitNoAnswer;
    }
    // The timer starts only after sending, so the time-out covers the wait for the answer and not
    // the connect.
    Ecore_Timer* timer = ecore_timer_add(opts.timeout, onTimeout, &s);
    ecore_main_loop_begin();
    // After a time-out the timer has already cancelled itself, so it is deleted only when the loop
    // stopped for another reason.
    if (!s.timedOut) ecore_timer_del(timer);
    // An answer counts even if a disconnect or time-out also arrived.
    if (s.answer) return takeAnswer(s);
    error = s.timedOut ? "no answer within " + std::to_string(opts.timeout) + " s"
                       : "the app closed the connection without answering";
    return kExitNoAnswer;
}

}  // namespace

// The sender is --sender, else a non-empty WATCH_APP_ID, else the default. The request is built
// before Ecore starts, so a bundle failure exits with the usage code without connecting.
int run(const Options& opts) {
    std::string sender = opts.sender;
    if (sender.empty()) {
        const char* env = getenv("WATCH_APP_ID");
        sender = env && *env ? env : kDefaultSender;
    }
    // The proxy announces itself with this id.
    setenv("WATCH_APP_ID", sender.c_str(), 1);

    watch::UniqueBundle request(buildRequest(opts));
    if (!request) {
        fprintf(stderr, "tovik-assistant: cannot build the request bundle\n");
        return kExitUsage;
    }
    // Ecore's system modules only talk to D-Bus services this tool does not need (and complain
    // loudly where there is no bus).
    setenv("ECORE_NO_SYSTEM_MODULES", "1", 0);
    ecore_init();
    int code;
    {
        Session s;
        s.opts = &opts;
        // The pid, masked to a non-negative int, gives each process its own sequence; pid 4321
        // gives 4321.
        s.sequence = static_cast<int>(getpid() & 0x7fffffff);
        rpc_port_proxy_create(s.proxy.out());
        // Both callbacks get &s, and s owns the proxy that calls them.
        rpc_port_proxy_add_received_event_cb(s.proxy.get(), onReceived, &s);
        rpc_port_proxy_add_disconnected_event_cb(s.proxy.get(), onDisconnected, &s);
        std::string error;
        code = exchange(s, request.get(), sender, error);
        if (!error.empty()) fprintf(stderr, "tovik-assistant: %s\n", error.c_str());
    }  // the proxy goes before Ecore does
    // Ecore shuts down only after the Session block has destroyed the proxy.
    ecore_shutdown();
    return code;
}

}  // namespace assistant
