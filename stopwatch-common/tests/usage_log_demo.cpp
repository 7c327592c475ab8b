// Inserts a few usage records through LoggingModel into the usage log of the device root
// ($WATCH_ROOT, or the default one), the way the stopwatch UI does while it is used. Run it, then
// list the records with `watchctl usage-log`. LoggingModel logs a failed insert and goes on, so
// the demo counts the inserts that logged an error: it says how many records went in and exits 1
// when any did not.
#include <stdio.h>
#include <string.h>

#include "LoggingModel.h"
#include "dlog.h"

namespace {

// Set by any error that LoggingModel logs.
bool g_failed = false;

void onLogLine(log_priority prio, const char* tag, const char*, void*) {
    if (prio >= DLOG_ERROR && strcmp(tag, "stopwatch-common") == 0) g_failed = true;
}

}  // namespace

int main() {
    const char* appId = "com.vantrel.stopwatch-qx3";
    // A start, one lap, the lap panel opened, a stop and a reset.
    const struct {
        const char* feature;
        const char* extra;
    } events[] = {
        {"SW02", "start"}, {"SW04", "1"}, {"SW03", nullptr}, {"SW02", "stop"}, {"SW02", "reset"},
    };
    LoggingModel* model = LoggingModel::getInstance();
    dlog_set_sink(onLogLine, nullptr);
    int inserted = 0;
    for (const auto& e : events) {
        g_failed = false;
        model->insertLog(appId, e.feature, e.extra, nullptr);
        if (!g_failed) ++inserted;
    }
    dlog_set_sink(nullptr, nullptr);
    LoggingModel::destroy();
    const int total = static_cast<int>(sizeof events / sizeof events[0]);
    printf("inserted %d of %d usage records for %s\n", inserted, total, appId);
    return inserted == total ? 0 : 1;
}
