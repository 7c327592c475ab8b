// Inserts a few usage records through LoggingModel into the usage log of the device root
// ($WATCH_ROOT, or the default one), the way the stopwatch UI does while it is used. Run it, then
// list the records with `watchctl usage-log`.
#include <stdio.h>

#include "LoggingModel.h"

int main() {
    const char* appId = "com.vantrel.stopwatch-qx3";
    LoggingModel* model = LoggingModel::getInstance();
    // A start, one lap, the lap panel opened, a stop and a reset.
    model->insertLog(appId, "SW02", "start", nullptr);
    model->insertLog(appId, "SW04", "1", nullptr);
    model->insertLog(appId, "SW03", nullptr, nullptr);
    model->insertLog(appId, "SW02", "stop", nullptr);
    model->insertLog(appId, "SW02", "reset", nullptr);
    LoggingModel::destroy();
    printf("inserted 5 usage records for %s\n", appId);
    return 0;
}
