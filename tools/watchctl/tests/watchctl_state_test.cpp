// `watchctl state` shows what the device families recorded.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "device/display.h"
#include "device/power.h"
#include "feedback.h"
#include "reserved_screen.h"
#include "watch_test.h"

namespace {
// Runs the watchctl binary through the shell with stderr merged into stdout and returns all of its
// output. args are not quoted, so the shell splits them on spaces. If popen fails, the result is
// an empty string, and every find below then fails instead of crashing.
std::string run(const std::string& args) {
    std::string cmd = std::string(WATCHCTL) + " " + args + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    char buf[512];
    while (p && fgets(buf, sizeof buf, p)) out += buf;
    if (p) pclose(p);
    return out;
}
}  // namespace

TEST(WatchctlState, ShowsLocksDisplayHapticsAndIcons) {
    // This baseline is taken before the test holds any lock.
    EXPECT_NE(run("state").find("display lock: released"), std::string::npos);

    // The ongoing-icon line expected below is recorded under this app id.
    setenv("WATCH_APP_ID", "com.example.state", 1);
    ASSERT_EQ(device_power_request_lock(POWER_LOCK_DISPLAY, 0), 0);
    ASSERT_EQ(device_display_change_state(DISPLAY_STATE_SCREEN_DIM), 0);
    ASSERT_EQ(feedback_initialize(), 0);
    ASSERT_EQ(feedback_play(FEEDBACK_PATTERN_TAP), 0);
    // The tap is played twice so the haptic count must read 2.
    ASSERT_EQ(feedback_play(FEEDBACK_PATTERN_TAP), 0);
    ASSERT_EQ(reserved_screen_set_icon("ongoing_icon_stopwatch.json"), 0);
    ASSERT_EQ(reserved_screen_request(), 0);

    // The locks and the icon are requested in this test process, so watchctl, running as a child,
    // must report this process's pid, not its own.
    std::string pid = std::to_string(getpid());
    std::string text = run("state");
    for (const std::string& line : std::vector<std::string>{
             "display state: dim", "display lock: held by pid " + pid, "haptic tap: 2",
             "ongoing icon com.example.state: ongoing_icon_stopwatch.json (pid " + pid + ")"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;

    // With --events the JSON also holds the event list, which is checked for the lock request made
    // with timeout 0.
    std::string json = run("state --json --events");
    for (const std::string& part : std::vector<std::string>{
             "\"display_state\":\"dim\"", "\"display\":[{\"pid\":" + pid, "\"haptic\":{\"tap\":2}",
             "\"app_id\":\"com.example.state\",\"icon\":\"ongoing_icon_stopwatch.json\"",
             "\"event\":\"lock_request\",\"detail\":\"display timeout=0\""})
        EXPECT_NE(json.find(part), std::string::npos) << part << "\n" << json;

    ASSERT_EQ(device_power_release_lock(POWER_LOCK_DISPLAY), 0);
    ASSERT_EQ(reserved_screen_release(), 0);
    text = run("state");
    EXPECT_NE(text.find("display lock: released"), std::string::npos) << text;
    EXPECT_NE(text.find("ongoing icons: none"), std::string::npos) << text;
    // Output is merged, so the usage text printed to stderr for an unknown flag is found here.
    EXPECT_NE(run("state --nope").find("usage"), std::string::npos);
    // The feedback session and WATCH_APP_ID are undone so later tests do not inherit them.
    feedback_deinitialize();
    unsetenv("WATCH_APP_ID");
}
