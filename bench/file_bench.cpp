// Replacing a small file atomically, as device state (on every tap) and settings are written:
// with the flushes to disk that make it survive a crash, and without them (WATCH_FILE_NOSYNC).
// Runs in the device root (scripts/run-benchmarks makes one), so on the disk the device state
// lives on.
#include <benchmark/benchmark.h>

#include <string>

#include "watch_file.h"
#include "watch_root.h"

namespace {

void BM_WriteAtomic(benchmark::State& state) {
    const int flags = static_cast<int>(state.range(0));
    char* path = watch_root_path("bench-counter");
    for (auto _ : state) {
        if (watch_file_write_atomic(path, "12\n", 3, flags) != 0) {
            state.SkipWithError("cannot write in the device root");
            break;
        }
    }
    free(path);
}
BENCHMARK(BM_WriteAtomic)->ArgName("nosync")->Arg(0)->Arg(WATCH_FILE_NOSYNC);

void BM_ReadWhole(benchmark::State& state) {
    char* path = watch_root_path("bench-counter");
    watch_file_write_atomic(path, "12\n", 3, WATCH_FILE_NOSYNC);
    for (auto _ : state) {
        char* data = nullptr;
        benchmark::DoNotOptimize(watch_file_read(path, SIZE_MAX, 0, &data, nullptr));
        free(data);
    }
    free(path);
}
BENCHMARK(BM_ReadWhole);

}  // namespace

BENCHMARK_MAIN();
