/*
 * Tests the usage log through its C API: records are inserted through handles and read back with
 * vantrel_log_manager_foreach_record, and the database file is also opened directly with sqlite to
 * count what is really stored. Other processes are stood in for by LockHolder, a second connection
 * that holds the write lock, and by writer processes spawned from USAGELOG_WRITER. The test that
 * points WATCH_ROOT at another root sets it back at its end, so the tests after it use the shared
 * root again.
 */
#include <gtest/gtest.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "bundle.h"
#include "vantrel_log_manager.h"
#include "watch_root.h"
#include "watch_test.h"
#include "watch_usagelog_read.h"

// Passed to posix_spawn, so spawned writers inherit this process's environment, including
// WATCH_ROOT, and write to the same device root.
extern char** environ;

namespace {

const char* kUri = VANTREL_LOG_MANAGER_URI_FEATURE_SURVEY;

// appId is a plain string; readAll turns a null app_id into "(null)" so tests can compare against
// it.
struct Row {
    std::string uri, appId, feature;
    std::optional<std::string> extra, value;
    long long timeMs;
};

// The callback returns true for every record, so every record is collected; rc, when given,
// receives the call's result.
std::vector<Row> readAll(int* rc = nullptr) {
    std::vector<Row> rows;
    int r = vantrel_log_manager_foreach_record(
        [](const vantrel_log_record* rec, void* d) {
            auto opt = [](const char* s) {
                return s ? std::optional<std::string>(s) : std::nullopt;
            };
            static_cast<std::vector<Row>*>(d)->push_back(
                {rec->uri, rec->app_id ? rec->app_id : "(null)", rec->feature, opt(rec->extra),
                 opt(rec->value), static_cast<long long>(rec->time_ms)});
            return true;
        },
        &rows);
    if (rc) *rc = r;
    return rows;
}

// Inserts one record built like the stopwatch builds it, freeing the bundle right away.
int insert(vantrel_log_manager_h h, const char* feature, const char* extra, const char* value) {
    bundle* b = bundle_create();
    bundle_add_str(b, "app_id", "com.vantrel.stopwatch-qx3");
    if (feature) bundle_add_str(b, "feature", feature);
    if (extra) bundle_add_str(b, "extra", extra);
    if (value) bundle_add_str(b, "value", value);
    unsigned id = 0;
    int rc = vantrel_log_manager_insert(h, kUri, b, nullptr, nullptr, &id);
    bundle_free(b);
    if (rc == 0) {
        // A successful insert must hand out a nonzero id.
        EXPECT_GT(id, 0u);
    }
    return rc;
}

TEST(Usagelog, RecordsAreReadBackInOrder) {
    int rc = -1;
    // Before any insert there is no database file, and openReader treats that as an empty log, not
    // as a failure.
    EXPECT_TRUE(readAll(&rc).empty());  // no store yet: no records, no error
    EXPECT_EQ(rc, 0);
    vantrel_log_manager_h h = nullptr;
    ASSERT_EQ(vantrel_log_manager_create(&h), VANTREL_LOG_MANAGER_ERROR_NONE);
    ASSERT_EQ(insert(h, "SW02", "start", nullptr), 0);
    ASSERT_EQ(insert(h, "SW03", nullptr, nullptr), 0);
    ASSERT_EQ(insert(h, "SW04", "lap", "12 \"quoted\"\n"), 0);
    auto rows = readAll(&rc);
    ASSERT_EQ(rc, 0);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].uri, kUri);
    EXPECT_EQ(rows[0].appId, "com.vantrel.stopwatch-qx3");
    EXPECT_EQ(rows[0].feature, "SW02");
    EXPECT_EQ(rows[0].extra, "start");
    EXPECT_EQ(rows[0].value, std::nullopt);
    EXPECT_EQ(rows[1].extra, std::nullopt);
    EXPECT_EQ(rows[2].value, "12 \"quoted\"\n");
    EXPECT_GT(rows[0].timeMs, 1600000000000LL);
    // Records come back in insertion order, so their times never decrease.
    EXPECT_LE(rows[0].timeMs, rows[2].timeMs);
    EXPECT_EQ(vantrel_log_manager_destroy(h), 0);

    // The records are in the database file itself, for any reader, once the writer had its time
    // or a reader came (which stores what a writer left spooled).
    EXPECT_EQ(readAll().size(), 3u);
    sqlite3* db = nullptr;
    // Opened directly, bypassing the library, to prove the rows are in the file and not only in a
    // writer's memory.
    ASSERT_EQ(sqlite3_open((watch::test::root() + "/usagelog/usage.db").c_str(), &db), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT count(*) FROM usage WHERE feature LIKE 'SW0%'", -1,
                                 &st, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(st, 0), 3);
    sqlite3_finalize(st);
    sqlite3_close(db);
}

TEST(Usagelog, BadArgumentsAreRejected) {
    vantrel_log_manager_h h = nullptr;
    ASSERT_EQ(vantrel_log_manager_create(&h), 0);
    bundle* b = bundle_create();
    bundle_add_str(b, "feature", "SW02");
    EXPECT_EQ(vantrel_log_manager_insert(nullptr, kUri, b, nullptr, nullptr, nullptr),
              VANTREL_LOG_MANAGER_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(vantrel_log_manager_insert(h, nullptr, b, nullptr, nullptr, nullptr),
              VANTREL_LOG_MANAGER_ERROR_INVALID_PARAMETER);
    // An empty URI is rejected just like a null one.
    EXPECT_EQ(vantrel_log_manager_insert(h, "", b, nullptr, nullptr, nullptr),
              VANTREL_LOG_MANAGER_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(vantrel_log_manager_insert(h, kUri, nullptr, nullptr, nullptr, nullptr),
              VANTREL_LOG_MANAGER_ERROR_INVALID_PARAMETER);
    bundle_free(b);
    // A bundle without "feature" is rejected, and nothing reaches the log.
    EXPECT_EQ(insert(h, nullptr, "x", nullptr), VANTREL_LOG_MANAGER_ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(readAll().empty());
    EXPECT_EQ(vantrel_log_manager_create(nullptr), VANTREL_LOG_MANAGER_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(vantrel_log_manager_destroy(nullptr), VANTREL_LOG_MANAGER_ERROR_INVALID_PARAMETER);
    vantrel_log_manager_destroy(h);
}

TEST(Usagelog, UnwritableStoreFailsWithACodeAndRecovers) {
    // A regular file where the log directory belongs makes access() on "usagelog/usage.db" fail
    // with something other than ENOENT, so reading reports an I/O error instead of an empty log.
    watch::test::writeFile("usagelog", "a file where the store directory should be");
    vantrel_log_manager_h h = nullptr;
    ASSERT_EQ(vantrel_log_manager_create(&h), 0);
    EXPECT_EQ(insert(h, "SW02", nullptr, nullptr), VANTREL_LOG_MANAGER_ERROR_IO_ERROR);
    int rc = 0;
    readAll(&rc);
    EXPECT_LT(rc, 0);
    // Once the store can be written, the same handle records again.
    std::remove((watch::test::root() + "/usagelog").c_str());
    EXPECT_EQ(insert(h, "SW02", nullptr, nullptr), 0);
    EXPECT_EQ(readAll().size(), 1u);
    vantrel_log_manager_destroy(h);
}

TEST(Usagelog, FollowsTheDeviceRootAndReportsCompletion) {
    vantrel_log_manager_h h = nullptr;
    ASSERT_EQ(vantrel_log_manager_create(&h), 0);
    ASSERT_EQ(insert(h, "SW02", nullptr, nullptr), 0);
    std::string other = watch::test::root() + "/other-root";
    // After watch_root_reset the log directory follows the new root, where nothing has been stored
    // yet.
    setenv("WATCH_ROOT", other.c_str(), 1);
    watch_root_reset();
    EXPECT_TRUE(readAll().empty());
    bundle* b = bundle_create();
    bundle_add_str(b, "feature", "SW05");
    struct Done {
        int calls = 0;
        int result = -1;
        unsigned id = 0;
    } done;
    unsigned id = 0;
    ASSERT_EQ(vantrel_log_manager_insert(
                  h, kUri, b,
                  [](int result, unsigned rid, void* d) {
                      auto* p = static_cast<Done*>(d);
                      ++p->calls;
                      p->result = result;
                      p->id = rid;
                  },
                  &done, &id),
              0);
    bundle_free(b);
    ASSERT_TRUE(watch::test::runLoopUntil([&] { return done.calls > 0; }));
    EXPECT_EQ(done.calls, 1);
    EXPECT_EQ(done.result, 0);
    // The id given to the callback is the same one the insert returned.
    EXPECT_EQ(done.id, id);
    auto rows = readAll();
    ASSERT_EQ(rows.size(), 1u);
    // This bundle had no app_id, so the record is stored with none.
    EXPECT_EQ(rows[0].appId, "(null)");
    EXPECT_EQ(rows[0].feature, "SW05");

    // A destroyed handle never calls back.
    b = bundle_create();
    bundle_add_str(b, "feature", "SW06");
    ASSERT_EQ(vantrel_log_manager_insert(
                  h, kUri, b, [](int, unsigned, void* d) { ++static_cast<Done*>(d)->calls; }, &done,
                  nullptr),
              0);
    bundle_free(b);
    vantrel_log_manager_destroy(h);
    // This leaves time for a callback that must not arrive.
    watch::test::runLoopFor(0.05);
    EXPECT_EQ(done.calls, 1);
    // Restores the shared root for the tests that follow.
    setenv("WATCH_ROOT", watch::test::root().c_str(), 1);
    watch_root_reset();
}

// Rows in the database file itself (not the records still queued).
int storedRows() {
    sqlite3* db = nullptr;
    int n = -1;
    if (sqlite3_open((watch::test::root() + "/usagelog/usage.db").c_str(), &db) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "SELECT count(*) FROM usage", -1, &st, nullptr);
        if (sqlite3_step(st) == SQLITE_ROW) n = sqlite3_column_int(st, 0);
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return n;
}

// Holds the database's write lock from another connection, as another process may for long.
class LockHolder {
public:
    // On the WAL database the client leaves, this keeps every other writer out while readers can
    // still read, which the locked-database tests rely on.
    LockHolder() {
        EXPECT_EQ(sqlite3_open((watch::test::root() + "/usagelog/usage.db").c_str(), &_db),
                  SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(_db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    }
    ~LockHolder() { release(); }
    // This can be called early and again from the destructor; after the first call _db is null.
    void release() {
        if (_db) sqlite3_exec(_db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(_db);
        _db = nullptr;
    }

private:
    sqlite3* _db = nullptr;
};

pid_t startWriter(const std::vector<std::string>& args) {
    // argv[0] is the writer's own path. Going by the tests, the first argument is how many records
    // it inserts and the second is their extra.
    std::vector<char*> argv{const_cast<char*>(USAGELOG_WRITER)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, USAGELOG_WRITER, nullptr, nullptr, argv.data(), environ), 0);
    return pid;
}

int waitFor(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    // A writer killed by a signal gives 128 plus the signal number, never 0, so it cannot pass as
    // success.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

struct Completion {
    int calls = 0;
    // Starts at 1, which differs from success (0) and from the negative error codes, so an unset
    // result does not look like success.
    int result = 1;
};

// Inserts one record asking for the completion callback.
int insertReported(vantrel_log_manager_h h, const char* feature, Completion* done) {
    bundle* b = bundle_create();
    bundle_add_str(b, "feature", feature);
    int rc = vantrel_log_manager_insert(
        h, kUri, b,
        [](int result, unsigned, void* d) {
            auto* c = static_cast<Completion*>(d);
            ++c->calls;
            c->result = result;
        },
        done, nullptr);
    bundle_free(b);
    return rc;
}

// Inserts one record through a handle of its own and waits for its completion: the callback's
// result, or -1 when none came.
int insertAndWait(const char* feature) {
    vantrel_log_manager_h h = nullptr;
    if (vantrel_log_manager_create(&h) != 0) return -1;
    Completion done;
    if (insertReported(h, feature, &done) == 0)
        watch::test::runLoopUntil([&] { return done.calls == 1; });
    vantrel_log_manager_destroy(h);
    return done.calls == 1 ? done.result : -1;
}

// Makes the database (in WAL mode, as the client leaves it) with one record.
void makeDatabase() { ASSERT_EQ(insertAndWait("FIRST"), 0); }

TEST(Usagelog, ALockedDatabaseQueuesTheRecordUntilItIsReleased) {
    makeDatabase();
    vantrel_log_manager_h h = nullptr;
    ASSERT_EQ(vantrel_log_manager_create(&h), 0);
    LockHolder lock;
    Completion done;
    // The insert returns 0 at once although the lock holder keeps the writer from storing the
    // record.
    ASSERT_EQ(insertReported(h, "LOCKED", &done), 0);  // returns at once, queued
    watch::test::runLoopFor(0.3);
    EXPECT_EQ(done.calls, 0);  // not stored yet, so not reported yet
    // Readers are not blocked and list the queued record after the stored one.
    auto rows = readAll();
    // The reader lists the database's row first and then the queued record, which has not yet
    // reached any file.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].feature, "LOCKED");

    lock.release();
    ASSERT_TRUE(watch::test::runLoopUntil([&] { return done.calls == 1; }));
    EXPECT_EQ(done.result, 0);
    // Both rows are now in the file: the one from makeDatabase and LOCKED.
    EXPECT_EQ(storedRows(), 2);
    vantrel_log_manager_destroy(h);
}

// Both writers end while the lock is held and exit with 0; their five records stay in the spool,
// and storedRows still counts only makeDatabase's row.
TEST(Usagelog, RecordsOutliveAWriterThatEndsWhileTheDatabaseIsLocked) {
    makeDatabase();
    {
        LockHolder lock;
        // One writer destroys its handle (which gives up waiting), one just ends.
        EXPECT_EQ(waitFor(startWriter({"3", "destroyed"})), 0);
        EXPECT_EQ(waitFor(startWriter({"2", "abrupt", "--abrupt"})), 0);
        EXPECT_EQ(storedRows(), 1);
    }
    // The next writer stores them along with its own record.
    ASSERT_EQ(insertAndWait("NEXT"), 0);
    // 1 from makeDatabase + 3 destroyed + 2 abrupt + 1 NEXT = 7, since NEXT's writer moves the
    // whole spool, not just its own file.
    EXPECT_EQ(storedRows(), 7);
    std::multiset<std::string> extras;
    for (const auto& r : readAll()) extras.insert(r.extra.value_or(""));
    EXPECT_EQ(extras.count("destroyed"), 3u);
    EXPECT_EQ(extras.count("abrupt"), 2u);
}

TEST(Usagelog, ConcurrentWritersLoseNothing) {
    // Four processes start on a device root that has no database yet.
    constexpr int kWriters = 4, kEach = 500;
    std::vector<pid_t> pids;
    for (int w = 0; w < kWriters; ++w)
        pids.push_back(startWriter({std::to_string(kEach), "w" + std::to_string(w)}));
    for (pid_t pid : pids) EXPECT_EQ(waitFor(pid), 0);
    std::set<std::string> seen;
    for (const auto& r : readAll()) seen.insert(r.extra.value_or("") + "/" + r.value.value_or(""));
    // 4 × 500 = 2000 distinct extra/value pairs must all come back.
    EXPECT_EQ(seen.size(), static_cast<size_t>(kWriters * kEach));
    // Exactly 2000 rows means no record was stored twice, even with four writers moving the same
    // spool files at once.
    EXPECT_EQ(storedRows(), kWriters * kEach);  // each once
}

TEST(Usagelog, TheCallbackTellsWhenTheDatabaseCannotBeWritten) {
    // A file that is not a database sits where the database belongs, so every write attempt fails.
    watch::test::writeFile("usagelog/usage.db", "this is no database, and not writable as one");
    vantrel_log_manager_h h = nullptr;
    ASSERT_EQ(vantrel_log_manager_create(&h), 0);
    Completion failed;
    ASSERT_EQ(insertReported(h, "SW02", &failed), 0);
    ASSERT_TRUE(watch::test::runLoopUntil([&] { return failed.calls == 1; }));
    EXPECT_EQ(failed.result, VANTREL_LOG_MANAGER_ERROR_IO_ERROR);

    // The record stayed queued: once the database can be written, it is stored too.
    std::remove((watch::test::root() + "/usagelog/usage.db").c_str());
    Completion stored;
    ASSERT_EQ(insertReported(h, "SW03", &stored), 0);
    ASSERT_TRUE(watch::test::runLoopUntil([&] { return stored.calls == 1; }));
    EXPECT_EQ(stored.result, 0);
    // storedRows is 2, not 1: SW02, which failed before, was still queued and is stored along with
    // SW03.
    EXPECT_EQ(storedRows(), 2);
    vantrel_log_manager_destroy(h);
}

TEST(Usagelog, ForeignEntriesInTheSpoolDoNotHoldUpRecords) {
    // Anything a process may leave where the queued records are.
    const std::string spool = watch::test::root() + "/usagelog/spool/";
    // All three names have the 35-character form listSpool accepts: a garbage file, a FIFO and a
    // directory.
    watch::test::writeFile("usagelog/spool/0000000000001-0000000001-0000000001", "garbage");
    ASSERT_EQ(mkfifo((spool + "0000000000001-0000000001-0000000002").c_str(), 0600), 0);
    ASSERT_EQ(mkdir((spool + "0000000000001-0000000001-0000000003").c_str(), 0700), 0);
    // A name starting with '.' and a name of another length are never listed at all.
    watch::test::writeFile("usagelog/spool/.tmp-half-written", "gar");
    watch::test::writeFile("usagelog/spool/other-name", "garbage");
    EXPECT_EQ(insertAndWait("SW02"), 0);
    auto rows = readAll();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].feature, "SW02");
    // The garbage file was rejected during the merge and unlinked.
    EXPECT_NE(access((spool + "0000000000001-0000000001-0000000001").c_str(), F_OK), 0);
}

TEST(Usagelog, ADatabaseFromBeforeQueuingKeepsItsRecords) {
    // The directory must exist before sqlite3_open can create the database inside it.
    watch::test::writeFile("usagelog/.keep", "");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((watch::test::root() + "/usagelog/usage.db").c_str(), &db), SQLITE_OK);
    // The table has no spool_id column, so readers fall back to selecting NULL for it, and the
    // writer's set-up adds the column.
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE usage(id INTEGER PRIMARY KEY AUTOINCREMENT, time_ms "
                           "INTEGER NOT NULL, uri TEXT NOT NULL, app_id TEXT, feature TEXT, extra "
                           "TEXT, value TEXT);"
                           "INSERT INTO usage(time_ms, uri, feature) VALUES(1, 'u', 'OLD')",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    auto rows = readAll();
    ASSERT_EQ(rows.size(), 1u);
    vantrel_log_manager_h h = nullptr;
    ASSERT_EQ(vantrel_log_manager_create(&h), 0);
    ASSERT_EQ(insert(h, "NEW", nullptr, nullptr), 0);
    vantrel_log_manager_destroy(h);
    rows = readAll();
    ASSERT_EQ(rows.size(), 2u);
    // The old row keeps its id, and the new one gets a higher id, so ordering by id lists OLD
    // first.
    EXPECT_EQ(rows[0].feature, "OLD");
    EXPECT_EQ(rows[1].feature, "NEW");
}

}  // namespace
