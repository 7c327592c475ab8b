// Encoding and decoding a voice request bundle, the bundle that crosses the rpc-port link for
// every assistant request.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bundle.h"
#include "voice_request.h"

namespace {

// Times one wire encoding of the same request bundle per iteration; the bundle is built once,
// before the loop, so only encoding and the output buffer's allocation and free are timed.
void BM_EncodeWire(benchmark::State& state) {
    bundle* b = makeVoiceRequest();
    size_t len = 0;
    for (auto _ : state) {
        unsigned char* out = nullptr;
        bundle_encode_wire(b, &out, &len);
        benchmark::DoNotOptimize(out);
        std::free(out);
    }
    // len holds the size from the last encode; the bundle never changes, so it is the size of
    // every encoding.
    state.counters["bytes"] = static_cast<double>(len);
    // Throughput is encoded bytes per iteration times the iteration count.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * len));
    bundle_free(b);
}
BENCHMARK(BM_EncodeWire);

// The voice request as it crosses the link.
std::vector<unsigned char> encodedVoiceRequest() {
    // Encoded once, outside any timed loop, so the decode and copy benchmarks time none of the
    // encoding.
    bundle* b = makeVoiceRequest();
    unsigned char* wire = nullptr;
    size_t len = 0;
    bundle_encode_wire(b, &wire, &len);
    std::vector<unsigned char> bytes(wire, wire + len);
    std::free(wire);
    bundle_free(b);
    return bytes;
}

void BM_DecodeWire(benchmark::State& state) {
    const std::vector<unsigned char> wire = encodedVoiceRequest();
    for (auto _ : state) {
        // Each iteration decodes into a new bundle and frees it, so the free is timed along with
        // the decode.
        bundle* d = bundle_decode_wire(wire.data(), wire.size());
        benchmark::DoNotOptimize(d);
        bundle_free(d);
    }
    state.counters["bytes"] = static_cast<double>(wire.size());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * wire.size()));
}
BENCHMARK(BM_DecodeWire);

// The floor of both: the same number of bytes copied into a new buffer and freed.
void BM_CopyFloor(benchmark::State& state) {
    // No SetBytesProcessed here, so only the bytes counter is reported beside the time.
    const std::vector<unsigned char> wire = encodedVoiceRequest();
    for (auto _ : state) {
        auto* copy = static_cast<unsigned char*>(std::malloc(wire.size()));
        std::memcpy(copy, wire.data(), wire.size());
        benchmark::DoNotOptimize(copy);
        std::free(copy);
    }
    state.counters["bytes"] = static_cast<double>(wire.size());
}
BENCHMARK(BM_CopyFloor);

// Encodes and decodes in one iteration through the bundle_encode pair, so its time compares with
// EncodeWire plus DecodeWire.
void BM_EncodeDecodeText(benchmark::State& state) {
    bundle* b = makeVoiceRequest();
    for (auto _ : state) {
        bundle_raw* raw = nullptr;
        int len = 0;
        bundle_encode(b, &raw, &len);
        bundle* d = bundle_decode(raw, len);
        benchmark::DoNotOptimize(d);
        bundle_free(d);
        bundle_free_encoded_rawdata(&raw);
    }
    bundle_free(b);
}
BENCHMARK(BM_EncodeDecodeText);

// Copies the bundle in memory without any encoding.
void BM_Dup(benchmark::State& state) {
    bundle* b = makeVoiceRequest();
    for (auto _ : state) {
        bundle* d = bundle_dup(b);
        benchmark::DoNotOptimize(d);
        bundle_free(d);
    }
    bundle_free(b);
}
BENCHMARK(BM_Dup);

}  // namespace
BENCHMARK_MAIN();
