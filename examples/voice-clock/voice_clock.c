/*
 * voice-clock: a service app that serves two voice actions of the assistant.
 *
 *   "SayTime"  answers the local time:            {"time":"14:05","date":"2024-05-01"}
 *   "Echo"     answers every text of the request: {"actionId":"Echo","name":"Ada"}
 *
 * and answers app state requests with how many actions it has served: {"actionsServed":2}.
 *
 * Everything runs on the service's main loop: the library calls the callbacks there, and each
 * callback answers before it returns.
 */
#define _POSIX_C_SOURCE 200809L

#include <dlog.h>
#include <service_app.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <tovik.h>

#define LOG_TAG "voice-clock"

struct voice_clock {
    int actions_served;
};

static void answer(tovik_action_h action, const char* result) {
    int err = tovik_complete_action_execution(action, result);
    if (err != TOVIK_ERROR_NONE)
        dlog_print(DLOG_ERROR, LOG_TAG, "the answer was not sent: %d", err);
}

static void say_time(tovik_action_h action, bundle* params, void* user_data) {
    struct voice_clock* app = user_data;
    char clock[8], date[16], result[64];
    time_t now = time(NULL);
    struct tm local;

    (void)params;
    localtime_r(&now, &local);
    strftime(clock, sizeof clock, "%H:%M", &local);
    strftime(date, sizeof date, "%Y-%m-%d", &local);
    snprintf(result, sizeof result, "{\"time\":\"%s\",\"date\":\"%s\"}", clock, date);
    app->actions_served++;
    answer(action, result);
}

/* Writes text as a JSON string: quotes, backslashes and control characters escaped. */
static void put_json_string(FILE* out, const char* text) {
    fputc('"', out);
    for (const unsigned char* c = (const unsigned char*)text; *c; c++) {
        if (*c == '"' || *c == '\\')
            fprintf(out, "\\%c", *c);
        else if (*c < 0x20)
            fprintf(out, "\\u%04x", *c);
        else
            fputc(*c, out);
    }
    fputc('"', out);
}

struct json_object {
    FILE* out;
    int members;
};

/* One member per text entry of the request; the request id (bytes) is left out. */
static void put_text_entry(const char* key, const int type, const bundle_keyval_t* kv,
                           void* user_data) {
    struct json_object* json = user_data;
    void* value;
    size_t size;

    if (type != BUNDLE_TYPE_STR ||
        bundle_keyval_get_basic_val(kv, &value, &size) != BUNDLE_ERROR_NONE)
        return;
    if (json->members++) fputc(',', json->out);
    put_json_string(json->out, key);
    fputc(':', json->out);
    put_json_string(json->out, value);
}

static void echo(tovik_action_h action, bundle* params, void* user_data) {
    struct voice_clock* app = user_data;
    char* result = NULL;
    size_t size = 0;
    FILE* out = open_memstream(&result, &size);

    app->actions_served++;
    if (!out) {
        answer(action, "{\"error\":\"out of memory\"}");
        return;
    }
    struct json_object json = {out, 0};
    fputc('{', out);
    bundle_foreach(params, put_text_entry, &json);
    fputc('}', out);
    fclose(out);
    answer(action, result);
    free(result);
}

static void app_state(tovik_action_h request, void* user_data) {
    struct voice_clock* app = user_data;
    char context[64];

    snprintf(context, sizeof context, "{\"actionsServed\":%d}", app->actions_served);
    int err = tovik_complete_app_state_request(request, context);
    if (err != TOVIK_ERROR_NONE)
        dlog_print(DLOG_ERROR, LOG_TAG, "the app state was not sent: %d", err);
}

static bool service_create(void* user_data) {
    int err = tovik_initialize();
    if (err != TOVIK_ERROR_NONE) {
        dlog_print(DLOG_ERROR, LOG_TAG, "tovik_initialize failed: %d", err);
        return false; /* nothing to serve without the voice client */
    }
    tovik_set_action_execution_cb("SayTime", say_time, user_data);
    tovik_set_action_execution_cb("Echo", echo, user_data);
    tovik_set_app_state_request_cb(app_state, user_data);
    dlog_print(DLOG_INFO, LOG_TAG, "serving SayTime and Echo");
    return true;
}

static void service_terminate(void* user_data) {
    (void)user_data;
    /* The app state registration outlives tovik_deinitialize: remove it first. */
    tovik_unset_app_state_request_cb();
    tovik_unset_action_execution_cb("SayTime");
    tovik_unset_action_execution_cb("Echo");
    tovik_deinitialize();
}

/* Launch requests carry nothing for this app: the assistant's requests come through tovik. */
static void service_app_control(app_control_h request, void* user_data) {
    (void)request;
    (void)user_data;
}

int main(int argc, char* argv[]) {
    struct voice_clock app = {0};
    service_app_lifecycle_callback_s callbacks = {
        .create = service_create,
        .terminate = service_terminate,
        .app_control = service_app_control,
    };
    return service_app_main(argc, argv, &callbacks, &app);
}
