// usagelog-writer COUNT [EXTRA] [--abrupt]: inserts COUNT usage records (feature "W", the given
// extra, value 0..COUNT-1) through one handle into the usage log of $WATCH_ROOT, as an app does,
// then prints "inserted N of COUNT, slowest insert T us". --abrupt ends the process without
// destroying the handle, as a killed app would. Exit status 0 when every insert returned 0.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "bundle.h"
#include "vantrel_log_manager.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: usagelog-writer COUNT [EXTRA] [--abrupt]\n");
        return 2;
    }
    const int count = atoi(argv[1]);
    const char* extra = argc > 2 && strcmp(argv[2], "--abrupt") != 0 ? argv[2] : "writer";
    const bool abrupt = strcmp(argv[argc - 1], "--abrupt") == 0;
    vantrel_log_manager_h h = nullptr;
    if (vantrel_log_manager_create(&h) != 0) return 1;
    int inserted = 0;
    std::chrono::nanoseconds slowest{0};
    for (int i = 0; i < count; ++i) {
        bundle* b = bundle_create();
        bundle_add_str(b, "app_id", "com.example.writer");
        bundle_add_str(b, "feature", "W");
        bundle_add_str(b, "extra", extra);
        bundle_add_str(b, "value", std::to_string(i).c_str());
        const auto start = std::chrono::steady_clock::now();
        const int rc = vantrel_log_manager_insert(h, VANTREL_LOG_MANAGER_URI_FEATURE_SURVEY, b,
                                                  nullptr, nullptr, nullptr);
        slowest = std::max(slowest, std::chrono::steady_clock::now() - start);
        bundle_free(b);
        if (rc == 0) ++inserted;
    }
    printf("inserted %d of %d, slowest insert %lld us\n", inserted, count,
           static_cast<long long>(slowest.count() / 1000));
    fflush(stdout);
    if (abrupt) _exit(inserted == count ? 0 : 1);
    vantrel_log_manager_destroy(h);
    return inserted == count ? 0 : 1;
}
