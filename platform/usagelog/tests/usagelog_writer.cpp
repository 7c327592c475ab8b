// usagelog-writer COUNT [EXTRA] [--abrupt] [--times]: inserts COUNT usage records (feature "W", the
// given extra, value 0..COUNT-1) through one handle into the usage log of $WATCH_ROOT, as an app
// does, then prints "inserted N of COUNT, slowest insert T us" (and the median and 99th percentile
// with --times). --abrupt ends the process with exit()
// without destroying the handle. Exit status 0 when every insert returned 0.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "bundle.h"
#include "vantrel_log_manager.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: usagelog-writer COUNT [EXTRA] [--abrupt] [--times]\n");
        return 2;
    }
    const int count = atoi(argv[1]);
    bool abrupt = false, times = false;
    const char* extra = "writer";
    for (int i = 2; i < argc; ++i) {
        if (strcmp(argv[i], "--abrupt") == 0)
            abrupt = true;
        else if (strcmp(argv[i], "--times") == 0)
            times = true;
        else
            extra = argv[i];
    }
    vantrel_log_manager_h h = nullptr;
    if (vantrel_log_manager_create(&h) != 0) return 1;
    int inserted = 0;
    std::vector<long long> ns;
    for (int i = 0; i < count; ++i) {
        bundle* b = bundle_create();
        bundle_add_str(b, "app_id", "com.example.writer");
        bundle_add_str(b, "feature", "W");
        bundle_add_str(b, "extra", extra);
        bundle_add_str(b, "value", std::to_string(i).c_str());
        const auto start = std::chrono::steady_clock::now();
        const int rc = vantrel_log_manager_insert(h, VANTREL_LOG_MANAGER_URI_FEATURE_SURVEY, b,
                                                  nullptr, nullptr, nullptr);
        ns.push_back((std::chrono::steady_clock::now() - start).count());
        bundle_free(b);
        if (rc == 0) ++inserted;
    }
    std::sort(ns.begin(), ns.end());
    printf("inserted %d of %d, slowest insert %lld us", inserted, count,
           ns.empty() ? 0 : ns.back() / 1000);
    if (times && !ns.empty())
        printf(", median %lld us, 99th percentile %lld us", ns[ns.size() / 2] / 1000,
               ns[ns.size() * 99 / 100] / 1000);
    printf("\n");
    fflush(stdout);
    if (abrupt) exit(inserted == count ? 0 : 1);
    vantrel_log_manager_destroy(h);
    return inserted == count ? 0 : 1;
}
