/*
 * Exercises the application framework's per-process calls against the staged package manifest: the
 * app id, resource paths, installed app metadata, preferences, app_control requests and event info
 * objects. The fixture clears WATCH_APP_ID and installs the manifest before each test. Every
 * fixture test therefore starts without an app context but with the UI and service entries
 * registered, and tests that need a context set WATCH_APP_ID themselves. Strings the framework
 * returns belong to the caller and are released through take, which also turns a null into
 * readable text for failed comparisons.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "app_common.h"
#include "app_control.h"
#include "app_event.h"
#include "app_info.h"
#include "app_manager.h"
#include "app_preference.h"
#include "watch_registry.h"
#include "watch_test.h"

namespace fs = std::filesystem;

namespace {

// Application ids from the staged package manifest: a UI app with no metadata and a service app
// with one metadata entry, as MetadataIteration checks.
const char* kUi = "com.vantrel.stopwatch-qx3";
const char* kAgent = "com.vantrel.stopwatch-tovik";
// Metadata key of the service entry; its value is expected to be "1.0".
const char* kSdkKey = "http://developer.vantrel.com/tizen/metadata/tovik/sdk/version";

// Copies a framework-allocated string and frees it, so each EXPECT compares std::string values; a
// null becomes "(null)", which never equals an expected id or path.
std::string take(char* s) {
    std::string out = s ? s : "(null)";
    free(s);
    return out;
}

class AppfwApp : public ::testing::Test {
protected:
    // Clearing the id first keeps a context left by the shell or an earlier test out of the
    // no-context checks; the install is asserted so a broken manifest stops the test before any
    // lookup.
    void SetUp() override {
        unsetenv("WATCH_APP_ID");
        ASSERT_EQ(watch_registry_install(WATCH_PACKAGE_MANIFEST, WATCH_STAGE_DIR), 0);
    }
    void TearDown() override { unsetenv("WATCH_APP_ID"); }
};

TEST_F(AppfwApp, AppIdComesFromTheEnvironment) {
    char* id = nullptr;
    // With WATCH_APP_ID unset there is no context, and the out pointer is left null.
    EXPECT_EQ(app_get_id(&id), APP_ERROR_INVALID_CONTEXT);
    EXPECT_EQ(id, nullptr);
    // An empty id, one with a path step and one with a space are all refused as a context error,
    // not a parameter error.
    for (const char* bad : {"", "../x", "has space"}) {
        setenv("WATCH_APP_ID", bad, 1);
        EXPECT_EQ(app_get_id(&id), APP_ERROR_INVALID_CONTEXT) << bad;
    }
    setenv("WATCH_APP_ID", kUi, 1);
    ASSERT_EQ(app_get_id(&id), APP_ERROR_NONE);
    EXPECT_EQ(take(id), kUi);
    // A null out pointer is a parameter error even while a valid context is set.
    EXPECT_EQ(app_get_id(nullptr), APP_ERROR_INVALID_PARAMETER);
}

TEST_F(AppfwApp, ResourcePathsComeFromThePackageDir) {
    EXPECT_EQ(app_get_resource_path(), nullptr);  // no context
    setenv("WATCH_APP_ID", kUi, 1);
    // Resource paths are the registered package directory plus res/ or shared/res/, with the
    // trailing slash kept.
    EXPECT_EQ(take(app_get_resource_path()), std::string(WATCH_STAGE_DIR) + "/res/");
    EXPECT_EQ(take(app_get_shared_resource_path()), std::string(WATCH_STAGE_DIR) + "/shared/res/");

    char* path = nullptr;
    // app_manager looks up another app by id and needs no context; both apps of the package share
    // one directory.
    ASSERT_EQ(app_manager_get_shared_resource_path(kAgent, &path), APP_MANAGER_ERROR_NONE);
    EXPECT_EQ(take(path), std::string(WATCH_STAGE_DIR) + "/shared/res/");
    EXPECT_EQ(app_manager_get_shared_resource_path("com.example.none", &path),
              APP_MANAGER_ERROR_NO_SUCH_APP);
    EXPECT_EQ(app_manager_get_shared_resource_path(kUi, nullptr),
              APP_MANAGER_ERROR_INVALID_PARAMETER);

    // An id that passes the format check but is not registered also yields no path.
    setenv("WATCH_APP_ID", "com.example.unregistered", 1);
    EXPECT_EQ(app_get_resource_path(), nullptr);
}

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Callback for app_info_foreach_metadata: records each pair and returns true so iteration goes on.
bool collect(const char* key, const char* value, void* data) {
    static_cast<Pairs*>(data)->emplace_back(key, value);
    return true;
}

// Returns false after recording the first pair, so iteration stops there.
bool stopAtFirst(const char* key, const char* value, void* data) {
    collect(key, value, data);
    return false;
}

TEST_F(AppfwApp, MetadataIteration) {
    // A second package with two metadata entries, installed next to the staged one, gives a case
    // with more than one pair to stop early on.
    ASSERT_EQ(watch_registry_install_data(
                  "<manifest package='m.n'><service-application appid='m.n-s' exec='s'>"
                  "<metadata key='a' value='1'/><metadata key='b' value='2'/>"
                  "</service-application></manifest>",
                  -1, "/pkg", nullptr),
              0);
    app_info_h info = nullptr;
    ASSERT_EQ(app_info_create(kAgent, &info), APP_MANAGER_ERROR_NONE);
    Pairs seen;
    ASSERT_EQ(app_info_foreach_metadata(info, collect, &seen), APP_MANAGER_ERROR_NONE);
    // The service app reports exactly its single metadata pair.
    EXPECT_EQ(seen, (Pairs{{kSdkKey, "1.0"}}));
    char* type = nullptr;
    ASSERT_EQ(app_info_get_type(info, &type), 0);
    // The type follows the service-application element of the manifest.
    EXPECT_EQ(take(type), "service");
    EXPECT_EQ(app_info_foreach_metadata(info, nullptr, nullptr),
              APP_MANAGER_ERROR_INVALID_PARAMETER);
    app_info_destroy(info);

    ASSERT_EQ(app_info_create("m.n-s", &info), 0);
    seen.clear();
    // stopAtFirst returns false, so only key a is seen even though b follows.
    app_info_foreach_metadata(info, stopAtFirst, &seen);
    EXPECT_EQ(seen, (Pairs{{"a", "1"}}));
    app_info_destroy(info);

    ASSERT_EQ(app_info_create(kUi, &info), 0);
    seen.clear();
    app_info_foreach_metadata(info, collect, &seen);
    // An app with no metadata never calls the callback.
    EXPECT_TRUE(seen.empty());
    app_info_destroy(info);

    info = nullptr;
    // A failed create leaves the handle null; destroying a null handle is a parameter error.
    EXPECT_EQ(app_info_create("com.example.none", &info), APP_MANAGER_ERROR_NO_SUCH_APP);
    EXPECT_EQ(info, nullptr);
    EXPECT_EQ(app_info_destroy(nullptr), APP_MANAGER_ERROR_INVALID_PARAMETER);
}

TEST_F(AppfwApp, PreferencesRoundTrip) {
    bool b = false;
    // Setting needs an app context just as getting does.
    EXPECT_EQ(preference_set_boolean(".themeInfo", true), PREFERENCE_ERROR_INVALID_CONTEXT);
    setenv("WATCH_APP_ID", kUi, 1);
    // Before the first set the key is absent and reported as NO_KEY, not as false.
    EXPECT_EQ(preference_get_boolean(".themeInfo", &b), PREFERENCE_ERROR_NO_KEY);
    ASSERT_EQ(preference_set_boolean(".themeInfo", true), PREFERENCE_ERROR_NONE);
    ASSERT_EQ(preference_get_boolean(".themeInfo", &b), PREFERENCE_ERROR_NONE);
    EXPECT_TRUE(b);
    ASSERT_EQ(preference_set_boolean(".themeInfo", false), PREFERENCE_ERROR_NONE);
    ASSERT_EQ(preference_get_boolean(".themeInfo", &b), PREFERENCE_ERROR_NONE);
    EXPECT_FALSE(b);
    // Stored where the device tool and people can find it, one file per key.
    EXPECT_TRUE(fs::exists(fs::path(watch::test::root()) / "preference" / kUi / "%2EthemeInfo"));

    int i = 0;
    // Integers keep their sign and doubles round-trip exactly: 0.1 compares equal, not just close.
    ASSERT_EQ(preference_set_int("count", -42), 0);
    ASSERT_EQ(preference_get_int("count", &i), 0);
    EXPECT_EQ(i, -42);
    double d = 0;
    ASSERT_EQ(preference_set_double("ratio", 0.1), 0);
    ASSERT_EQ(preference_get_double("ratio", &d), 0);
    EXPECT_EQ(d, 0.1);
    char* s = nullptr;
    // A key made of parent-directory steps is stored as an ordinary key: the value with its
    // newline comes back, and no escape directory appears under the test root.
    ASSERT_EQ(preference_set_string("../../escape/..", "multi\nline"), 0);
    ASSERT_EQ(preference_get_string("../../escape/..", &s), 0);
    EXPECT_EQ(take(s), "multi\nline");
    EXPECT_FALSE(fs::exists(fs::path(watch::test::root()) / "escape"));

    // Each key keeps its type: the boolean .themeInfo read as an int is a mismatch, not a
    // conversion.
    EXPECT_EQ(preference_get_int(".themeInfo", &i), PREFERENCE_ERROR_TYPE_MISMATCH);
    // An empty key or a null out pointer is a parameter error.
    EXPECT_EQ(preference_get_boolean("", &b), PREFERENCE_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(preference_get_boolean(".themeInfo", nullptr), PREFERENCE_ERROR_INVALID_PARAMETER);

    // Preferences belong to one application.
    setenv("WATCH_APP_ID", kAgent, 1);
    // Changing WATCH_APP_ID between calls changes the store used, so the key set under kUi is
    // missing here; the id is restored for the removals below.
    EXPECT_EQ(preference_get_boolean(".themeInfo", &b), PREFERENCE_ERROR_NO_KEY);
    setenv("WATCH_APP_ID", kUi, 1);

    bool exists = false;
    // The second removal of the same key reports NO_KEY; after remove_all, is_existing still
    // succeeds but answers false.
    ASSERT_EQ(preference_remove("count"), 0);
    EXPECT_EQ(preference_remove("count"), PREFERENCE_ERROR_NO_KEY);
    ASSERT_EQ(preference_is_existing("ratio", &exists), 0);
    EXPECT_TRUE(exists);
    ASSERT_EQ(preference_remove_all(), 0);
    ASSERT_EQ(preference_is_existing("ratio", &exists), 0);
    EXPECT_FALSE(exists);
}

TEST_F(AppfwApp, PreferenceStoreUnwritable) {
    setenv("WATCH_APP_ID", kUi, 1);
    // A plain file named preference under the test root sits where the store directory would be
    // created, so the set fails with IO_ERROR.
    watch::test::writeFile("preference", "not a directory");
    EXPECT_EQ(preference_set_boolean(".themeInfo", true), PREFERENCE_ERROR_IO_ERROR);
}

// Runs without the fixture: building and copying app_control objects needs no app context or
// registry.
TEST(AppfwControl, ExtraDataAndIds) {
    app_control_h req = nullptr;
    ASSERT_EQ(app_control_create(&req), APP_CONTROL_ERROR_NONE);
    char* s = nullptr;
    // A fresh request has no app id, returned as null with success.
    ASSERT_EQ(app_control_get_app_id(req, &s), 0);
    EXPECT_EQ(s, nullptr);
    app_control_set_app_id(req, kUi);
    ASSERT_EQ(app_control_get_app_id(req, &s), 0);
    EXPECT_EQ(take(s), kUi);
    ASSERT_EQ(app_control_add_extra_data(req, "k", "v1"), 0);
    ASSERT_EQ(app_control_add_extra_data(req, "k", "v2"), 0);  // replaces
    // Empty keys and the key __watch_app_id__ are refused with KEY_REJECTED; a null value is a
    // parameter error instead.
    EXPECT_EQ(app_control_add_extra_data(req, "", "v"), APP_CONTROL_ERROR_KEY_REJECTED);
    EXPECT_EQ(app_control_add_extra_data(req, "__watch_app_id__", "x"),
              APP_CONTROL_ERROR_KEY_REJECTED);
    EXPECT_EQ(app_control_add_extra_data(req, "k", nullptr), APP_CONTROL_ERROR_INVALID_PARAMETER);

    app_control_h copy = nullptr;
    // The clone stays usable after the original is destroyed and carries the replaced value v2.
    ASSERT_EQ(app_control_clone(&copy, req), 0);
    app_control_destroy(req);
    ASSERT_EQ(app_control_get_extra_data(copy, "k", &s), 0);
    EXPECT_EQ(take(s), "v2");
    EXPECT_EQ(app_control_get_extra_data(copy, "nope", &s), APP_CONTROL_ERROR_KEY_NOT_FOUND);
    EXPECT_EQ(app_control_remove_extra_data(copy, "k"), 0);
    EXPECT_EQ(app_control_get_extra_data(copy, "k", &s), APP_CONTROL_ERROR_KEY_NOT_FOUND);
    app_control_destroy(copy);

    EXPECT_EQ(app_control_destroy(nullptr), APP_CONTROL_ERROR_INVALID_PARAMETER);
    // Error codes are negative and distinct.
    const int codes[] = {APP_CONTROL_ERROR_INVALID_PARAMETER, APP_CONTROL_ERROR_OUT_OF_MEMORY,
                         APP_CONTROL_ERROR_IO_ERROR,          APP_CONTROL_ERROR_PERMISSION_DENIED,
                         APP_CONTROL_ERROR_TIMED_OUT,         APP_CONTROL_ERROR_KEY_NOT_FOUND,
                         APP_CONTROL_ERROR_APP_NOT_FOUND,     APP_CONTROL_ERROR_LAUNCH_REJECTED,
                         APP_CONTROL_ERROR_LAUNCH_FAILED,     APP_CONTROL_ERROR_KEY_REJECTED};
    // Each code is compared with every later one: 45 comparisons for the ten codes.
    for (size_t a = 0; a < std::size(codes); ++a) {
        EXPECT_LT(codes[a], 0);
        for (size_t b = a + 1; b < std::size(codes); ++b) EXPECT_NE(codes[a], codes[b]);
    }
    // APP_NOT_FOUND has a fixed numeric value, which the launch tests also compare against.
    EXPECT_EQ(APP_CONTROL_ERROR_APP_NOT_FOUND, -17825759);
}

// An event info object carries a string or a status depending on its type, and each accessor
// refuses objects of the other kind.
TEST(AppfwEvent, InfoAccessorsCheckTheType) {
    app_event_info_h lang = app_event_info_create(APP_EVENT_LANGUAGE_CHANGED, "de_DE.UTF-8", 0);
    ASSERT_NE(lang, nullptr);
    char* s = nullptr;
    ASSERT_EQ(app_event_get_language(lang, &s), APP_ERROR_NONE);
    EXPECT_EQ(take(s), "de_DE.UTF-8");
    // A language event has no region format, so that accessor refuses it.
    EXPECT_EQ(app_event_get_region_format(lang, &s), APP_ERROR_INVALID_PARAMETER);
    app_event_info_destroy(lang);

    app_event_info_h mem =
        app_event_info_create(APP_EVENT_LOW_MEMORY, nullptr, APP_EVENT_LOW_MEMORY_SOFT_WARNING);
    app_event_low_memory_status_e st{};
    ASSERT_EQ(app_event_get_low_memory_status(mem, &st), APP_ERROR_NONE);
    EXPECT_EQ(st, APP_EVENT_LOW_MEMORY_SOFT_WARNING);
    EXPECT_EQ(app_event_get_language(mem, &s), APP_ERROR_INVALID_PARAMETER);
    app_event_info_destroy(mem);

    // A region-format event without its string, or the APP_EVENT_MAX type, is not created; a null
    // handle is refused by the accessor.
    EXPECT_EQ(app_event_info_create(APP_EVENT_REGION_FORMAT_CHANGED, nullptr, 0), nullptr);
    EXPECT_EQ(app_event_info_create(APP_EVENT_MAX, "x", 0), nullptr);
    EXPECT_EQ(app_event_get_language(nullptr, &s), APP_ERROR_INVALID_PARAMETER);
}

}  // namespace
