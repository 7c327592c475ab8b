// Launch requests: target id, operation and string extra data.
#include "app_control.h"

#include <Ecore.h>
#include <stdlib.h>
#include <string.h>

#include <new>
#include <string>
#include <utility>
#include <vector>

#include "app_control_internal.h"
#include "fsutil.h"
#include "watch_launch.h"

// The state behind an app_control_h handle; the has* flags tell an unset app id or operation,
// which the getters return as NULL, apart from one set to an empty string.
struct app_control_s {
    bool hasAppId = false;
    std::string appId;
    bool hasOperation = false;
    std::string operation;
    // A vector rather than a map: app_control_add_extra_data replaces the value of an existing key
    // in place, so keys stay unique and bundles and foreach see them in the order they were first
    // added.
    std::vector<std::pair<std::string, std::string>> extras;  // insertion order, unique keys
};

namespace {

// Keys starting with "__watch_" belong to the bundle encoding, as the app id and operation keys
// do, so callers cannot add them as extras and collectEntry skips any others it meets.
bool reservedKey(const char* key) { return strncmp(key, "__watch_", 8) == 0; }

// Gives the caller a malloc'd copy through out, or sets out to NULL and returns success when has
// is false, so an unset field is not an error; out stays untouched only when out of memory.
int copyOut(bool has, const std::string& value, char** out) {
    if (!has) {
        *out = nullptr;
        return APP_CONTROL_ERROR_NONE;
    }
    char* p = watch::appfw::dupString(value);
    if (!p) return APP_CONTROL_ERROR_OUT_OF_MEMORY;
    *out = p;
    return APP_CONTROL_ERROR_NONE;
}

// Holds a cloned request until onReplyJob has passed it to cb and freed it.
struct PendingReply {
    app_control_h request;
    app_control_reply_cb cb;
    void* userData;
};

// Runs once from the Ecore job that app_control_send_launch_request queues: it reports APP_STARTED
// with a NULL reply, frees the clone and the holder, and balances that call's ecore_init with
// ecore_shutdown.
void onReplyJob(void* data) {
    auto* p = static_cast<PendingReply*>(data);
    p->cb(p->request, nullptr, APP_CONTROL_RESULT_APP_STARTED, p->userData);
    app_control_destroy(p->request);
    delete p;
    ecore_shutdown();
}

// bundle_foreach callback that fills the app_control_s passed as data: the two reserved keys set
// the app id and operation, other reserved keys and every non-string entry are dropped, and the
// rest become extras in bundle order.
void collectEntry(const char* key, const int type, const bundle_keyval_t* kv, void* data) {
    auto* req = static_cast<app_control_s*>(data);
    if (type != BUNDLE_TYPE_STR) return;
    void* val = nullptr;
    size_t size = 0;
    // An entry whose value cannot be read is skipped instead of failing the whole conversion.
    if (bundle_keyval_get_basic_val(kv, &val, &size) != BUNDLE_ERROR_NONE) return;
    std::string value(static_cast<const char*>(val), size);
    if (strcmp(key, watch::appfw::kBundleAppIdKey) == 0) {
        req->hasAppId = true;
        req->appId = value;
    } else if (strcmp(key, watch::appfw::kBundleOperationKey) == 0) {
        req->hasOperation = true;
        req->operation = value;
    } else if (!reservedKey(key)) {
        req->extras.emplace_back(key, value);
    }
}

}  // namespace

namespace watch::appfw {

// Writes the app id and operation under their reserved keys, then each extra; a NULL request gives
// an empty bundle. Any failed add frees the partly built bundle and returns NULL, so a caller
// never gets a bundle with some entries missing.
bundle* appControlToBundle(app_control_h request) {
    bundle* b = bundle_create();
    if (!b) return nullptr;
    bool ok = true;
    if (request) {
        if (request->hasAppId) ok = bundle_add_str(b, kBundleAppIdKey, request->appId.c_str()) == 0;
        if (ok && request->hasOperation)
            ok = bundle_add_str(b, kBundleOperationKey, request->operation.c_str()) == 0;
        // Keeping ok in the loop condition stops at the first failed add.
        for (size_t i = 0; ok && i < request->extras.size(); ++i)
            ok = bundle_add_str(b, request->extras[i].first.c_str(),
                                request->extras[i].second.c_str()) == 0;
    }
    if (!ok) {
        bundle_free(b);
        return nullptr;
    }
    return b;
}

// The walk over the bundle cannot fail as a whole, so unreadable entries are simply dropped and
// the call still succeeds; the caller owns *out and frees it with app_control_destroy.
int appControlFromBundle(bundle* b, app_control_h* out) {
    if (!b || !out) return APP_CONTROL_ERROR_INVALID_PARAMETER;
    auto* req = new (std::nothrow) app_control_s;
    if (!req) return APP_CONTROL_ERROR_OUT_OF_MEMORY;
    bundle_foreach(b, collectEntry, req);
    *out = req;
    return APP_CONTROL_ERROR_NONE;
}

}  // namespace watch::appfw

extern "C" {

int app_control_create(app_control_h* app_control) {
    if (!app_control) return APP_CONTROL_ERROR_INVALID_PARAMETER;
    auto* req = new (std::nothrow) app_control_s;
    if (!req) return APP_CONTROL_ERROR_OUT_OF_MEMORY;
    *app_control = req;
    return APP_CONTROL_ERROR_NONE;
}

int app_control_destroy(app_control_h app_control) {
    if (!app_control) return APP_CONTROL_ERROR_INVALID_PARAMETER;
    delete app_control;
    return APP_CONTROL_ERROR_NONE;
}

int app_control_clone(app_control_h* clone, app_control_h app_control) {
    if (!clone || !app_control) return APP_CONTROL_ERROR_INVALID_PARAMETER;
    // The copy constructor duplicates the strings and the extras vector, so the clone lives on
    // after the original is destroyed.
    auto* req = new (std::nothrow) app_control_s(*app_control);
    if (!req) return APP_CONTROL_ERROR_OUT_OF_MEMORY;
    *clone = req;
    return APP_CONTROL_ERROR_NONE;
}

int app_control_set_app_id(app_control_h app_control, const char* app_id) {
    if (!app_control) return APP_CONTROL_ERROR_INVALID_PARAMETER;
    // Passing NULL unsets the app id, so app_control_get_app_id then yields NULL rather than "".
    app_control->hasAppId = app_id != nullptr;
    app_control->appId = app_id ? app_id : "";
    return APP_CONTROL_ERROR_NONE;
}

int app_control_get_app_id(app_control_h app_control, char** app_id) {
    if (!app_control || !app_id) return APP_CONTROL_ERROR_INVALID_PARAMETER;
    return copyOut(app_control->hasAppId, app_control->appId, app_id);
}

int app_control_set_operation(app_control_h app_control, const char* operation) {
    if (!app_control) return APP_CONTROL_ERROR_INVALID_PARAMETER;
    app_control->hasOperation = operation != nullptr;
    app_control->operation = operation ? operation : "";
    return APP_CONTROL_ERROR_NONE;
}

int app_control_get_operation(app_control_h app_control, char** operation) {
    if (!app_control || !operation) return APP_CONTROL_ERROR_INVALID_PARAMETER;
    return copyOut(app_control->hasOperation, app_control->operation, operation);
}

int app_control_add_extra_data(app_control_h app_control, const char* key, const char* value) {
    if (!app_control || !key || !value) return APP_CONTROL_ERROR_INVALID_PARAMETER;
    // Empty keys and reserved-prefix keys are refused, which keeps extras from colliding with the
    // app id and operation entries of the bundle.
    if (!*key || reservedKey(key)) return APP_CONTROL_ERROR_KEY_REJECTED;
    // An existing key keeps its position and only its value changes.
    for (auto& kv : app_control->extras) {
        if (kv.first == key) {
            kv.second = value;
            return APP_CONTROL_ERROR_NONE;
        }
    }
    app_control->extras.emplace_back(key, value);
    return APP_CONTROL_ERROR_NONE;
}

int app_control_get_extra_data(app_control_h app_control, const char* key, char** value) {
    if (!app_control || !key || !value) return APP_CONTROL_ERROR_INVALID_PARAMETER;
    for (const auto& kv : app_control->extras)
        if (kv.first == key) return copyOut(true, kv.second, value);
    return APP_CONTROL_ERROR_KEY_NOT_FOUND;
}

int app_control_remove_extra_data(app_control_h app_control, const char* key) {
    if (!app_control || !key) return APP_CONTROL_ERROR_INVALID_PARAMETER;
    for (auto it = app_control->extras.begin(); it != app_control->extras.end(); ++it) {
        if (it->first == key) {
            // erase invalidates it, hence the return straight after.
            app_control->extras.erase(it);
            return APP_CONTROL_ERROR_NONE;
        }
    }
    return APP_CONTROL_ERROR_KEY_NOT_FOUND;
}

int app_control_foreach_extra_data(app_control_h app_control, app_control_extra_data_cb cb,
                                   void* user_data) {
    if (!app_control || !cb) return APP_CONTROL_ERROR_INVALID_PARAMETER;
    // Iterate over a copy of the keys so the callback may modify the request.
    std::vector<std::string> keys;
    for (const auto& kv : app_control->extras) keys.push_back(kv.first);
    // Stops once cb returns false; keys that cb removes during the walk are still passed to it,
    // and keys it adds are not, because the list was taken first.
    for (const auto& k : keys)
        if (!cb(app_control, k.c_str(), user_data)) break;
    return APP_CONTROL_ERROR_NONE;
}

int app_control_send_launch_request(app_control_h app_control, app_control_reply_cb reply_cb,
                                    void* user_data) {
    if (!app_control) return APP_CONTROL_ERROR_INVALID_PARAMETER;
    // An unset or empty app id is refused before anything is launched.
    if (!app_control->hasAppId || app_control->appId.empty())
        return APP_CONTROL_ERROR_LAUNCH_REJECTED;
    int rc = watch_launch_app(app_control->appId.c_str(), app_control);
    // Without reply_cb, or when the launch fails, the launch result is returned as is and no job
    // is queued.
    if (rc != APP_CONTROL_ERROR_NONE || !reply_cb) return rc;
    // The caller may destroy its request right after this call: the reply gets its own copy.
    auto* pending = new (std::nothrow) PendingReply{nullptr, reply_cb, user_data};
    // pending starts with a null request, so a failed clone is handled by deleting pending alone.
    if (!pending || app_control_clone(&pending->request, app_control) != 0) {
        delete pending;
        return rc;  // the launch itself was accepted; only the notification is lost
    }
    // Keeps Ecore initialised until the job runs; the matching ecore_shutdown comes from
    // onReplyJob, or just below when the job cannot be queued.
    ecore_init();
    // If the job cannot be queued, the clone and holder are freed here and no reply is delivered,
    // but rc still reports the launch.
    if (!ecore_job_add(onReplyJob, pending)) {
        app_control_destroy(pending->request);
        delete pending;
        ecore_shutdown();
    }
    return rc;
}

}  // extern "C"
