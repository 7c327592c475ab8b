#include <gtest/gtest.h>
#include <sqlite3.h>

#include <optional>
#include <string>
#include <vector>

#include "bundle.h"
#include "vantrel_log_manager.h"
#include "watch_root.h"
#include "watch_test.h"
#include "watch_usagelog_read.h"

namespace {

const char* kUri = VANTREL_LOG_MANAGER_URI_FEATURE_SURVEY;

struct Row {
    std::string uri, appId, feature;
    std::optional<std::string> extra, value;
    long long timeMs;
};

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
        EXPECT_GT(id, 0u);
    }
    return rc;
}

TEST(Usagelog, RecordsAreReadBackInOrder) {
    int rc = -1;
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
    EXPECT_LE(rows[0].timeMs, rows[2].timeMs);
    EXPECT_EQ(vantrel_log_manager_destroy(h), 0);

    // The records are in the database file itself, for any reader.
    sqlite3* db = nullptr;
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
    EXPECT_EQ(vantrel_log_manager_insert(h, "", b, nullptr, nullptr, nullptr),
              VANTREL_LOG_MANAGER_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(vantrel_log_manager_insert(h, kUri, nullptr, nullptr, nullptr, nullptr),
              VANTREL_LOG_MANAGER_ERROR_INVALID_PARAMETER);
    bundle_free(b);
    EXPECT_EQ(insert(h, nullptr, "x", nullptr), VANTREL_LOG_MANAGER_ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(readAll().empty());
    EXPECT_EQ(vantrel_log_manager_create(nullptr), VANTREL_LOG_MANAGER_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(vantrel_log_manager_destroy(nullptr), VANTREL_LOG_MANAGER_ERROR_INVALID_PARAMETER);
    vantrel_log_manager_destroy(h);
}

TEST(Usagelog, UnwritableStoreFailsWithACodeAndRecovers) {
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
    EXPECT_EQ(done.id, id);
    auto rows = readAll();
    ASSERT_EQ(rows.size(), 1u);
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
    watch::test::runLoopFor(0.05);
    EXPECT_EQ(done.calls, 1);
    setenv("WATCH_ROOT", watch::test::root().c_str(), 1);
    watch_root_reset();
}

}  // namespace
