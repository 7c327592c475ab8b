/*
 * Tests the power lock and display state calls and the device state helpers by checking returned
 * codes, holder files, holder counts and event log counts. Holder counts come from
 * watch_device_lock_holders, which the dead and expired case shows ignoring holders that are gone
 * or past their expiry. The timed lock test runs the Ecore loop through runLoopUntil so that the
 * release timer can fire.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "device/display.h"
#include "device/power.h"
#include "watch_device_state.h"
#include "watch_test.h"

namespace {

// Counts holders only, without a buffer to fill.
int holders(const char* lock) { return watch_device_lock_holders(lock, nullptr, 0); }

// Returns the pid of a child that has already been reaped, so no running process has it unless the
// system reuses it.
pid_t deadPid() {
    pid_t pid = fork();
    if (pid == 0) _exit(0);
    waitpid(pid, nullptr, 0);
    return pid;
}

}  // namespace

TEST(DevicePower, RequestReleaseRecordsHolderAndHistory) {
    ASSERT_EQ(device_power_request_lock(POWER_LOCK_DISPLAY, 0), DEVICE_ERROR_NONE);
    // Room for two holders, so a duplicate entry for this process would show as a count of 2.
    watch_device_lock_holder h[2] = {};
    ASSERT_EQ(watch_device_lock_holders("display", h, 2), 1);
    EXPECT_EQ(h[0].pid, getpid());
    EXPECT_EQ(h[0].expires_ms, 0);
    EXPECT_NE(watch::test::readFile("device/display_lock/" + std::to_string(getpid())), "");

    // A second request by the same process renews the one lock.
    ASSERT_EQ(device_power_request_lock(POWER_LOCK_DISPLAY, 0), DEVICE_ERROR_NONE);
    EXPECT_EQ(holders("display"), 1);
    ASSERT_EQ(device_power_release_lock(POWER_LOCK_DISPLAY), DEVICE_ERROR_NONE);
    EXPECT_EQ(holders("display"), 0);
    // Releasing again is harmless and recorded as not held.
    EXPECT_EQ(device_power_release_lock(POWER_LOCK_DISPLAY), DEVICE_ERROR_NONE);

    // Both requests are logged, and both releases are logged, including the second one marked
    // not-held.
    EXPECT_EQ(watch_device_event_count("lock_request", "display", getpid()), 2);
    EXPECT_EQ(watch_device_event_count("lock_release", "display", 0), 2);
    EXPECT_EQ(watch_device_event_count("lock_release", "display not-held", 0), 1);
    EXPECT_EQ(holders("cpu"), 0);
}

TEST(DevicePower, InvalidArguments) {
    // 7 is none of the three lock types.
    EXPECT_EQ(device_power_request_lock(static_cast<power_lock_e>(7), 0),
              DEVICE_ERROR_INVALID_PARAMETER);
    // A negative timeout is rejected; 0 means no expiry.
    EXPECT_EQ(device_power_request_lock(POWER_LOCK_DISPLAY, -1), DEVICE_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(device_power_release_lock(static_cast<power_lock_e>(-3)),
              DEVICE_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(watch_device_lock_holders("bogus", nullptr, 0), -EINVAL);
    // None of the rejected calls left a holder file.
    EXPECT_EQ(holders("display"), 0);
}

TEST(DevicePower, DeadAndExpiredHoldersAreIgnored) {
    pid_t dead = deadPid();
    watch::test::writeFile("device/display_lock/" + std::to_string(dead), "since=1\nexpires=0\n");
    // The parent process is alive during the test, but an expiry of 2 ms lies long in the past.
    watch::test::writeFile("device/display_lock/" + std::to_string(getppid()),
                           "since=1\nexpires=2\n");  // a live process, but long expired
    EXPECT_EQ(holders("display"), 0);
    watch::test::writeFile("device/display_lock/" + std::to_string(getppid()),
                           "since=1\nexpires=0\n");
    // The same live holder with expires=0 counts.
    EXPECT_EQ(holders("display"), 1);
}

TEST(DevicePower, TimedLockEndsByItself) {
    ASSERT_EQ(device_power_request_lock(POWER_LOCK_CPU, 50), DEVICE_ERROR_NONE);
    watch_device_lock_holder h{};
    ASSERT_EQ(watch_device_lock_holders("cpu", &h, 1), 1);
    // The expiry is since plus 50 ms.
    EXPECT_GT(h.expires_ms, h.since_ms);
    // The holder file goes away only when the timer fires inside the loop; 5 seconds bounds the
    // wait.
    EXPECT_TRUE(watch::test::runLoopUntil([] { return holders("cpu") == 0; }, 5.0));
    EXPECT_TRUE(watch::test::runLoopUntil(
        [] { return watch_device_event_count("lock_release", "cpu", 0) == 1; }, 5.0));
}

TEST(DeviceDisplay, StateRoundTrip) {
    // Starts at OFF so that the check below proves get_state overwrote it.
    display_state_e st = DISPLAY_STATE_SCREEN_OFF;
    ASSERT_EQ(device_display_get_state(&st), DEVICE_ERROR_NONE);
    EXPECT_EQ(st, DISPLAY_STATE_NORMAL);  // never set
    const struct {
        display_state_e state;
        const char* name;
    } cases[] = {{DISPLAY_STATE_SCREEN_DIM, "dim"},
                 {DISPLAY_STATE_SCREEN_OFF, "off"},
                 {DISPLAY_STATE_NORMAL, "normal"}};
    for (const auto& c : cases) {
        ASSERT_EQ(device_display_change_state(c.state), DEVICE_ERROR_NONE) << c.name;
        EXPECT_STREQ(watch_device_display_state(), c.name);
        ASSERT_EQ(device_display_get_state(&st), DEVICE_ERROR_NONE);
        EXPECT_EQ(st, c.state);
    }
    // 9 is not a display state, so nothing is written or logged.
    EXPECT_EQ(device_display_change_state(static_cast<display_state_e>(9)),
              DEVICE_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(device_display_get_state(nullptr), DEVICE_ERROR_INVALID_PARAMETER);
    EXPECT_STREQ(watch_device_display_state(), "normal");
    EXPECT_EQ(watch_device_event_count("display_state", nullptr, 0), 3);
}

TEST(DeviceState, CounterAndEventLog) {
    // Each add returns the running total: 1, then 1 + 2 = 3.
    EXPECT_EQ(watch_device_counter_add("haptic/tap", 1), 1);
    EXPECT_EQ(watch_device_counter_add("haptic/tap", 2), 3);
    EXPECT_EQ(watch_device_haptic_count("tap"), 3);
    // A name that climbs out of the root, an absolute path, and an event name containing a space
    // are all refused.
    EXPECT_EQ(watch_device_counter_add("../escape", 1), -EINVAL);
    EXPECT_EQ(watch_device_write_file("/abs", "x"), -EINVAL);
    EXPECT_EQ(watch_device_event_append("two words", "x"), -EINVAL);
    ASSERT_EQ(watch_device_event_append("custom", "multi\nline"), 0);
    std::vector<watch_device_event> evs;
    // The lambda captures nothing, so it converts to a plain callback; d is the address of evs.
    watch_device_events_foreach(
        [](const watch_device_event* ev, void* d) {
            static_cast<std::vector<watch_device_event>*>(d)->push_back(*ev);
        },
        &evs);
    // Only the "custom" event is there, because the refused append logged nothing.
    ASSERT_EQ(evs.size(), 1u);
    EXPECT_STREQ(evs[0].event, "custom");
    // The newline in the detail is stored as a space.
    EXPECT_STREQ(evs[0].detail, "multi line");
    EXPECT_EQ(evs[0].pid, getpid());
}
