// Reading the usage log back: the database (read-only), then the records still spooled, then
// those this process has not spooled yet.
#include <unistd.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "queued.h"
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

const char* cstr(const std::optional<std::string>& s) { return s ? s->c_str() : nullptr; }

bool hasTable(sqlite3* db) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'usage'",
                       -1, &st, nullptr);
    const bool found = st && sqlite3_step(st) == SQLITE_ROW;
    sqlite3_finalize(st);
    return found;
}

// Calls cb for each stored record and collects their spool ids; SQLITE_DONE when all were seen
// or cb stopped.
int foreachStored(sqlite3* db, vantrel_log_record_cb cb, void* userData,
                  std::set<std::string>* seen, bool* stopped) {
    sqlite3_stmt* st = nullptr;
    int s = sqlite3_prepare_v2(
        db,
        "SELECT id, time_ms, uri, app_id, feature, extra, value, spool_id FROM usage ORDER BY id",
        -1, &st, nullptr);
    if (s != SQLITE_OK && !hasTable(db)) return SQLITE_DONE;  // a writer is making it now
    if (s != SQLITE_OK) {
        // A database from before spooling: its records came from no spool.
        sqlite3_finalize(st);
        s = sqlite3_prepare_v2(db,
                               "SELECT id, time_ms, uri, app_id, feature, extra, value, NULL "
                               "FROM usage ORDER BY id",
                               -1, &st, nullptr);
    }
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
        if (const char* id = text(7)) seen->insert(id);
        *stopped = !cb(&r, userData);
        s = SQLITE_OK;
    }
    sqlite3_finalize(st);
    return *stopped || s == SQLITE_OK ? SQLITE_DONE : s;
}

// Calls cb for each record not seen yet, and marks it seen.
void foreachUnseen(const std::vector<Record>& records, vantrel_log_record_cb cb, void* userData,
                   std::set<std::string>* seen, bool* stopped) {
    for (const auto& rec : records) {
        if (*stopped) return;
        if (!seen->insert(rec.spoolId).second) continue;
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

std::vector<Record> spooledRecords(const std::string& dir) {
    std::vector<Record> out;
    for (const auto& name : listSpool(dir)) readSpoolFile(dir, name, &out);
    return out;
}

}  // namespace

}  // namespace watch::usagelog

using namespace watch::usagelog;

extern "C" int vantrel_log_manager_foreach_record(vantrel_log_record_cb cb, void* user_data) {
    if (!cb) return VANTREL_LOG_MANAGER_ERROR_INVALID_PARAMETER;
    try {
        const std::string dir = logDir();
        helpStoreSpooled(dir);
        // A record moves from a writer's memory to the spool to the database; looking in that
        // order finds each record at least once, and its spool id tells the repeats.
        const std::vector<Record> inMemory = queuedInMemory(dir);
        const std::vector<Record> spooled = spooledRecords(dir);
        sqlite3* db = nullptr;
        int rc = openReader(dir, &db);
        if (rc != 0) return rc;
        std::set<std::string> seen;
        bool stopped = false;
        int s = db ? foreachStored(db, cb, user_data, &seen, &stopped) : SQLITE_DONE;
        sqlite3_close_v2(db);
        if (s != SQLITE_DONE) return VANTREL_LOG_MANAGER_ERROR_IO_ERROR;
        foreachUnseen(spooled, cb, user_data, &seen, &stopped);
        foreachUnseen(inMemory, cb, user_data, &seen, &stopped);
        return 0;
    } catch (const std::bad_alloc&) {
        return VANTREL_LOG_MANAGER_ERROR_OUT_OF_MEMORY;
    }
}
