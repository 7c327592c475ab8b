// vantrel_log_manager_insert as the UI's main loop feels it: with the usage-log database free,
// and while another connection holds it locked (the insert must not wait for the lock). Besides
// the mean time, "max_us" is the slowest single insert of the run.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "bench_root.h"
#include "bundle.h"
#include "vantrel_log_manager.h"
#include "watch_root.h"

namespace {

void insertLoop(benchmark::State& state, vantrel_log_manager_h h) {
    bundle* b = bundle_create();
    bundle_add_str(b, "app_id", "com.vantrel.stopwatch-qx3");
    bundle_add_str(b, "feature", "SW02");
    bundle_add_str(b, "extra", "start");
    std::chrono::nanoseconds slowest{0};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (vantrel_log_manager_insert(h, VANTREL_LOG_MANAGER_URI_FEATURE_SURVEY, b, nullptr,
                                       nullptr, nullptr) != 0) {
            state.SkipWithError("insert failed");
            break;
        }
        slowest = std::max(slowest, std::chrono::steady_clock::now() - start);
    }
    bundle_free(b);
    state.counters["max_us"] = static_cast<double>(slowest.count()) / 1000.0;
}

void BM_InsertDatabaseFree(benchmark::State& state) {
    vantrel_log_manager_h h = nullptr;
    vantrel_log_manager_create(&h);
    insertLoop(state, h);
    vantrel_log_manager_destroy(h);
}
BENCHMARK(BM_InsertDatabaseFree);

void BM_InsertDatabaseLocked(benchmark::State& state) {
    vantrel_log_manager_h h = nullptr;
    vantrel_log_manager_create(&h);
    // Make the database, then lock it as another process would.
    bundle* b = bundle_create();
    bundle_add_str(b, "feature", "SW00");
    vantrel_log_manager_insert(h, VANTREL_LOG_MANAGER_URI_FEATURE_SURVEY, b, nullptr, nullptr,
                               nullptr);
    bundle_free(b);
    vantrel_log_manager_destroy(h);
    vantrel_log_manager_create(&h);
    sqlite3* lock = nullptr;
    char* path = watch_root_path("usagelog/usage.db");
    sqlite3_open(path, &lock);
    free(path);
    if (sqlite3_exec(lock, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) != SQLITE_OK)
        state.SkipWithError("cannot lock the database");
    else
        insertLoop(state, h);
    sqlite3_exec(lock, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(lock);
    vantrel_log_manager_destroy(h);
}
BENCHMARK(BM_InsertDatabaseLocked);

}  // namespace

int main(int argc, char** argv) {
    const BenchRoot root("usagelog-bench");
    if (root.path().empty()) return 1;

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
