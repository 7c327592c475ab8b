// Application identity and resource paths, from WATCH_APP_ID and the package registry.
#include "app_common.h"

#include <stdlib.h>

#include <string>

#include "dlog.h"
#include "fsutil.h"
#include "watch_registry.h"

namespace {

// Returns WATCH_APP_ID only when isValidId accepts it, so callers turn a missing or rejected id
// into an invalid-context result.
const char* envAppId() {
    const char* id = getenv("WATCH_APP_ID");
    return watch::appfw::isValidId(id) ? id : nullptr;
}

// "<package dir of the calling app>/<sub>", malloc'd, or NULL without a registered app.
char* packagePath(const char* sub) {
    const char* id = envAppId();
    if (!id) {
        dlog_print(DLOG_ERROR, "APP_FRAMEWORK", "no application context (WATCH_APP_ID unset)");
        return nullptr;
    }
    watch_app_entry e;
    if (watch_registry_lookup(id, &e) != 0) {
        dlog_print(DLOG_ERROR, "APP_FRAMEWORK", "%s", watch_registry_last_error());
        return nullptr;
    }
    // The path is built before watch_app_entry_clear frees package_dir; for package_dir "/opt/pkg"
    // and sub "res/" this gives "/opt/pkg/res/".
    std::string path = std::string(e.package_dir) + "/" + sub;
    watch_app_entry_clear(&e);
    return watch::appfw::dupString(path);
}

}  // namespace

extern "C" {

int app_get_id(char** id) {
    if (!id) return APP_ERROR_INVALID_PARAMETER;
    const char* env = envAppId();
    if (!env) return APP_ERROR_INVALID_CONTEXT;
    // *id is written only after the copy succeeds, so it stays untouched on every error return.
    char* copy = watch::appfw::dupString(env);
    if (!copy) return APP_ERROR_OUT_OF_MEMORY;
    *id = copy;
    return APP_ERROR_NONE;
}

char* app_get_resource_path(void) { return packagePath("res/"); }

char* app_get_shared_resource_path(void) { return packagePath("shared/res/"); }

// Unlike the resource paths, this needs no registry entry: any id envAppId accepts gets a
// directory under the root, and the '/' is appended only after makeDirs succeeds.
char* app_get_data_path(void) {
    const char* id = envAppId();
    if (!id) return nullptr;
    std::string path = watch::appfw::rootPath(std::string("apps-data/") + id + "/data");
    if (watch::appfw::makeDirs(path) != 0) return nullptr;
    return watch::appfw::dupString(path + "/");
}

}  // extern "C"
