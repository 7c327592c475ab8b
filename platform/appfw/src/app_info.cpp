// Application information from the registry, and the application manager queries.
#include "app_info.h"

#include <errno.h>
#include <stdlib.h>

#include "app_manager.h"
#include "fsutil.h"
#include "watch_launch.h"
#include "watch_registry.h"

// Wraps one registry entry; app_info_destroy releases it with watch_app_entry_clear before freeing
// the wrapper.
struct app_info_s {
    watch_app_entry entry;
};

namespace {

// Maps a negative errno from the registry to manager codes: -ENOENT and -EINVAL mean no such app,
// -ENOMEM out of memory, anything else an I/O error.
int lookupError(int rc) {
    if (rc == -ENOENT || rc == -EINVAL) return APP_MANAGER_ERROR_NO_SUCH_APP;
    if (rc == -ENOMEM) return APP_MANAGER_ERROR_OUT_OF_MEMORY;
    return APP_MANAGER_ERROR_IO_ERROR;
}

int copyOut(const char* value, char** out) {
    if (!out) return APP_MANAGER_ERROR_INVALID_PARAMETER;
    // A NULL field is returned as "", so a caller always gets a string to free.
    char* p = watch::appfw::dupString(value ? value : "");
    if (!p) return APP_MANAGER_ERROR_OUT_OF_MEMORY;
    *out = p;
    return APP_MANAGER_ERROR_NONE;
}

}  // namespace

extern "C" {

int app_info_create(const char* app_id, app_info_h* app_info) {
    if (!app_id || !*app_id || !app_info) return APP_MANAGER_ERROR_INVALID_PARAMETER;
    // calloc starts the entry zeroed before the lookup fills it.
    auto* info = static_cast<app_info_s*>(calloc(1, sizeof(app_info_s)));
    if (!info) return APP_MANAGER_ERROR_OUT_OF_MEMORY;
    int rc = watch_registry_lookup(app_id, &info->entry);
    // On a failed lookup only the wrapper is freed, without watch_app_entry_clear.
    if (rc != 0) {
        free(info);
        return lookupError(rc);
    }
    *app_info = info;
    return APP_MANAGER_ERROR_NONE;
}

int app_info_destroy(app_info_h app_info) {
    if (!app_info) return APP_MANAGER_ERROR_INVALID_PARAMETER;
    watch_app_entry_clear(&app_info->entry);
    free(app_info);
    return APP_MANAGER_ERROR_NONE;
}

int app_info_foreach_metadata(app_info_h app_info, app_info_metadata_cb cb, void* user_data) {
    if (!app_info || !cb) return APP_MANAGER_ERROR_INVALID_PARAMETER;
    const watch_app_entry& e = app_info->entry;
    // Stops as soon as cb returns false.
    for (size_t i = 0; i < e.metadata_count; ++i)
        if (!cb(e.metadata[i].key, e.metadata[i].value, user_data)) break;
    return APP_MANAGER_ERROR_NONE;
}

int app_info_get_app_id(app_info_h app_info, char** app_id) {
    if (!app_info) return APP_MANAGER_ERROR_INVALID_PARAMETER;
    return copyOut(app_info->entry.app_id, app_id);
}

int app_info_get_package(app_info_h app_info, char** package_id) {
    if (!app_info) return APP_MANAGER_ERROR_INVALID_PARAMETER;
    return copyOut(app_info->entry.package_id, package_id);
}

int app_info_get_label(app_info_h app_info, char** label) {
    if (!app_info) return APP_MANAGER_ERROR_INVALID_PARAMETER;
    return copyOut(app_info->entry.label, label);
}

int app_info_get_exec(app_info_h app_info, char** exec_path) {
    if (!app_info) return APP_MANAGER_ERROR_INVALID_PARAMETER;
    return copyOut(app_info->entry.exec, exec_path);
}

int app_info_get_type(app_info_h app_info, char** type) {
    if (!app_info) return APP_MANAGER_ERROR_INVALID_PARAMETER;
    // Any type other than WATCH_APP_TYPE_UI is reported as "service".
    return copyOut(app_info->entry.type == WATCH_APP_TYPE_UI ? "ui" : "service", type);
}

int app_manager_get_shared_resource_path(const char* app_id, char** path) {
    if (!app_id || !*app_id || !path) return APP_MANAGER_ERROR_INVALID_PARAMETER;
    watch_app_entry e;
    int rc = watch_registry_lookup(app_id, &e);
    if (rc != 0) return lookupError(rc);
    // The package directory plus "/shared/res/", e.g. package_dir "/opt/pkg" gives
    // "/opt/pkg/shared/res/"; the entry is cleared whether or not the copy succeeds.
    rc = copyOut((std::string(e.package_dir) + "/shared/res/").c_str(), path);
    watch_app_entry_clear(&e);
    return rc;
}

int app_manager_get_app_info(const char* app_id, app_info_h* app_info) {
    return app_info_create(app_id, app_info);
}

int app_manager_is_running(const char* app_id, bool* running) {
    if (!app_id || !*app_id || !running) return APP_MANAGER_ERROR_INVALID_PARAMETER;
    *running = watch_app_running(app_id, nullptr) == 1;
    return APP_MANAGER_ERROR_NONE;
}

}  // extern "C"
