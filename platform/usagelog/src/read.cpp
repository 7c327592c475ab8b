// Reading the usage log back: the database, read-only, then the records still spooled.
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "spool.h"
#include "store.h"
#include "vantrel_log_manager.h"
#include "watch_usagelog_read.h"

namespace watch::usagelog {

namespace {

// How long a reader helps to store spooled records before it lists them as they are.
constexpr auto kReaderMergeBudget = std::chrono::milliseconds(100);

// Records left in the spool by a writer that ended while the database was locked are stored by
// whoever comes next; a reader does so too when it may write, but never waits long for it.
void helpStoreSpooled(const std::string& dir) {
    if (listSpool(dir).empty() || access(dir.c_str(), W_OK) != 0) return;
    const auto until = std::chrono::steady_clock::now() + kReaderMergeBudget;
    StoreWriter(dir, [until] { return std::chrono::steady_clock::now() >= until; }).mergeSpool();
}

// Whether the database holds the spooled record (stored after the spool was listed).
bool isStored(sqlite3* db, const std::string& name) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT 1 FROM usage WHERE spool_id = ?", -1, &st, nullptr) !=
        SQLITE_OK)
        return false;  // a database from before spooling: nothing was stored from a spool
    sqlite3_bind_text(st, 1, name.c_str(), -1, SQLITE_TRANSIENT);
    const bool found = sqlite3_step(st) == SQLITE_ROW;
    sqlite3_finalize(st);
    return found;
}

const char* cstr(const std::optional<std::string>& s) { return s ? s->c_str() : nullptr; }

// Calls cb for each stored record; SQLITE_DONE when all were seen or cb stopped.
int foreachStored(sqlite3* db, vantrel_log_record_cb cb, void* userData, bool* stopped) {
    sqlite3_stmt* st = nullptr;
    int s = sqlite3_prepare_v2(
        db, "SELECT id, time_ms, uri, app_id, feature, extra, value FROM usage ORDER BY id", -1,
        &st, nullptr);
    auto text = [&](int col) {
        return reinterpret_cast<const char*>(sqlite3_column_text(st, col));
    };
    while (s == SQLITE_OK && !*stopped && (s = sqlite3_step(st)) == SQLITE_ROW) {
        vantrel_log_record r{};
        r.id = sqlite3_column_int64(st, 0);
        r.time_ms = sqlite3_column_int64(st, 1);
        r.uri = text(2);
        r.app_id = text(3);
        r.feature = text(4);
        r.extra = text(5);
        r.value = text(6);
        *stopped = !cb(&r, userData);
        s = SQLITE_OK;
    }
    sqlite3_finalize(st);
    return *stopped || s == SQLITE_OK ? SQLITE_DONE : s;
}

void foreachSpooled(const std::string& dir, const std::vector<std::string>& names, sqlite3* db,
                    vantrel_log_record_cb cb, void* userData, bool* stopped) {
    for (const auto& name : names) {
        if (*stopped) return;
        Record rec;
        if ((db && isStored(db, name)) || readSpooled(dir, name, &rec) != 0) continue;
        vantrel_log_record r{};
        r.id = 0;
        r.time_ms = rec.timeMs;
        r.uri = rec.uri.c_str();
        r.app_id = cstr(rec.appId);
        r.feature = rec.feature.c_str();
        r.extra = cstr(rec.extra);
        r.value = cstr(rec.value);
        *stopped = !cb(&r, userData);
    }
}

}  // namespace

}  // namespace watch::usagelog

using namespace watch::usagelog;

extern "C" int vantrel_log_manager_foreach_record(vantrel_log_record_cb cb, void* user_data) {
    if (!cb) return VANTREL_LOG_MANAGER_ERROR_INVALID_PARAMETER;
    try {
        const std::string dir = logDir();
        helpStoreSpooled(dir);
        // Listed before the database is read: a record stored in between is then found there.
        const std::vector<std::string> spooled = listSpool(dir);
        sqlite3* db = nullptr;
        int rc = openReader(dir, &db);
        if (rc != 0) return rc;
        bool stopped = false;
        int s = SQLITE_DONE;
        if (db) {
            // One read transaction: the rows and the spool checks see the same database.
            sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
            s = foreachStored(db, cb, user_data, &stopped);
        }
        if (s == SQLITE_DONE) foreachSpooled(dir, spooled, db, cb, user_data, &stopped);
        if (db) sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close_v2(db);
        return s == SQLITE_DONE ? 0 : VANTREL_LOG_MANAGER_ERROR_IO_ERROR;
    } catch (const std::bad_alloc&) {
        return VANTREL_LOG_MANAGER_ERROR_OUT_OF_MEMORY;
    }
}
