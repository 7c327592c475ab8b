// Reading the usage log back.
#include <errno.h>
#include <unistd.h>

#include "store.h"
#include "vantrel_log_manager.h"
#include "watch_usagelog_read.h"

extern "C" int vantrel_log_manager_foreach_record(vantrel_log_record_cb cb, void* user_data) {
    if (!cb) return VANTREL_LOG_MANAGER_ERROR_INVALID_PARAMETER;
    if (access(watch::usagelog::storePath().c_str(), F_OK) != 0)
        return errno == ENOENT ? 0 : VANTREL_LOG_MANAGER_ERROR_IO_ERROR;  // ENOENT: nothing yet
    sqlite3* db = nullptr;
    int rc = watch::usagelog::openStore(false, &db);
    if (rc != 0) return rc;
    sqlite3_stmt* st = nullptr;
    int s = sqlite3_prepare_v2(
        db, "SELECT id, time_ms, uri, app_id, feature, extra, value FROM usage ORDER BY id", -1,
        &st, nullptr);
    if (s == SQLITE_OK) {
        auto text = [&](int col) {
            return reinterpret_cast<const char*>(sqlite3_column_text(st, col));
        };
        while ((s = sqlite3_step(st)) == SQLITE_ROW) {
            vantrel_log_record r{};
            r.id = sqlite3_column_int64(st, 0);
            r.time_ms = sqlite3_column_int64(st, 1);
            r.uri = text(2);
            r.app_id = text(3);
            r.feature = text(4);
            r.extra = text(5);
            r.value = text(6);
            if (!cb(&r, user_data)) {
                s = SQLITE_DONE;
                break;
            }
        }
    }
    sqlite3_finalize(st);
    sqlite3_close_v2(db);
    return s == SQLITE_DONE ? 0 : VANTREL_LOG_MANAGER_ERROR_IO_ERROR;
}
