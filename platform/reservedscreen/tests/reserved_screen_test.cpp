/*
 * Drives the public calls with WATCH_APP_ID set by the fixture and checks the results through the
 * device-state readers and event counts. The icon set by reserved_screen_set_icon lives in
 * process-wide state and is never cleared, so the first test relies on running before any test
 * sets an icon.
 */
#include "reserved_screen.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include "watch_device_state.h"
#include "watch_test.h"

namespace {
const char* const kApp = "com.example.ongoing";
}

class ReservedScreen : public ::testing::Test {
protected:
    void SetUp() override { setenv("WATCH_APP_ID", kApp, 1); }
    void TearDown() override { unsetenv("WATCH_APP_ID"); }
};

// Runs first in the binary's order: the process has never set an icon yet.
TEST_F(ReservedScreen, RequestWithoutIconIsRefused) {
    EXPECT_EQ(reserved_screen_request(), RESERVED_SCREEN_ERROR_INVALID_OPERATION);
    watch_device_ongoing icon;
    EXPECT_EQ(watch_device_ongoing_get(kApp, &icon), 0);
}

TEST_F(ReservedScreen, RequestReleaseRequestAgain) {
    // A relative name whose file is missing only logs a warning, so this succeeds whether or not
    // the resource file exists.
    ASSERT_EQ(reserved_screen_set_icon("ongoing_icon_stopwatch.json"), RESERVED_SCREEN_ERROR_NONE);
    ASSERT_EQ(reserved_screen_request(), RESERVED_SCREEN_ERROR_NONE);
    watch_device_ongoing icon;
    ASSERT_EQ(watch_device_ongoing_get(kApp, &icon), 1);
    EXPECT_STREQ(icon.icon, "ongoing_icon_stopwatch.json");
    EXPECT_EQ(icon.pid, getpid());
    EXPECT_TRUE(icon.alive);

    ASSERT_EQ(reserved_screen_release(), RESERVED_SCREEN_ERROR_NONE);
    EXPECT_EQ(watch_device_ongoing_get(kApp, &icon), 0);
    // The test expects foreach with no callback to return the number of shown icons: none after
    // the release, one after the second request.
    EXPECT_EQ(watch_device_ongoing_foreach(nullptr, nullptr), 0);
    ASSERT_EQ(reserved_screen_request(), RESERVED_SCREEN_ERROR_NONE);
    EXPECT_EQ(watch_device_ongoing_foreach(nullptr, nullptr), 1);

    // Two requests and one release should each have logged one event naming kApp.
    EXPECT_EQ(watch_device_event_count("ongoing_request", kApp, 0), 2);
    EXPECT_EQ(watch_device_event_count("ongoing_release", kApp, 0), 1);
}

TEST_F(ReservedScreen, BadInput) {
    const char* bad[] = {nullptr, "", "../secret.json", "a/../../b", "/no/such/icon.json"};
    for (const char* f : bad)
        EXPECT_EQ(reserved_screen_set_icon(f), RESERVED_SCREEN_ERROR_INVALID_PARAMETER)
            << (f ? f : "(null)");
    // A valid icon is set first, because request checks the icon before the id. The refusals below
    // must therefore come from the unset id.
    ASSERT_EQ(reserved_screen_set_icon("icon.json"), RESERVED_SCREEN_ERROR_NONE);
    unsetenv("WATCH_APP_ID");
    EXPECT_EQ(reserved_screen_request(), RESERVED_SCREEN_ERROR_PERMISSION_DENIED);
    EXPECT_EQ(reserved_screen_release(), RESERVED_SCREEN_ERROR_PERMISSION_DENIED);
}
