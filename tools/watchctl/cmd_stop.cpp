// watchctl stop ID: ends a running app and waits until its process is gone, so that the next
// launch starts the installed program afresh (for example after a new build was installed).
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include <string>

#include "command.h"
#include "watch_launch.h"

namespace {

constexpr int kWaitSteps = 250;  // 250 x 20 ms: an app gets 5 s to run its terminate hook
constexpr long kStepNs = 20 * 1000 * 1000;

// Gone, or ended and waiting to be reaped (a zombie holds nothing of the app any more; its
// reaper, often init, may take a while).
bool processGone(pid_t pid) {
    if (kill(pid, 0) != 0) return errno == ESRCH;
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    FILE* f = fopen(path, "r");
    if (!f) return true;
    // "pid (comm) S ...": the state follows the last ')', since comm may hold one.
    char line[512] = "";
    const bool read = fgets(line, sizeof line, f) != nullptr;
    fclose(f);
    const char* end = strrchr(line, ')');
    return read && end && end[1] == ' ' && (end[2] == 'Z' || end[2] == 'X');
}

int runStop(int argc, char** argv) {
    if (argc != 2) return watchctl::usageError("stop", "expected an application ID");
    const char* id = argv[1];
    pid_t pid = 0;
    if (!watch_app_running(id, &pid)) {
        printf("%s is not running\n", id);
        return watchctl::kExitOk;
    }
    // SIGTERM: the app's loop ends and its terminate hook runs.
    int rc = watch_app_terminate(id);
    if (rc != 0 && rc != -ESRCH)
        return watchctl::failure("stop", std::string(id) + ": " + strerror(-rc));
    const timespec step{0, kStepNs};
    for (int i = 0; i < kWaitSteps && !processGone(pid); ++i) nanosleep(&step, nullptr);
    if (!processGone(pid))
        return watchctl::failure(
            "stop", std::string(id) + " (pid " + std::to_string(pid) + ") did not end within 5 s");
    printf("stopped %s\n", id);
    return watchctl::kExitOk;
}

const watchctl::CommandRegistrar registrar{
    {"stop", "ID", "End a running application and wait until it is gone.", &runStop, false}};

}  // namespace
