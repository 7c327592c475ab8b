// The stopwatch clock, read on every animation frame: StopwatchTimerUtility::getSystemTime
// against the floor of the kernel's boot-time clock, and against a bare read of the uptime file
// (which shows what the device-root lookup adds).
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "StopwatchTimerUtility.h"
#include "bench_root.h"
#include "watch_root.h"

namespace {

void BM_ClockGettimeBoottime(benchmark::State& state) {
    for (auto _ : state) {
        struct timespec ts;
        clock_gettime(CLOCK_BOOTTIME, &ts);
        benchmark::DoNotOptimize(ts.tv_sec + ts.tv_nsec / 1e9);
    }
}
BENCHMARK(BM_ClockGettimeBoottime);

void BM_ReadUptimeFileBare(benchmark::State& state) {
    for (auto _ : state) {
        char line[100] = {0};
        FILE* fp = fopen("/proc/uptime", "r");
        if (fp == nullptr) {
            state.SkipWithError("no /proc/uptime");
            break;
        }
        benchmark::DoNotOptimize(fgets(line, sizeof(line), fp));
        fclose(fp);
        benchmark::DoNotOptimize(atof(line));
    }
}
BENCHMARK(BM_ReadUptimeFileBare);

const BenchRoot* g_root = nullptr;  // the empty device root of this run

// The kernel's file, found after the device root holds no stand-in.
void BM_GetSystemTime(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(StopwatchTimerUtility::getSystemTime());
}
BENCHMARK(BM_GetSystemTime);

// A stand-in uptime file under the device root, as the tests use.
void BM_GetSystemTimeStandIn(benchmark::State& state) {
    const std::string procDir = g_root->path() + "/proc";
    const std::string file = procDir + "/uptime";
    watch_root_mkdirs(procDir.c_str(), 0700);
    FILE* fp = fopen(file.c_str(), "w");
    if (fp == nullptr) {
        state.SkipWithError("can't write the stand-in uptime file");
        return;
    }
    fputs("35.38 128.74\n", fp);
    fclose(fp);
    for (auto _ : state) benchmark::DoNotOptimize(StopwatchTimerUtility::getSystemTime());
    unlink(file.c_str());
    rmdir(procDir.c_str());
}
BENCHMARK(BM_GetSystemTimeStandIn);

}  // namespace

int main(int argc, char** argv) {
    const BenchRoot root("system-time-bench");
    if (root.path().empty()) return 1;
    g_root = &root;

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
