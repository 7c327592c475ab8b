/*
 * Application events raised by the application framework loop (low memory, low battery,
 * language, orientation, region format, suspended state) and their event-info accessors.
 *
 * The framework that raises an event builds its info with app_event_info_create(), hands it to
 * the handlers, and destroys it afterwards; handlers only read it during their call.
 */
#ifndef WATCH_APP_EVENT_H
#define WATCH_APP_EVENT_H

#include "app_common.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    APP_EVENT_LOW_MEMORY = 0,
    APP_EVENT_LOW_BATTERY,
    APP_EVENT_LANGUAGE_CHANGED,
    APP_EVENT_DEVICE_ORIENTATION_CHANGED,
    APP_EVENT_REGION_FORMAT_CHANGED,
    APP_EVENT_SUSPENDED_STATE_CHANGED,
    APP_EVENT_MAX
} app_event_type_e;

typedef enum {
    APP_EVENT_LOW_MEMORY_NORMAL = 1,
    APP_EVENT_LOW_MEMORY_SOFT_WARNING = 2,
    APP_EVENT_LOW_MEMORY_HARD_WARNING = 4,
} app_event_low_memory_status_e;

typedef enum {
    APP_EVENT_LOW_BATTERY_POWER_OFF = 1,
    APP_EVENT_LOW_BATTERY_CRITICAL_LOW = 2,
} app_event_low_battery_status_e;

typedef enum {
    APP_DEVICE_ORIENTATION_0 = 0,
    APP_DEVICE_ORIENTATION_90 = 90,
    APP_DEVICE_ORIENTATION_180 = 180,
    APP_DEVICE_ORIENTATION_270 = 270,
} app_device_orientation_e;

typedef enum {
    APP_SUSPENDED_STATE_WILL_ENTER = 0,
    APP_SUSPENDED_STATE_DID_EXIT = 1,
} app_suspended_state_e;

typedef struct app_event_info_s* app_event_info_h;

/* Builds the info of one event, for the framework that raises it:
 * - APP_EVENT_LANGUAGE_CHANGED, APP_EVENT_REGION_FORMAT_CHANGED: text is the new language or
 *   region format (e.g. "de_DE.UTF-8"), number is ignored; text must not be NULL.
 * - APP_EVENT_LOW_MEMORY: number is an app_event_low_memory_status_e.
 * - APP_EVENT_LOW_BATTERY: number is an app_event_low_battery_status_e.
 * - APP_EVENT_DEVICE_ORIENTATION_CHANGED: number is an app_device_orientation_e.
 * - APP_EVENT_SUSPENDED_STATE_CHANGED: number is an app_suspended_state_e.
 * Returns NULL on a bad type, a missing text or no memory. Free with app_event_info_destroy. */
app_event_info_h app_event_info_create(app_event_type_e type, const char* text, int number);
void app_event_info_destroy(app_event_info_h event_info);
app_event_type_e app_event_info_get_type(app_event_info_h event_info);

/* Accessors: APP_ERROR_INVALID_PARAMETER on NULL arguments or when the info is of another type.
 * Strings are malloc'd; the caller frees them. */
int app_event_get_language(app_event_info_h event_info, char** lang);
int app_event_get_region_format(app_event_info_h event_info, char** region);
int app_event_get_low_memory_status(app_event_info_h event_info,
                                    app_event_low_memory_status_e* status);
int app_event_get_low_battery_status(app_event_info_h event_info,
                                     app_event_low_battery_status_e* status);
int app_event_get_device_orientation(app_event_info_h event_info,
                                     app_device_orientation_e* orientation);
int app_event_get_suspended_state(app_event_info_h event_info, app_suspended_state_e* state);

#ifdef __cplusplus
}
#endif

#endif
