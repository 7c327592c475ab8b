// Event infos of the application events.
#include "app_event.h"

#include <stdlib.h>
#include <string.h>

// One event's data: text is set only for the language and region-format events, number holds the
// status, orientation or state of the others, and each getter checks type before reading either.
struct app_event_info_s {
    app_event_type_e type;
    char* text;
    int number;
};

namespace {

// A NULL info counts as a mismatch, so every getter answers APP_ERROR_INVALID_PARAMETER for it.
bool isType(app_event_info_h info, app_event_type_e type) { return info && info->type == type; }

int copyText(app_event_info_h info, app_event_type_e type, char** out) {
    if (!isType(info, type) || !out) return APP_ERROR_INVALID_PARAMETER;
    // Only the two textual types reach this, and for them app_event_info_create always stored a
    // text.
    char* p = strdup(info->text);
    if (!p) return APP_ERROR_OUT_OF_MEMORY;
    *out = p;
    return APP_ERROR_NONE;
}

}  // namespace

extern "C" {

app_event_info_h app_event_info_create(app_event_type_e type, const char* text, int number) {
    // Types outside [APP_EVENT_LOW_MEMORY, APP_EVENT_MAX) give NULL, as does a textual type passed
    // without text.
    if (type < APP_EVENT_LOW_MEMORY || type >= APP_EVENT_MAX) return nullptr;
    bool textual = type == APP_EVENT_LANGUAGE_CHANGED || type == APP_EVENT_REGION_FORMAT_CHANGED;
    if (textual && !text) return nullptr;
    // calloc leaves text NULL for non-textual events, which lets app_event_info_destroy free it
    // without checking the type.
    auto* info = static_cast<app_event_info_s*>(calloc(1, sizeof(app_event_info_s)));
    if (!info) return nullptr;
    info->type = type;
    info->number = number;
    if (textual) {
        info->text = strdup(text);
        if (!info->text) {
            free(info);
            return nullptr;
        }
    }
    return info;
}

void app_event_info_destroy(app_event_info_h info) {
    if (!info) return;
    free(info->text);
    free(info);
}

app_event_type_e app_event_info_get_type(app_event_info_h info) {
    // APP_EVENT_MAX doubles as the answer for a NULL info.
    return info ? info->type : APP_EVENT_MAX;
}

int app_event_get_language(app_event_info_h info, char** lang) {
    return copyText(info, APP_EVENT_LANGUAGE_CHANGED, lang);
}

int app_event_get_region_format(app_event_info_h info, char** region) {
    return copyText(info, APP_EVENT_REGION_FORMAT_CHANGED, region);
}

int app_event_get_low_memory_status(app_event_info_h info, app_event_low_memory_status_e* status) {
    if (!isType(info, APP_EVENT_LOW_MEMORY) || !status) return APP_ERROR_INVALID_PARAMETER;
    *status = static_cast<app_event_low_memory_status_e>(info->number);
    return APP_ERROR_NONE;
}

int app_event_get_low_battery_status(app_event_info_h info,
                                     app_event_low_battery_status_e* status) {
    if (!isType(info, APP_EVENT_LOW_BATTERY) || !status) return APP_ERROR_INVALID_PARAMETER;
    *status = static_cast<app_event_low_battery_status_e>(info->number);
    return APP_ERROR_NONE;
}

int app_event_get_device_orientation(app_event_info_h info, app_device_orientation_e* orientation) {
    if (!isType(info, APP_EVENT_DEVICE_ORIENTATION_CHANGED) || !orientation)
        return APP_ERROR_INVALID_PARAMETER;
    *orientation = static_cast<app_device_orientation_e>(info->number);
    return APP_ERROR_NONE;
}

int app_event_get_suspended_state(app_event_info_h info, app_suspended_state_e* state) {
    if (!isType(info, APP_EVENT_SUSPENDED_STATE_CHANGED) || !state)
        return APP_ERROR_INVALID_PARAMETER;
    *state = static_cast<app_suspended_state_e>(info->number);
    return APP_ERROR_NONE;
}

}  // extern "C"
