// watchctl watch KEY: prints the key's value each time it is written, one line each, until
// killed. "watching KEY" on stderr says the watch is in place.
#include <Ecore.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "command.h"
#include "vconf.h"
#include "vconf_util.h"

namespace {

void onChanged(keynode_t* node, void*) {
    switch (vconf_keynode_get_type(node)) {
        case VCONF_TYPE_INT:
            printf("%d\n", vconf_keynode_get_int(node));
            break;
        case VCONF_TYPE_BOOL:
            printf("%s\n", vconf_keynode_get_bool(node) ? "true" : "false");
            break;
        case VCONF_TYPE_STRING: {
            const char* s = vconf_keynode_get_str(node);
            printf("%s\n", s ? s : "");
            break;
        }
        default:
            printf("(removed)\n");
            break;
    }
    fflush(stdout);
}

Eina_Bool onExitSignal(void*, int, void*) {
    ecore_main_loop_quit();
    return ECORE_CALLBACK_DONE;
}

int runWatch(int argc, char** argv) {
    if (argc != 2) return watchctl::usageError("watch", "expected exactly one KEY");
    const char* key = argv[1];
    // Ecore's system modules only talk to D-Bus services this tool does not need (and complain
    // loudly where there is no bus).
    setenv("ECORE_NO_SYSTEM_MODULES", "1", 0);
    ecore_init();
    ecore_event_handler_add(ECORE_EVENT_SIGNAL_EXIT, onExitSignal, nullptr);
    if (vconf_notify_key_changed(key, onChanged, nullptr) != VCONF_OK) {
        int err = vconf_last_error();
        ecore_shutdown();
        return watchctl::failure("watch", std::string(key) + ": " + watchctl::vconfErrorName(err));
    }
    fprintf(stderr, "watching %s\n", key);
    fflush(stderr);
    ecore_main_loop_begin();
    vconf_ignore_key_changed(key, onChanged);
    ecore_shutdown();
    return watchctl::kExitOk;
}

const watchctl::CommandRegistrar registrar{
    {"watch", "KEY", "Print each new value of a setting until interrupted.", &runWatch, false}};

}  // namespace
