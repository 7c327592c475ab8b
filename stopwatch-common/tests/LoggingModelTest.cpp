/*
 * Tests the `LoggingModel` singleton against the usage-log store under the test device root.
 * Inserted records are read back through the store's record iterator and compared field by field.
 * Refusals, after a missing field or after `fini`, are checked through log lines captured by
 * `DlogCapture`. Store failures are provoked by putting a plain file where the store's directory
 * belongs. The last case runs a separate demo program and checks its exit status and printed
 * summary.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "LoggingModel.h"
#include "watch_test.h"
#include "watch_usagelog_read.h"

namespace {

// The model's log lines are matched under this tag.
constexpr const char* TAG = "stopwatch-common";
constexpr const char* APP_ID = "com.vantrel.stopwatch-qx3";

struct Record {
    std::string uri, appId, feature;
    // The optionals tell an absent extra or value apart from an empty string.
    std::optional<std::string> extra, value;
};

std::optional<std::string> opt(const char* s) {
    return s ? std::optional<std::string>(s) : std::nullopt;
}

// The records stored in the usage-log database of the current device root.
std::vector<Record> storedRecords() {
    std::vector<Record> records;
    // Returning true keeps the iteration going. The first test expects the store to return records
    // in insertion order.
    int ret = vantrel_log_manager_foreach_record(
        [](const vantrel_log_record* r, void* data) {
            // A missing uri, app id or feature becomes an empty string, so the comparison fails
            // instead of dereferencing null.
            static_cast<std::vector<Record>*>(data)->push_back(
                {r->uri ? r->uri : "", r->app_id ? r->app_id : "", r->feature ? r->feature : "",
                 opt(r->extra), opt(r->value)});
            return true;
        },
        &records);
    EXPECT_EQ(ret, 0);
    return records;
}

class LoggingModelTest : public ::testing::Test {
protected:
    // Every case leaves no model behind for the next one.
    void TearDown() override {
        // `_pInstance` is read directly, so teardown can tell whether a model exists without
        // creating one.
        if (LoggingModel::_pInstance != nullptr) LoggingModel::destroy();
    }
};

TEST_F(LoggingModelTest, RecordsCarryOnlyTheGivenFields) {
    LoggingModel* model = LoggingModel::getInstance();
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(LoggingModel::getInstance(), model);

    // A `nullptr` extra or value must be stored as absent, not as an empty string.
    model->insertLog(APP_ID, "SW02", "start", nullptr);
    model->insertLog(APP_ID, "SW03", nullptr, nullptr);
    model->insertLog(APP_ID, "SW04", nullptr, "3");
    model->insertLog(APP_ID, "SW05", "lap", "12");

    const auto records = storedRecords();
    ASSERT_EQ(records.size(), 4u);
    const struct {
        const char* feature;
        const char* extra;
        const char* value;
    } expected[] = {
        {"SW02", "start", nullptr},
        {"SW03", nullptr, nullptr},
        {"SW04", nullptr, "3"},
        {"SW05", "lap", "12"},
    };
    for (size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(expected[i].feature);
        // Every record goes to the same feature-survey URI, whatever its feature.
        EXPECT_EQ(records[i].uri, "content://log.vantrel.com/log/use_app_feature_survey");
        EXPECT_EQ(records[i].appId, APP_ID);
        EXPECT_EQ(records[i].feature, expected[i].feature);
        EXPECT_EQ(records[i].extra, opt(expected[i].extra));
        EXPECT_EQ(records[i].value, opt(expected[i].value));
    }
}

TEST_F(LoggingModelTest, MissingFeatureOrAppIdRecordsNothing) {
    watch::test::DlogCapture logs;
    // A missing feature, like a missing app id, must be logged and leave the store empty.
    LoggingModel::getInstance()->insertLog(APP_ID, nullptr, "start", "1");
    EXPECT_TRUE(logs.contains(TAG, "return! feature is not inserted"));
    LoggingModel::getInstance()->insertLog(nullptr, "SW02", nullptr, nullptr);
    EXPECT_TRUE(logs.contains(TAG, "return! app_id is not inserted"));
    EXPECT_TRUE(storedRecords().empty());
}

TEST_F(LoggingModelTest, DestroyWithoutModelCreatesThenReleases) {
    ASSERT_EQ(LoggingModel::_pInstance, nullptr);
    watch::test::DlogCapture logs;
    // `destroy` with no model first creates one, logged as critical, and then releases it, so each
    // message appears exactly once.
    LoggingModel::destroy();
    EXPECT_EQ(LoggingModel::_pInstance, nullptr);
    EXPECT_EQ(logs.count(TAG, "create logmanager instance"), 1);
    EXPECT_EQ(logs.count(TAG, "destroy logmanager instance"), 1);
    EXPECT_TRUE(logs.contains(TAG, "* Critical * create logmanager instance"));

    // A later getInstance makes a working model again.
    LoggingModel::getInstance()->insertLog(APP_ID, "SW02", "start", nullptr);
    EXPECT_EQ(storedRecords().size(), 1u);
}

TEST_F(LoggingModelTest, InsertAfterFiniIsRefused) {
    watch::test::DlogCapture logs;
    LoggingModel* model = LoggingModel::getInstance();
    // The pointer stays usable after `fini`: only the log manager goes, and `init` restores it
    // without another `getInstance`.
    LoggingModel::fini();
    model->insertLog(APP_ID, "SW02", "start", nullptr);
    EXPECT_TRUE(logs.contains(TAG, "_logMgr is not created!"));
    EXPECT_TRUE(storedRecords().empty());

    LoggingModel::init();
    model->insertLog(APP_ID, "SW02", "start", nullptr);
    EXPECT_EQ(storedRecords().size(), 1u);
}

TEST_F(LoggingModelTest, FailedInsertIsLogged) {
    // A plain file where the store's directory belongs makes every insert fail.
    watch::test::writeFile("usagelog", "not a directory");
    watch::test::DlogCapture logs;
    LoggingModel::getInstance()->insertLog(APP_ID, "SW02", "start", nullptr);
    // The trailing "[" begins the error detail, which the test does not pin down.
    EXPECT_TRUE(logs.contains(TAG, "vantrel_log_manager_insert() .. ["));
}

// Runs the usage-log demo; its exit status and what it printed.
std::pair<int, std::string> runDemo() {
    // `USAGE_LOG_DEMO` is the demo's path from the build. Its stderr is discarded so that only its
    // summary line is compared.
    FILE* p = popen(USAGE_LOG_DEMO " 2>/dev/null", "r");
    std::string out;
    char buf[256];
    while (p && fgets(buf, sizeof buf, p)) out += buf;
    const int status = p ? pclose(p) : -1;
    // -1 stands for a failed `popen` or an abnormal exit, so a crash cannot pass as status 0 or 1.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

TEST_F(LoggingModelTest, DemoCountsOnlyTheRecordsThatWentIn) {
    watch::test::writeFile("usagelog", "a file where the usage log belongs");
    auto [status, out] = runDemo();
    // With the store blocked, none of the five inserts succeed, and the demo must report 0 and
    // exit with 1.
    EXPECT_EQ(status, 1);
    EXPECT_EQ(out, "inserted 0 of 5 usage records for com.vantrel.stopwatch-qx3\n");

    // Removing the blocking file lets the store be created, so all five records go in.
    std::remove((watch::test::root() + "/usagelog").c_str());
    std::tie(status, out) = runDemo();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out, "inserted 5 of 5 usage records for com.vantrel.stopwatch-qx3\n");
    EXPECT_EQ(storedRecords().size(), 5u);
}

}  // namespace
