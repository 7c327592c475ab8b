// Usage-log client over SQLite: "<root>/usagelog/usage.db", table "usage".
#include <Ecore.h>
#include <errno.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <string.h>
#include <sys/time.h>

#include <atomic>
#include <new>
#include <string>

#include "dlog.h"
#include "store.h"
#include "vantrel_log_manager.h"
#include "watch_root.h"

struct vantrel_log_manager_s {
    sqlite3* db = nullptr;
    unsigned generation = 0;  // the device root the database belongs to
    Eina_List* pendingJobs = nullptr;
};

namespace {

constexpr const char* kTag = "USAGE_LOG";
std::atomic<unsigned> g_nextRequestId{1};

struct Pending {
    vantrel_log_manager_h handle;
    Ecore_Job* job;
    vantrel_log_manager_insert_cb cb;
    void* userData;
    unsigned requestId;
};

void onInsertDone(void* data) {
    auto* p = static_cast<Pending*>(data);
    p->handle->pendingJobs = eina_list_remove(p->handle->pendingJobs, p);
    p->cb(VANTREL_LOG_MANAGER_ERROR_NONE, p->requestId, p->userData);
    delete p;
    ecore_shutdown();
}

// Opens the store of the current device root, reopening it when the root changed.
int ensureOpen(vantrel_log_manager_h h) {
    if (h->db && h->generation == watch_root_generation()) return 0;
    if (h->db) {
        sqlite3_close_v2(h->db);
        h->db = nullptr;
    }
    int rc = watch::usagelog::openStore(true, &h->db);
    if (rc == 0) h->generation = watch_root_generation();
    return rc;
}

const char* stringOf(bundle* data, const char* key) {
    if (bundle_get_type(data, key) != BUNDLE_TYPE_STR) return nullptr;
    char* s = nullptr;
    return bundle_get_str(data, key, &s) == BUNDLE_ERROR_NONE ? s : nullptr;
}

void bindText(sqlite3_stmt* st, int idx, const char* s) {
    if (s)
        sqlite3_bind_text(st, idx, s, -1, SQLITE_TRANSIENT);
    else
        sqlite3_bind_null(st, idx);
}

}  // namespace

extern "C" {

int vantrel_log_manager_create(vantrel_log_manager_h* handle) {
    if (!handle) return VANTREL_LOG_MANAGER_ERROR_INVALID_PARAMETER;
    auto* h = new (std::nothrow) vantrel_log_manager_s;
    if (!h) return VANTREL_LOG_MANAGER_ERROR_OUT_OF_MEMORY;
    // The store is opened on the first insert, so a store that is missing or unwritable now can
    // still take records later; each failing insert reports it.
    *handle = h;
    return VANTREL_LOG_MANAGER_ERROR_NONE;
}

int vantrel_log_manager_insert(vantrel_log_manager_h handle, const char* uri, bundle* data,
                               vantrel_log_manager_insert_cb cb, void* user_data,
                               unsigned int* request_id) {
    if (!handle || !uri || !*uri || !data) return VANTREL_LOG_MANAGER_ERROR_INVALID_PARAMETER;
    // Copy what the record needs before anything else: the caller frees the bundle on return.
    const char* featureP = stringOf(data, "feature");
    if (!featureP) return VANTREL_LOG_MANAGER_ERROR_INVALID_PARAMETER;
    const char* appIdP = stringOf(data, "app_id");
    const char* extraP = stringOf(data, "extra");
    const char* valueP = stringOf(data, "value");

    int rc = ensureOpen(handle);
    if (rc != 0) {
        dlog_print(DLOG_ERROR, kTag, "usage log store unavailable (%d)", rc);
        return rc;
    }
    timeval tv{};
    gettimeofday(&tv, nullptr);
    long long timeMs = static_cast<long long>(tv.tv_sec) * 1000 + tv.tv_usec / 1000;

    sqlite3_stmt* st = nullptr;
    int s = sqlite3_prepare_v2(handle->db,
                               "INSERT INTO usage(time_ms, uri, app_id, feature, extra, value) "
                               "VALUES(?, ?, ?, ?, ?, ?)",
                               -1, &st, nullptr);
    if (s == SQLITE_OK) {
        sqlite3_bind_int64(st, 1, timeMs);
        bindText(st, 2, uri);
        bindText(st, 3, appIdP);
        bindText(st, 4, featureP);
        bindText(st, 5, extraP);
        bindText(st, 6, valueP);
        s = sqlite3_step(st);
    }
    sqlite3_finalize(st);
    if (s != SQLITE_DONE) {
        dlog_print(DLOG_ERROR, kTag, "cannot store a usage record: %s", sqlite3_errmsg(handle->db));
        return s == SQLITE_NOMEM ? VANTREL_LOG_MANAGER_ERROR_OUT_OF_MEMORY
                                 : VANTREL_LOG_MANAGER_ERROR_IO_ERROR;
    }
    unsigned id = g_nextRequestId.fetch_add(1);
    if (request_id) *request_id = id;
    if (cb) {
        auto* p = new (std::nothrow) Pending{handle, nullptr, cb, user_data, id};
        if (p) {
            ecore_init();
            p->job = ecore_job_add(onInsertDone, p);
            if (p->job) {
                handle->pendingJobs = eina_list_append(handle->pendingJobs, p);
            } else {
                delete p;
                ecore_shutdown();
            }
        }
    }
    return VANTREL_LOG_MANAGER_ERROR_NONE;
}

int vantrel_log_manager_destroy(vantrel_log_manager_h handle) {
    if (!handle) return VANTREL_LOG_MANAGER_ERROR_INVALID_PARAMETER;
    void* data;
    EINA_LIST_FREE(handle->pendingJobs, data) {
        auto* p = static_cast<Pending*>(data);
        ecore_job_del(p->job);
        delete p;
        ecore_shutdown();
    }
    if (handle->db) sqlite3_close_v2(handle->db);
    delete handle;
    return VANTREL_LOG_MANAGER_ERROR_NONE;
}

}  // extern "C"
