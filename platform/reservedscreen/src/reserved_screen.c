/* The home-screen ongoing icon of this application, recorded in the device state. */
#define _GNU_SOURCE
#include "reserved_screen.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dlog.h"
#include "reserved_screen_resource.h"
#include "watch_device_state.h"

#define TAG "RESERVED_SCREEN"

/* Name as passed to the last successful reserved_screen_set_icon, at most 255 characters. It is
   process-wide and empty until the first success, and reserved_screen_request refuses to run while
   it is empty. */
static char g_icon[256];
/* Resolved file of that icon. It stays empty when a relative name was not found under the resource
   directory or no resource directory is known. */
static char g_path[1024];

/* Returns 1 only when ".." is a whole path component. "../x", "a/../b" and "a/.." match, while
   "a..b" and "x/...json" do not, because the match must start the string or follow '/' and end the
   string or precede '/'. */
static int has_dotdot(const char* path) {
    const char* p = path;
    while ((p = strstr(p, "..")) != NULL) {
        int start = (p == path) || p[-1] == '/';
        int end = p[2] == '\0' || p[2] == '/';
        if (start && end) return 1;
        p += 2;
    }
    return 0;
}

/* The id becomes one entry name after "ongoing/". Excluding '/' keeps it a single component, and
   excluding a leading '.' also rules out "." and "..". */
static int valid_app_id(const char* id) {
    return id && *id && id[0] != '.' && !strchr(id, '/') && strlen(id) < 256;
}

int reserved_screen_set_icon(const char* file) {
    /* The length check lets the name be stored in g_icon whole, never truncated. */
    if (!file || !*file || has_dotdot(file) || strlen(file) >= sizeof g_icon) {
        dlog_print(DLOG_ERROR, TAG, "set_icon: invalid file name");
        return RESERVED_SCREEN_ERROR_INVALID_PARAMETER;
    }
    char path[1024] = "";
    struct stat st;
    /* An absolute name must already be a regular file, while a relative one that is missing only
       logs a warning. */
    if (file[0] == '/') {
        if (stat(file, &st) < 0 || !S_ISREG(st.st_mode)) {
            dlog_print(DLOG_ERROR, TAG, "set_icon: %s does not exist", file);
            return RESERVED_SCREEN_ERROR_INVALID_PARAMETER;
        }
        snprintf(path, sizeof path, "%s", file);
    } else {
        /* When the resource directory is unknown (NULL), path stays empty and the icon is still
           accepted. */
        char* res = reserved_screen_resource_dir();
        if (res) {
            /* No separator is added, so the resource directory is expected to end in '/'. For
               example, "<package>/res/" and "ongoing_icon_stopwatch.json" join into
               "<package>/res/ongoing_icon_stopwatch.json". */
            snprintf(path, sizeof path, "%s%s", res, file);
            free(res);
            if (stat(path, &st) < 0) {
                /* The home screen falls back to the app's default icon. */
                dlog_print(DLOG_WARN, TAG, "set_icon: %s not found", path);
                path[0] = '\0';
            }
        }
    }
    /* Both globals change only after every check has passed, so a refused call keeps the previous
       icon. */
    snprintf(g_icon, sizeof g_icon, "%s", file);
    snprintf(g_path, sizeof g_path, "%s", path);
    return RESERVED_SCREEN_ERROR_NONE;
}

int reserved_screen_request(void) {
    if (!g_icon[0]) {
        dlog_print(DLOG_ERROR, TAG, "request: no icon set");
        return RESERVED_SCREEN_ERROR_INVALID_OPERATION;
    }
    const char* app_id = getenv("WATCH_APP_ID");
    if (!valid_app_id(app_id)) {
        dlog_print(DLOG_ERROR, TAG, "request: no application id");
        return RESERVED_SCREEN_ERROR_PERMISSION_DENIED;
    }
    char rel[512], content[2048], detail[600];
    snprintf(rel, sizeof rel, "ongoing/%s", app_id);
    /* The record holds key=value lines: the name as given, its resolved path (possibly empty),
       this pid and the time from watch_device_now_ms. */
    snprintf(content, sizeof content, "icon=%s\npath=%s\npid=%d\nsince=%lld\n", g_icon, g_path,
             (int)getpid(), watch_device_now_ms());
    /* The event is appended only after the record is written, so a failed write leaves no
       "ongoing_request" event. */
    if (watch_device_write_file(rel, content) < 0) return RESERVED_SCREEN_ERROR_IO_ERROR;
    snprintf(detail, sizeof detail, "%s %s", app_id, g_icon);
    watch_device_event_append("ongoing_request", detail);
    return RESERVED_SCREEN_ERROR_NONE;
}

int reserved_screen_release(void) {
    const char* app_id = getenv("WATCH_APP_ID");
    if (!valid_app_id(app_id)) {
        dlog_print(DLOG_ERROR, TAG, "release: no application id");
        return RESERVED_SCREEN_ERROR_PERMISSION_DENIED;
    }
    char rel[512];
    snprintf(rel, sizeof rel, "ongoing/%s", app_id);
    watch_device_ongoing cur;
    /* The record is looked up before it is removed, so the event can say whether an icon was
       shown. */
    int shown = watch_device_ongoing_get(app_id, &cur) == 1;
    if (watch_device_remove_file(rel) < 0) return RESERVED_SCREEN_ERROR_IO_ERROR;
    char detail[300];
    /* For example, "com.example.ongoing not-shown" when no record existed. */
    snprintf(detail, sizeof detail, "%s%s", app_id, shown ? "" : " not-shown");
    watch_device_event_append("ongoing_release", detail);
    return RESERVED_SCREEN_ERROR_NONE;
}
