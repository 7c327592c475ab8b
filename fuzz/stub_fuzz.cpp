// Feeds arbitrary bytes to the "message" stub's received handler as one parcel of a connected
// assistant, with the voice client initialised and an action and an app state callback that
// answer at once. Every method, the request routing and the response path run; nothing may
// crash, leak or read out of bounds.
#include <Ecore.h>
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "TovikIPC.h"
#include "tovik.h"
#include "watch_registry.h"
#include "watch_root.h"

namespace {

const char* kAgent = "com.vantrel.stopwatch-tovik";
const char* kInstance = "com.vantrel.assistant@fuzz";

void onAction(tovik_action_h h, bundle* params, void*) {
    char* id = nullptr;
    bundle_get_str(params, "actionId", &id);
    char* name = nullptr;
    if (tovik_get_action_name(h, &name) == TOVIK_ERROR_NONE) free(name);
    tovik_complete_action_execution(h, id);
}

void onState(tovik_action_h h, void*) { tovik_complete_app_state_request(h, nullptr); }

rpc_port::message::stub::message* setUp() {
    char dir[] = "/tmp/tovik-fuzz-XXXXXX";
    if (!mkdtemp(dir)) abort();
    setenv("WATCH_ROOT", dir, 1);
    setenv("WATCH_APP_ID", kAgent, 1);
    watch_root_reset();
    std::string manifest =
        std::string(
            "<manifest package=\"com.vantrel.stopwatch\" version=\"1.0.0\">"
            "<service-application appid=\"") +
        kAgent +
        "\" exec=\"/bin/true\" type=\"service\"><metadata "
        "key=\"http://developer.vantrel.com/tizen/metadata/tovik/sdk/version\" value=\"1.0\"/>"
        "</service-application></manifest>";
    if (watch_registry_install_data(manifest.c_str(), -1, dir, nullptr) != 0) abort();
    ecore_init();
    if (tovik_initialize() != TOVIK_ERROR_NONE) abort();
    tovik_set_action_execution_cb("OpenStopWatch", onAction, nullptr);
    tovik_set_app_state_request_cb(onState, nullptr);
    rpc_port::message::stub::message* stub = tovik::TovikIPC::getInstance()->stub();
    stub->AddService("com.vantrel.assistant", kInstance);
    return stub;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static rpc_port::message::stub::message* stub = setUp();
    stub->OnReceivedRaw("com.vantrel.assistant", kInstance, data, size);
    // Unknown instances are refused without touching the bytes.
    if (size > 0 && data[0] == 0xff) stub->OnReceivedRaw("x", "unknown", data, size);
    // One loop turn: due retry ticks run, and deleted timers are released.
    ecore_main_loop_iterate();
    return 0;
}
