// A stub application for the launch test: serves "message" with an echo (int32 2, int32 v ->
// int32 0, int32 v * 2) and exits once its first client has gone. Like an app slow to terminate,
// it keeps its instance for a second after its port has closed.
#include <Ecore.h>
#include <stdlib.h>
#include <unistd.h>

#include "app_common.h"
#include "rpc-port-parcel.h"
#include "rpc-port.h"
#include "watch_launch.h"

int main() {
    ecore_init();
    char* id = nullptr;
    if (app_get_id(&id) != 0 || watch_instance_claim(
                                    id, [](app_control_h, void*) {}, nullptr) != 0)
        return 3;
    free(id);
    rpc_port_stub_h stub = nullptr;
    if (rpc_port_stub_create(&stub, "message") != 0) return 1;
    rpc_port_stub_add_received_event_cb(
        stub,
        [](const char*, const char*, rpc_port_h port, void*) -> int {
            rpc_port_parcel_h in = nullptr;
            int r = rpc_port_parcel_create_from_port(&in, port);
            if (r) return r;
            int method = 0, v = 0;
            rpc_port_parcel_read_int32(in, &method);
            rpc_port_parcel_read_int32(in, &v);
            rpc_port_parcel_destroy(in);
            rpc_port_parcel_h out;
            rpc_port_parcel_create(&out);
            rpc_port_parcel_write_int32(out, 0);
            rpc_port_parcel_write_int32(out, method == 2 ? v * 2 : -1);
            r = rpc_port_parcel_send(out, port);
            rpc_port_parcel_destroy(out);
            return r;
        },
        nullptr);
    rpc_port_stub_add_disconnected_event_cb(
        stub, [](const char*, const char*, void*) { ecore_main_loop_quit(); }, nullptr);
    if (rpc_port_stub_listen(stub) != 0) return 2;
    // Nobody coming within a minute: give up rather than linger.
    ecore_timer_add(
        60.0,
        [](void*) -> Eina_Bool {
            ecore_main_loop_quit();
            return ECORE_CALLBACK_CANCEL;
        },
        nullptr);
    ecore_main_loop_begin();
    rpc_port_stub_destroy(stub);
    sleep(1);
    watch_instance_release();
    ecore_shutdown();
    return 0;
}
