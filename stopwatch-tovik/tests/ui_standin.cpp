// A stand-in for the stopwatch UI application in agent tests: claims its instance like the real
// application, records each launch request in "<root>/standin/launches" and runs until SIGTERM.
#include <Ecore.h>
#include <app_common.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "watch_launch.h"
#include "watch_root.h"

namespace {

void record(const char* what) {
    char* dir = watch_root_path("standin");
    watch_root_mkdirs(dir, 0700);
    std::string path = std::string(dir) + "/launches";
    free(dir);
    if (FILE* f = fopen(path.c_str(), "a")) {
        fprintf(f, "%d %s\n", static_cast<int>(getpid()), what);
        fclose(f);
    }
}

void onRequest(app_control_h, void*) { record("request"); }

Eina_Bool onExit(void*, int, void*) {
    ecore_main_loop_quit();
    return ECORE_CALLBACK_DONE;
}

}  // namespace

int main() {
    ecore_init();
    char* id = nullptr;
    if (app_get_id(&id) != APP_ERROR_NONE || !id) return 2;
    int rc = watch_instance_claim(id, onRequest, nullptr);
    free(id);
    if (rc != 0) return 3;
    record("start");
    ecore_event_handler_add(ECORE_EVENT_SIGNAL_EXIT, onExit, nullptr);
    ecore_main_loop_begin();
    watch_instance_release();
    ecore_shutdown();
    return 0;
}
