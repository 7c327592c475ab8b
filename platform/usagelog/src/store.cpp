#include "store.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "dlog.h"
#include "spool.h"
#include "vantrel_log_manager.h"
#include "watch_root.h"

namespace watch::usagelog {

namespace {

constexpr const char* kTag = "USAGE_LOG";
constexpr size_t kFilesPerTransaction = 16;

// spool_id: the record's spool name, so a record moved by two writers at once is stored once.
const char* kSchema =
    "CREATE TABLE IF NOT EXISTS usage("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " time_ms INTEGER NOT NULL,"
    " uri TEXT NOT NULL,"
    " app_id TEXT,"
    " feature TEXT,"
    " extra TEXT,"
    " value TEXT,"
    " spool_id TEXT)";
const char* kSpoolIndex = "CREATE UNIQUE INDEX IF NOT EXISTS usage_spool_id ON usage(spool_id)";

std::string databasePath(const std::string& logDir) { return logDir + "/usage.db"; }

bool isBusy(int code) {
    code &= 0xff;
    return code == SQLITE_BUSY || code == SQLITE_LOCKED;
}

// Whether the table already has the column (databases made before spooling lack it).
bool hasSpoolId(sqlite3* db) {
    sqlite3_stmt* st = nullptr;
    bool found = false;
    if (sqlite3_prepare_v2(db, "PRAGMA table_info(usage)", -1, &st, nullptr) == SQLITE_OK) {
        while (!found && sqlite3_step(st) == SQLITE_ROW) {
            const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
            found = name && std::string(name) == "spool_id";
        }
    }
    sqlite3_finalize(st);
    return found;
}

void bindText(sqlite3_stmt* st, int idx, const std::optional<std::string>& s) {
    if (s)
        sqlite3_bind_text(st, idx, s->c_str(), -1, SQLITE_TRANSIENT);
    else
        sqlite3_bind_null(st, idx);
}

// Percent-escapes the characters that end or escape a path in a "file:" URI.
std::string uriPath(const std::string& path) {
    std::string out;
    for (char c : path) {
        if (c == '%' || c == '?' || c == '#') {
            char esc[4];
            snprintf(esc, sizeof esc, "%%%02X", static_cast<unsigned char>(c));
            out += esc;
        } else {
            out += c;
        }
    }
    return out;
}

int probe(sqlite3* db) {
    return sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
}

}  // namespace

std::string logDir() {
    char* p = watch_root_path("usagelog");
    std::string out = p ? p : "";
    free(p);
    return out;
}

StoreWriter::StoreWriter(std::string logDir, std::function<bool()> giveUp)
    : _logDir(std::move(logDir)), _giveUp(std::move(giveUp)) {}

StoreWriter::~StoreWriter() { sqlite3_close_v2(_db); }

int StoreWriter::_onBusy(void* self, int) {
    if (static_cast<StoreWriter*>(self)->_giveUp()) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return 1;
}

StoreWriter::Result StoreWriter::_fail(int code, const char* what) {
    if (isBusy(code)) return Result::Busy;
    dlog_print(DLOG_ERROR, kTag, "cannot %s %s: %s", what, databasePath(_logDir).c_str(),
               _db ? sqlite3_errmsg(_db) : sqlite3_errstr(code));
    sqlite3_close_v2(_db);
    _db = nullptr;
    return Result::Failed;
}

StoreWriter::Result StoreWriter::_open() {
    if (_db) return Result::Done;
    int s = sqlite3_open_v2(databasePath(_logDir).c_str(), &_db,
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (s != SQLITE_OK) return _fail(s, "open");
    sqlite3_busy_handler(_db, _onBusy, this);
    Result r = _setUp();
    if (r == Result::Busy) {
        sqlite3_close_v2(_db);  // set up again next time
        _db = nullptr;
    }
    return r;
}

// WAL lets readers read while a writer writes (a file system without WAL support keeps the
// default journal). The table and its spool_id column are made under the write lock, so two
// writers that set up at once cannot both add the column.
StoreWriter::Result StoreWriter::_setUp() {
    int s = sqlite3_exec(_db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    if (s != SQLITE_OK && isBusy(s)) return Result::Busy;
    // No sync at every commit (only at checkpoints): a sync makes the file system's journal
    // commit, which stalls every process that creates a file meanwhile, inserts among them.
    sqlite3_exec(_db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    s = sqlite3_exec(_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (s != SQLITE_OK) return _fail(s, "set up");
    s = sqlite3_exec(_db, kSchema, nullptr, nullptr, nullptr);
    if (s == SQLITE_OK && !hasSpoolId(_db))
        s = sqlite3_exec(_db, "ALTER TABLE usage ADD COLUMN spool_id TEXT", nullptr, nullptr,
                         nullptr);
    if (s == SQLITE_OK) s = sqlite3_exec(_db, kSpoolIndex, nullptr, nullptr, nullptr);
    if (s == SQLITE_OK) s = sqlite3_exec(_db, "COMMIT", nullptr, nullptr, nullptr);
    if (s != SQLITE_OK) {
        sqlite3_exec(_db, "ROLLBACK", nullptr, nullptr, nullptr);
        return _fail(s, "set up");
    }
    return Result::Done;
}

StoreWriter::Outcome StoreWriter::mergeSpool() {
    Outcome out;
    const std::vector<std::string> names = listSpool(_logDir);
    if (names.empty()) return out;
    out.result = _open();
    for (size_t i = 0; i < names.size() && out.result == Result::Done; i += kFilesPerTransaction)
        out.result = _mergeBatch(&names[i], std::min(kFilesPerTransaction, names.size() - i), &out);
    return out;
}

StoreWriter::Result StoreWriter::_mergeBatch(const std::string* names, size_t count, Outcome* out) {
    int s = sqlite3_exec(_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (s != SQLITE_OK) return _fail(s, "write");
    sqlite3_stmt* st = nullptr;
    s = sqlite3_prepare_v2(_db,
                           "INSERT OR IGNORE INTO usage(time_ms, uri, app_id, feature, extra, "
                           "value, spool_id) VALUES(?, ?, ?, ?, ?, ?, ?)",
                           -1, &st, nullptr);
    std::vector<std::string> stored, merged, rejected;
    for (size_t i = 0; i < count && s == SQLITE_OK; ++i) {
        std::vector<Record> records;
        const int rc = readSpoolFile(_logDir, names[i], &records);
        if (rc == -ENOENT) continue;  // stored by another writer meanwhile
        if (rc != 0) {
            dlog_print(DLOG_WARN, kTag, "spool file %s holds no usage records; removed",
                       names[i].c_str());
            rejected.push_back(names[i]);
            continue;
        }
        for (size_t k = 0; k < records.size() && s == SQLITE_OK; ++k) {
            const Record& r = records[k];
            sqlite3_bind_int64(st, 1, r.timeMs);
            sqlite3_bind_text(st, 2, r.uri.c_str(), -1, SQLITE_TRANSIENT);
            bindText(st, 3, r.appId);
            sqlite3_bind_text(st, 4, r.feature.c_str(), -1, SQLITE_TRANSIENT);
            bindText(st, 5, r.extra);
            bindText(st, 6, r.value);
            sqlite3_bind_text(st, 7, r.spoolId.c_str(), -1, SQLITE_TRANSIENT);
            s = sqlite3_step(st);
            if (s == SQLITE_DONE) s = sqlite3_reset(st);
            stored.push_back(r.spoolId);
        }
        merged.push_back(names[i]);
    }
    sqlite3_finalize(st);
    if (s == SQLITE_OK) s = sqlite3_exec(_db, "COMMIT", nullptr, nullptr, nullptr);
    if (s != SQLITE_OK) {
        sqlite3_exec(_db, "ROLLBACK", nullptr, nullptr, nullptr);
        return _fail(s, "write");
    }
    // Only now that their records are stored may the spool files go.
    const std::string dir = spoolDir(_logDir) + "/";
    for (const auto* list : {&merged, &rejected})
        for (const auto& name : *list) unlink((dir + name).c_str());
    out->stored.insert(stored.begin(), stored.end());
    out->rejected.insert(rejected.begin(), rejected.end());
    return Result::Done;
}

int openReader(const std::string& logDir, sqlite3** db) {
    *db = nullptr;
    const std::string path = databasePath(logDir);
    if (access(path.c_str(), F_OK) != 0)
        return errno == ENOENT ? 0 : VANTREL_LOG_MANAGER_ERROR_IO_ERROR;  // nothing stored yet
    sqlite3* h = nullptr;
    int s = sqlite3_open_v2(path.c_str(), &h, SQLITE_OPEN_READONLY, nullptr);
    if (s == SQLITE_OK) {
        sqlite3_busy_timeout(h, 2000);
        s = probe(h);
    }
    if (s != SQLITE_OK && (s & 0xff) != SQLITE_BUSY) {
        // A WAL database needs its shared-memory file even to be read; where that cannot be
        // made (a read-only device root) no one can be writing, so the file is read as it is.
        sqlite3_close_v2(h);
        h = nullptr;
        const std::string uri = "file:" + uriPath(path) + "?immutable=1";
        s = sqlite3_open_v2(uri.c_str(), &h, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
        if (s == SQLITE_OK) s = probe(h);
    }
    if (s != SQLITE_OK) {
        dlog_print(DLOG_ERROR, kTag, "cannot read %s: %s", path.c_str(),
                   h ? sqlite3_errmsg(h) : sqlite3_errstr(s));
        sqlite3_close_v2(h);
        return s == SQLITE_NOMEM ? VANTREL_LOG_MANAGER_ERROR_OUT_OF_MEMORY
                                 : VANTREL_LOG_MANAGER_ERROR_IO_ERROR;
    }
    *db = h;
    return 0;
}

}  // namespace watch::usagelog
