#include "store.h"

#include <stdlib.h>
#include <unistd.h>

#include "dlog.h"
#include "vantrel_log_manager.h"
#include "watch_root.h"

namespace watch::usagelog {

namespace {

constexpr int kBusyTimeoutMs = 3000;

const char* kSchema =
    "CREATE TABLE IF NOT EXISTS usage("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " time_ms INTEGER NOT NULL,"
    " uri TEXT NOT NULL,"
    " app_id TEXT,"
    " feature TEXT,"
    " extra TEXT,"
    " value TEXT)";

}  // namespace

std::string storePath() {
    char* p = watch_root_path("usagelog/usage.db");
    std::string out = p ? p : "";
    free(p);
    return out;
}

int openStore(bool forWriting, sqlite3** db) {
    *db = nullptr;
    std::string path = storePath();
    if (forWriting) {
        char* dir = watch_root_path("usagelog");
        int rc = dir ? watch_root_mkdirs(dir, 0700) : -ENOMEM;
        free(dir);
        if (rc != 0) return VANTREL_LOG_MANAGER_ERROR_IO_ERROR;
    }
    // Readers open read-write too: a WAL database needs its shared-memory file even to read.
    int flags = forWriting ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READWRITE;
    sqlite3* h = nullptr;
    int s = sqlite3_open_v2(path.c_str(), &h, flags | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (s == SQLITE_OK) {
        sqlite3_busy_timeout(h, kBusyTimeoutMs);
        if (forWriting) {
            // WAL lets the device tool read while the app writes; a file system without WAL
            // support keeps the default journal.
            sqlite3_exec(h, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
            s = sqlite3_exec(h, kSchema, nullptr, nullptr, nullptr);
        }
    }
    if (s != SQLITE_OK) {
        dlog_print(DLOG_ERROR, "USAGE_LOG", "cannot open %s: %s", path.c_str(),
                   h ? sqlite3_errmsg(h) : "out of memory");
        sqlite3_close_v2(h);
        return s == SQLITE_NOMEM ? VANTREL_LOG_MANAGER_ERROR_OUT_OF_MEMORY
                                 : VANTREL_LOG_MANAGER_ERROR_IO_ERROR;
    }
    *db = h;
    return 0;
}

}  // namespace watch::usagelog
