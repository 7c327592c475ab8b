// watchctl apps: the registered applications, their type, and whether they run.
#include <stdio.h>

#include <string>

#include "command.h"
#include "watch_launch.h"
#include "watch_registry.h"

namespace {

// Prints one line per registry entry: its id, "ui" or "service", running state with pid, and exec.
// An empty registry only adds a hint on stderr and still exits OK. The list is freed with the same
// count it was returned with.
int runApps(int argc, char**) {
    if (argc != 1) return watchctl::usageError("apps", "takes no arguments");
    watch_app_entry* apps = nullptr;
    size_t count = 0;
    int rc = watch_registry_list(&apps, &count);
    if (rc != 0) return watchctl::failure("apps", watch_registry_last_error());
    if (count == 0) fprintf(stderr, "no application is registered (run scripts/install-package)\n");
    for (size_t i = 0; i < count; ++i) {
        pid_t pid = 0;
        // Only a return of exactly 1 counts as running; pid is printed only in that case.
        bool running = watch_app_running(apps[i].app_id, &pid) == 1;
        std::string state = running ? "running pid " + std::to_string(pid) : "stopped";
        printf("%-32s %-8s %-18s %s\n", apps[i].app_id,
               apps[i].type == WATCH_APP_TYPE_UI ? "ui" : "service", state.c_str(), apps[i].exec);
    }
    watch_registry_list_free(apps, count);
    return watchctl::kExitOk;
}

const watchctl::CommandRegistrar registrar{
    {"apps", "", "List the registered applications, their type and whether they run.", &runApps,
     false}};

}  // namespace
