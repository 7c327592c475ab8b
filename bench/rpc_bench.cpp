// Request-to-response round trip through the real rpc-port stub and proxy, beside a raw Unix
// socket ping-pong of the same size. The stub runs in its own process with its own Ecore loop,
// as an app's stub does; the proxy reads the answer from its callback port like the assistant.
// Reported: mean time per round trip plus p50_us and p99_us over all measured round trips.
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
#include <filesystem>
#include <string>
#include <vector>

#include "bundle.h"
#include "rpc-port-parcel.h"
#include "rpc-port.h"
#include "voice_request.h"
#include "watch_registry.h"
#include "watch_root.h"

namespace {

constexpr const char* kStubApp = "com.vantrel.stopwatch-tovik";
constexpr const char* kProxyApp = "com.vantrel.tovik-assistant";

pid_t gStubPid = -1;
pid_t gRawPid = -1;
int gRawFd = -1;
std::string gRoot;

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

unsigned int parcelSize(rpc_port_parcel_h p) {
    void* data;
    unsigned int len = 0;
    rpc_port_parcel_get_raw(p, &data, &len);
    return len;
}

// The stub side: every Send is answered with a ResponseCB parcel on the callback port.
int onStubReceived(const char*, const char* instance, rpc_port_h port, void* data) {
    auto stub = static_cast<rpc_port_stub_h>(data);
    rpc_port_parcel_h in = nullptr;
    int r = rpc_port_parcel_create_from_port(&in, port);
    if (r) return r;
    int method = 0;
    bundle* req = nullptr;
    rpc_port_parcel_read_int32(in, &method);
    r = rpc_port_parcel_read_bundle(in, &req);
    rpc_port_parcel_destroy(in);
    if (r) return r;
    void* id = nullptr;
    size_t size = 0;
    bundle_get_byte(req, "requestId", &id, &size);
    bundle* res = bundle_create();
    bundle_add_str(res, "status_code", "ACTION_EXECUTION_SUCCESS");
    bundle_add_str(res, "result",
                   "{\"result\":\"success\",\"description\":\"Stopwatch opened successfully !\"}");
    bundle_add_byte(res, "requestId", id, size);
    bundle_free(req);
    rpc_port_h cb = nullptr;
    rpc_port_stub_get_port(stub, RPC_PORT_PORT_CALLBACK, instance, &cb);
    rpc_port_parcel_h out;
    rpc_port_parcel_create(&out);
    rpc_port_parcel_write_int32(out, 1);
    rpc_port_parcel_write_int32(out, 1);
    rpc_port_parcel_write_int32(out, 7);
    rpc_port_parcel_write_bool(out, false);
    rpc_port_parcel_write_string(out, kStubApp);
    rpc_port_parcel_write_bundle(out, res);
    r = rpc_port_parcel_send(out, cb);
    rpc_port_parcel_destroy(out);
    bundle_free(res);
    return r;
}

[[noreturn]] void runStub(int readyFd) {
    setenv("WATCH_APP_ID", kStubApp, 1);
    ecore_init();
    rpc_port_stub_h stub = nullptr;
    rpc_port_stub_create(&stub, "message");
    rpc_port_stub_add_received_event_cb(stub, onStubReceived, stub);
    char ok = rpc_port_stub_listen(stub) == 0 ? 1 : 0;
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

[[noreturn]] void runRawEcho(int fd, size_t size) {
    std::vector<char> buf(size);
    while (readExact(fd, buf.data(), size) && writeAll(fd, buf.data(), size)) {
    }
    _exit(0);
}

void report(benchmark::State& state, std::vector<double>& us, unsigned int bytes) {
    if (us.empty()) return;
    std::sort(us.begin(), us.end());
    state.counters["p50_us"] = us[us.size() / 2];
    state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
    state.counters["request_bytes"] = bytes;
}

void BM_RpcPortRoundTrip(benchmark::State& state) {
    setenv("WATCH_APP_ID", kProxyApp, 1);
    rpc_port_proxy_h proxy = nullptr;
    rpc_port_proxy_create(&proxy);
    if (rpc_port_proxy_connect_sync(proxy, kStubApp, "message") != 0) {
        state.SkipWithError("cannot connect to the stub");
        rpc_port_proxy_destroy(proxy);
        return;
    }
    rpc_port_h main = nullptr, callback = nullptr;
    rpc_port_proxy_get_port(proxy, RPC_PORT_PORT_MAIN, &main);
    rpc_port_proxy_get_port(proxy, RPC_PORT_PORT_CALLBACK, &callback);
    rpc_port_parcel_h request = makeRequestParcel();
    std::vector<double> us;
    us.reserve(1 << 16);
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        rpc_port_parcel_h in = nullptr;
        bundle* res = nullptr;
        int method = 0, id = 0, seq = 0;
        bool once = false;
        char* app = nullptr;
        if (rpc_port_parcel_send(request, main) != 0 ||
            rpc_port_parcel_create_from_port(&in, callback) != 0) {
            state.SkipWithError("round trip failed");
            break;
        }
        rpc_port_parcel_read_int32(in, &method);
        rpc_port_parcel_read_int32(in, &id);
        rpc_port_parcel_read_int32(in, &seq);
        rpc_port_parcel_read_bool(in, &once);
        rpc_port_parcel_read_string(in, &app);
        rpc_port_parcel_read_bundle(in, &res);
        benchmark::DoNotOptimize(res);
        free(app);
        bundle_free(res);
        rpc_port_parcel_destroy(in);
        us.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0)
                .count());
    }
    report(state, us, parcelSize(request));
    rpc_port_parcel_destroy(request);
    rpc_port_proxy_destroy(proxy);
}
BENCHMARK(BM_RpcPortRoundTrip)->UseRealTime()->MinTime(2.0);

void BM_RawUnixSocketPingPong(benchmark::State& state) {
    rpc_port_parcel_h request = makeRequestParcel();
    const size_t size = parcelSize(request) + 4;  // the same bytes as a framed request
    rpc_port_parcel_destroy(request);
    std::vector<char> buf(size, 'x');
    std::vector<double> us;
    us.reserve(1 << 16);
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        if (!writeAll(gRawFd, buf.data(), size) || !readExact(gRawFd, buf.data(), size)) {
            state.SkipWithError("raw echo failed");
            break;
        }
        us.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0)
                .count());
    }
    report(state, us, size - 4);
}
BENCHMARK(BM_RawUnixSocketPingPong)->UseRealTime()->MinTime(2.0);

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

// A private device root with the stub's app registered, and the two peer processes.
bool setUp() {
    char tmpl[] = "/tmp/rpc-bench-XXXXXX";
    if (!mkdtemp(tmpl)) return false;
    gRoot = tmpl;
    setenv("WATCH_ROOT", tmpl, 1);
    watch_root_reset();
    const std::string xml = std::string(
                                "<manifest package=\"org.example.bench\" version=\"1.0\">"
                                "<service-application appid=\"") +
                            kStubApp + "\" exec=\"bin/none\" type=\"service\"/></manifest>";
    if (watch_registry_install_data(xml.c_str(), -1, tmpl, nullptr) != 0) return false;

    int ready[2];
    if (pipe(ready) != 0) return false;
    gStubPid = fork();
    if (gStubPid == 0) {
        close(ready[0]);
        runStub(ready[1]);
    }
    close(ready[1]);
    char ok = 0;
    bool listening = read(ready[0], &ok, 1) == 1 && ok == 1;
    close(ready[0]);

    rpc_port_parcel_h request = makeRequestParcel();
    const size_t size = parcelSize(request) + 4;
    rpc_port_parcel_destroy(request);
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return false;
    gRawPid = fork();
    if (gRawPid == 0) {
        close(pair[0]);
        runRawEcho(pair[1], size);
    }
    close(pair[1]);
    gRawFd = pair[0];
    return listening;
}

void tearDown() {
    if (gRawFd >= 0) close(gRawFd);
    for (pid_t pid : {gStubPid, gRawPid}) {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
    if (!gRoot.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(gRoot, ec);
    }
}

}  // namespace

int main(int argc, char** argv) {
    signal(SIGPIPE, SIG_IGN);
    if (!setUp()) {
        fprintf(stderr, "rpc_bench: cannot set up the stub process\n");
        tearDown();
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    tearDown();
    return 0;
}
