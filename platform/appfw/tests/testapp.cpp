// A tiny application for the launch tests.
//
// As an app (no arguments): claims its instance and appends to "<root>/testapp/<app id>.log"
// "started <pid> <WATCH_APP_ID> <WATCH_ROOT>", then "request <marker>" for each delivered request
// (its extra "marker", or "-"; the request that started it is reported as "initial" followed by
// its request line), and "stopped" when it ends (SIGTERM or a request with extra
// "quit"). A request with extra "linger" (milliseconds) makes it, once its loop has ended, wait
// that long before it releases its instance, like an app slow to terminate. A failed claim is
// reported as "claim-failed <code>".
//
// As a launcher (`--launch APP_ID [MARKER]`): sends one launch request and exits with 0 when it
// was accepted, 1 otherwise (the code is printed).
#include <Ecore.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "app_common.h"
#include "watch_launch.h"
#include "watch_root.h"

namespace {

std::string g_report;
int g_lingerMs = 0;

void report(const std::string& line) {
    FILE* f = fopen(g_report.c_str(), "a");
    if (!f) return;
    fprintf(f, "%s\n", line.c_str());
    fclose(f);
}

void onRequest(app_control_h request, void*) {
    char* marker = nullptr;
    bool quit = false;
    char* q = nullptr;
    if (app_control_get_extra_data(request, "quit", &q) == 0) {
        quit = true;
        free(q);
    }
    char* linger = nullptr;
    if (app_control_get_extra_data(request, "linger", &linger) == 0) {
        g_lingerMs = atoi(linger);
        free(linger);
    }
    app_control_get_extra_data(request, "marker", &marker);
    report(std::string("request ") + (marker ? marker : "-"));
    free(marker);
    if (quit) ecore_main_loop_quit();
}

Eina_Bool onExitSignal(void*, int, void*) {
    ecore_main_loop_quit();
    return ECORE_CALLBACK_DONE;
}

int launch(const char* appId, const char* marker) {
    app_control_h req = nullptr;
    app_control_create(&req);
    app_control_set_app_id(req, appId);
    if (marker) app_control_add_extra_data(req, "marker", marker);
    int rc = app_control_send_launch_request(req, nullptr, nullptr);
    app_control_destroy(req);
    printf("%d\n", rc);
    return rc == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && strcmp(argv[1], "--launch") == 0)
        return launch(argv[2], argc > 3 ? argv[3] : nullptr);

    char* id = nullptr;
    if (app_get_id(&id) != 0) return 2;
    std::string dir = std::string(watch_root()) + "/testapp";
    watch_root_mkdirs(dir.c_str(), 0700);
    g_report = dir + "/" + id + ".log";

    ecore_init();
    ecore_event_handler_add(ECORE_EVENT_SIGNAL_EXIT, onExitSignal, nullptr);
    int rc = watch_instance_claim(id, onRequest, nullptr);
    if (rc != 0) {
        report("claim-failed " + std::to_string(rc));
        free(id);
        ecore_shutdown();
        return 1;
    }
    const char* root = getenv("WATCH_ROOT");
    report("started " + std::to_string(getpid()) + " " + id + " " + (root ? root : "(unset)"));
    if (app_control_h initial = watch_instance_initial_request()) {
        report("initial");
        onRequest(initial, nullptr);
        app_control_destroy(initial);
    }
    ecore_main_loop_begin();
    if (g_lingerMs > 0) usleep(g_lingerMs * 1000);
    watch_instance_release();
    report("stopped");
    free(id);
    ecore_shutdown();
    return 0;
}
