// The usage-log database "<log dir>/usage.db" (table "usage"), where spooled records end up.
#pragma once

#include <sqlite3.h>

#include <functional>
#include <set>
#include <string>

namespace watch::usagelog {

// "<device root>/usagelog" of the current device root. Main thread only (the device root is).
std::string logDir();

// Moves spooled records into the database, in one write transaction per batch. Another process
// may hold the database locked for long: every wait for a lock ends as soon as giveUp() says so.
class StoreWriter {
public:
    enum class Result {
        Done,    // every spool file listed at the start is stored (or was rejected)
        Busy,    // the database stayed locked; try again later
        Failed,  // the database cannot be opened or written (logged)
    };
    struct Outcome {
        Result result = Result::Done;
        std::set<std::string> stored;    // spool ids of the records now in the database
        std::set<std::string> rejected;  // spool files that held no records (removed)
    };

    StoreWriter(std::string logDir, std::function<bool()> giveUp);
    ~StoreWriter();
    StoreWriter(const StoreWriter&) = delete;
    StoreWriter& operator=(const StoreWriter&) = delete;

    Outcome mergeSpool();

private:
    Result _open();
    Result _setUp();
    Result _mergeBatch(const std::string* names, size_t count, Outcome* out);
    Result _fail(int sqliteCode, const char* what);
    static int _onBusy(void* self, int count);

    std::string _logDir;
    std::function<bool()> _giveUp;
    sqlite3* _db = nullptr;
};

// Opens the database read-only: 0 with *db set (NULL when there is no database yet), or a
// VANTREL_LOG_MANAGER_ERROR_* code.
int openReader(const std::string& logDir, sqlite3** db);

}  // namespace watch::usagelog
