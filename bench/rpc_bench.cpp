// A voice action answered by the real libtovik stub, beside the floor of the same exchange over a
// raw Unix socket pair. The stub runs in its own process, as in an app: libtovik initialised, an
// "OpenStopWatch" callback that completes at once with the agent's JSON result. The assistant
// side is an rpc-port proxy in this process that sends the request and reads the answer from its
// callback port, over one connection (connected and registered once) and with a new connection
// (connect, SetCB, Send, answer, close) each time.
// Reported per benchmark: p50_us and p99_us over all round trips; for the two libtovik ones also
// p50_x_floor and p99_x_floor, their ratio to the raw floor (measured first in the same run).
#include <Ecore.h>
#include <benchmark/benchmark.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench_root.h"
#include "bundle.h"
#include "rpc-port-parcel.h"
#include "rpc-port.h"
#include "tovik.h"
#include "voice_request.h"
#include "watch_registry.h"

namespace {

constexpr const char* kAgentApp = "com.vantrel.stopwatch-tovik";
constexpr const char* kBenchPeer = "org.example.bench-assistant";
constexpr const char* kResult =
    "{\"result\":\"success\",\"description\":\"Stopwatch opened successfully !\"}";

pid_t gAgentPid = -1;
pid_t gRawPid = -1;
int gRawFd = -1;
std::unique_ptr<BenchRoot> gRoot;
size_t gRequestBytes = 0;   // a framed Send parcel
size_t gResponseBytes = 0;  // a framed ResponseCB invocation
double gFloorP50 = 0, gFloorP99 = 0;

unsigned int rawSize(rpc_port_parcel_h p) {
    void* data;
    unsigned int len = 0;
    rpc_port_parcel_get_raw(p, &data, &len);
    return len;
}

// The Send parcel of a voice request: method 4 and a request bundle, about 300 bytes.
rpc_port_parcel_h makeRequestParcel() {
    bundle* b = makeVoiceRequest();
    rpc_port_parcel_h p;
    rpc_port_parcel_create(&p);
    rpc_port_parcel_write_int32(p, 4);
    rpc_port_parcel_write_bundle(p, b);
    bundle_free(b);
    return p;
}

// The size of the answer libtovik sends: a ResponseCB invocation carrying the response bundle.
size_t responseParcelSize() {
    bundle* b = bundle_create();
    const uint64_t id = 0x0102030405060708ull;
    bundle_add_str(b, "status_code", "ACTION_EXECUTION_SUCCESS");
    bundle_add_str(b, "result", kResult);
    bundle_add_byte(b, "requestId", &id, sizeof id);
    rpc_port_parcel_h p;
    rpc_port_parcel_create(&p);
    for (int v : {1, 1, 7}) rpc_port_parcel_write_int32(p, v);
    rpc_port_parcel_write_bool(p, false);
    rpc_port_parcel_write_string(p, kAgentApp);
    rpc_port_parcel_write_bundle(p, b);
    size_t n = rawSize(p);
    rpc_port_parcel_destroy(p);
    bundle_free(b);
    return n + 4;
}

void onOpenStopWatch(tovik_action_h handle, bundle*, void*) {
    tovik_complete_action_execution(handle, kResult);
}

// The agent side: libtovik's stub on its own main loop, answering every action at once.
[[noreturn]] void runAgent(int readyFd) {
    setenv("WATCH_APP_ID", kAgentApp, 1);
    ecore_init();
    char ok = tovik_initialize() == TOVIK_ERROR_NONE &&
                      tovik_set_action_execution_cb("OpenStopWatch", onOpenStopWatch, nullptr) ==
                          TOVIK_ERROR_NONE
                  ? 1
                  : 0;
    (void)!write(readyFd, &ok, 1);
    close(readyFd);
    ecore_main_loop_begin();
    _exit(0);
}

bool readExact(int fd, void* buf, size_t len) {
    size_t got = 0;
    while (got < len) {
        ssize_t n = read(fd, static_cast<char*>(buf) + got, len - got);
        if (n <= 0) return false;
        got += n;
    }
    return true;
}

bool writeAll(int fd, const void* buf, size_t len) {
    size_t sent = 0;
    while (sent < len) {
        ssize_t n = send(fd, static_cast<const char*>(buf) + sent, len - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += n;
    }
    return true;
}

// The floor's far end: reads a request's bytes, writes a response's bytes back.
[[noreturn]] void runRawEcho(int fd) {
    std::vector<char> in(gRequestBytes), out(gResponseBytes, 'y');
    while (readExact(fd, in.data(), in.size()) && writeAll(fd, out.data(), out.size())) {
    }
    _exit(0);
}

struct Percentiles {
    double p50 = 0, p99 = 0;
};

Percentiles report(benchmark::State& state, std::vector<double>& us, bool againstFloor) {
    Percentiles p;
    if (us.empty()) return p;
    std::sort(us.begin(), us.end());
    p.p50 = us[us.size() / 2];
    p.p99 = us[std::min(us.size() - 1, us.size() * 99 / 100)];
    state.counters["p50_us"] = p.p50;
    state.counters["p99_us"] = p.p99;
    if (againstFloor && gFloorP50 > 0) {
        state.counters["p50_x_floor"] = p.p50 / gFloorP50;
        state.counters["p99_x_floor"] = p.p99 / gFloorP99;
    }
    return p;
}

double elapsedUs(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
}

// A proxy connected to the agent's "message" port, or nullptr.
rpc_port_proxy_h connectAgent() {
    rpc_port_proxy_h proxy = nullptr;
    rpc_port_proxy_create(&proxy);
    if (rpc_port_proxy_connect_sync(proxy, kAgentApp, "message") != 0) {
        rpc_port_proxy_destroy(proxy);
        return nullptr;
    }
    return proxy;
}

// SetCB with its reply: true when the response channel is registered.
bool registerChannel(rpc_port_proxy_h proxy) {
    rpc_port_h main = nullptr;
    rpc_port_proxy_get_port(proxy, RPC_PORT_PORT_MAIN, &main);
    rpc_port_parcel_h out, in = nullptr;
    rpc_port_parcel_create(&out);
    rpc_port_parcel_write_int32(out, 2);
    rpc_port_parcel_write_int32(out, 1);
    rpc_port_parcel_write_int32(out, 7);
    rpc_port_parcel_write_bool(out, false);
    int head = -1, result = -1;
    bool ok = rpc_port_parcel_send(out, main) == 0 &&
              rpc_port_parcel_create_from_port(&in, main) == 0 &&
              rpc_port_parcel_read_int32(in, &head) == 0 &&
              rpc_port_parcel_read_int32(in, &result) == 0 && head == 0 && result == 0;
    rpc_port_parcel_destroy(out);
    if (in) rpc_port_parcel_destroy(in);
    return ok;
}

// Sends the request and reads the answer from the callback port.
bool action(rpc_port_proxy_h proxy, rpc_port_parcel_h request) {
    rpc_port_h main = nullptr, callback = nullptr;
    rpc_port_proxy_get_port(proxy, RPC_PORT_PORT_MAIN, &main);
    rpc_port_proxy_get_port(proxy, RPC_PORT_PORT_CALLBACK, &callback);
    rpc_port_parcel_h in = nullptr;
    if (rpc_port_parcel_send(request, main) != 0 ||
        rpc_port_parcel_create_from_port(&in, callback) != 0)
        return false;
    int method = 0, id = 0, seq = 0;
    bool once = false;
    char* app = nullptr;
    bundle* res = nullptr;
    char* status = nullptr;
    bool ok =
        rpc_port_parcel_read_int32(in, &method) == 0 && method == 1 &&
        rpc_port_parcel_read_int32(in, &id) == 0 && rpc_port_parcel_read_int32(in, &seq) == 0 &&
        rpc_port_parcel_read_bool(in, &once) == 0 && rpc_port_parcel_read_string(in, &app) == 0 &&
        rpc_port_parcel_read_bundle(in, &res) == 0 &&
        bundle_get_str(res, "status_code", &status) == 0 &&
        strcmp(status, "ACTION_EXECUTION_SUCCESS") == 0;
    free(app);
    if (res) bundle_free(res);
    rpc_port_parcel_destroy(in);
    return ok;
}

void BM_RawUnixSocketFloor(benchmark::State& state) {
    std::vector<char> out(gRequestBytes, 'x'), in(gResponseBytes);
    std::vector<double> us;
    us.reserve(1 << 16);
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        if (!writeAll(gRawFd, out.data(), out.size()) || !readExact(gRawFd, in.data(), in.size())) {
            state.SkipWithError("raw exchange failed");
            break;
        }
        us.push_back(elapsedUs(t0));
    }
    Percentiles p = report(state, us, false);
    gFloorP50 = p.p50;
    gFloorP99 = p.p99;
    state.counters["request_bytes"] = gRequestBytes;
    state.counters["response_bytes"] = gResponseBytes;
}
BENCHMARK(BM_RawUnixSocketFloor)->UseRealTime()->MinTime(2.0);

void BM_TovikActionOneConnection(benchmark::State& state) {
    rpc_port_proxy_h proxy = connectAgent();
    if (!proxy || !registerChannel(proxy)) {
        state.SkipWithError("cannot connect to the agent");
        if (proxy) rpc_port_proxy_destroy(proxy);
        return;
    }
    rpc_port_parcel_h request = makeRequestParcel();
    std::vector<double> us;
    us.reserve(1 << 16);
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        if (!action(proxy, request)) {
            state.SkipWithError("round trip failed");
            break;
        }
        us.push_back(elapsedUs(t0));
    }
    report(state, us, true);
    rpc_port_parcel_destroy(request);
    rpc_port_proxy_destroy(proxy);
}
BENCHMARK(BM_TovikActionOneConnection)->UseRealTime()->MinTime(2.0);

void BM_TovikActionNewConnection(benchmark::State& state) {
    rpc_port_parcel_h request = makeRequestParcel();
    std::vector<double> us;
    us.reserve(1 << 14);
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        rpc_port_proxy_h proxy = connectAgent();
        bool ok = proxy && registerChannel(proxy) && action(proxy, request);
        if (proxy) rpc_port_proxy_destroy(proxy);
        if (!ok) {
            state.SkipWithError("connection or round trip failed");
            break;
        }
        us.push_back(elapsedUs(t0));
    }
    report(state, us, true);
    rpc_port_parcel_destroy(request);
}
BENCHMARK(BM_TovikActionNewConnection)->UseRealTime()->MinTime(2.0);

// Building and reading back the request parcel alone, without sockets.
void BM_RequestParcelEncodeDecode(benchmark::State& state) {
    for (auto _ : state) {
        rpc_port_parcel_h out = makeRequestParcel();
        void* data;
        unsigned int len;
        rpc_port_parcel_get_raw(out, &data, &len);
        rpc_port_parcel_h in = nullptr;
        rpc_port_parcel_create_from_raw(&in, data, len);
        int method;
        bundle* b = nullptr;
        rpc_port_parcel_read_int32(in, &method);
        rpc_port_parcel_read_bundle(in, &b);
        benchmark::DoNotOptimize(b);
        bundle_free(b);
        rpc_port_parcel_destroy(in);
        rpc_port_parcel_destroy(out);
    }
}
BENCHMARK(BM_RequestParcelEncodeDecode);

// A private device root with the agent registered (its SDK version supports the stub), the agent
// process and the far end of the floor.
bool setUp() {
    gRoot = std::make_unique<BenchRoot>("rpc-bench");
    if (gRoot->path().empty()) return false;
    const std::string xml =
        std::string("<manifest package=\"org.example.bench\" version=\"1.0\">") +
        "<service-application appid=\"" + kAgentApp + "\" exec=\"bin/none\" type=\"service\">" +
        "<metadata key=\"http://developer.vantrel.com/tizen/metadata/tovik/sdk/version\" " +
        "value=\"1.0\"/></service-application></manifest>";
    if (watch_registry_install_data(xml.c_str(), -1, gRoot->path().c_str(), nullptr) != 0)
        return false;
    rpc_port_parcel_h request = makeRequestParcel();
    gRequestBytes = rawSize(request) + 4;
    rpc_port_parcel_destroy(request);
    gResponseBytes = responseParcelSize();

    int ready[2];
    if (pipe(ready) != 0) return false;
    gAgentPid = fork();
    if (gAgentPid == 0) {
        close(ready[0]);
        runAgent(ready[1]);
    }
    close(ready[1]);
    char ok = 0;
    bool listening = read(ready[0], &ok, 1) == 1 && ok == 1;
    close(ready[0]);

    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return false;
    gRawPid = fork();
    if (gRawPid == 0) {
        close(pair[0]);
        runRawEcho(pair[1]);
    }
    close(pair[1]);
    gRawFd = pair[0];
    setenv("WATCH_APP_ID", kBenchPeer, 1);
    // Held for the whole run, so that a proxy's own start and end of Ecore are cheap, as in an
    // assistant whose loop runs anyway.
    ecore_init();
    return listening;
}

void tearDown() {
    if (gAgentPid > 0) ecore_shutdown();
    if (gRawFd >= 0) close(gRawFd);
    for (pid_t pid : {gAgentPid, gRawPid}) {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    gRoot.reset();
}

}  // namespace

int main(int argc, char** argv) {
    signal(SIGPIPE, SIG_IGN);
    // The library logs every request; the lines are formatted as in production, not printed.
    setenv("WATCH_DLOG_QUIET", "1", 1);
    setenv("ECORE_NO_SYSTEM_MODULES", "1", 1);
    if (!setUp()) {
        fprintf(stderr, "rpc_bench: cannot start the agent\n");
        tearDown();
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    tearDown();
    return 0;
}
