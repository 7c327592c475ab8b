// Display lock, ongoing icon, tap feedback and usage events of the main view, read back from the
// device state and the usage-log store that the platform keeps under the device root.
#include <filesystem>

#include "EventManager.h"
#include "StopwatchStrings.h"
#include "UiFixture.h"
#include "watch_device_state.h"
#include "watch_test.h"

namespace {

enum Action { TOP, BOTTOM, PAUSE, RESUME, ADVANCE };

struct Expect {
    int lockRequests;
    int lockReleases;
    int iconRequests;
    int iconReleases;
    bool lockHeld;
    bool iconShown;
    long long taps;
    std::vector<UsageRecord> usage;
};

}  // namespace

class StopwatchUiSideEffects : public StopwatchUiTest {
protected:
    void run(const std::vector<Action>& actions) {
        double uptime = 100.0;
        for (Action a : actions) {
            switch (a) {
                case TOP:
                    clickTop();
                    break;
                case BOTTOM:
                    clickBottom();
                    break;
                case PAUSE:
                    EventManager::getInstance()->propagateEvent(EventListener::APP_PAUSED);
                    break;
                case RESUME:
                    EventManager::getInstance()->propagateEvent(EventListener::APP_RESUMED);
                    break;
                case ADVANCE:
                    uptime += 2.0;
                    setUptime(uptime);
                    break;
            }
        }
    }

    // Counts before a case, so that cases can share one device root.
    struct Baseline {
        int lockRequests, lockReleases, iconRequests, iconReleases;
        long long taps;
        size_t usage;
    };

    Baseline baseline() {
        return {
            deviceEvents("lock_request", "display"),   deviceEvents("lock_release", "display"),
            deviceEvents("ongoing_request", _PKGNAME), deviceEvents("ongoing_release", _PKGNAME),
            watch_device_haptic_count("tap"),          usageLog().size()};
    }

    void check(const Expect& e, const Baseline& b) {
        EXPECT_EQ(deviceEvents("lock_request", "display") - b.lockRequests, e.lockRequests);
        EXPECT_EQ(deviceEvents("lock_release", "display") - b.lockReleases, e.lockReleases);
        EXPECT_EQ(deviceEvents("ongoing_request", _PKGNAME) - b.iconRequests, e.iconRequests);
        EXPECT_EQ(deviceEvents("ongoing_release", _PKGNAME) - b.iconReleases, e.iconReleases);
        EXPECT_EQ(displayLockHolders(), e.lockHeld ? 1 : 0);
        EXPECT_EQ(ongoingIconShown(), e.iconShown);
        EXPECT_EQ(watch_device_haptic_count("tap") - b.taps, e.taps);
        const auto usage = usageLog();
        EXPECT_EQ(std::vector<UsageRecord>(usage.begin() + b.usage, usage.end()), e.usage);
    }
};

TEST_F(StopwatchUiSideEffects, EachActionHasItsLockIconFeedbackAndUsageEvent) {
    const UsageRecord start{"SW02", "start"}, next{"SW02", "next"}, stop{"SW02", "stop"},
        reset{"SW02", "reset"};
    const struct {
        const char* name;
        std::vector<Action> actions;
        Expect expect;
    } kCases[] = {
        {"start", {TOP}, {1, 0, 1, 0, true, true, 1, {start}}},
        // Start, stop, start: the lock is requested twice and released once in between; the icon
        // is requested, released and requested again; the resume logs "next".
        {"start stop start",
         {TOP, ADVANCE, TOP, TOP},
         {2, 1, 2, 1, true, true, 3, {start, stop, next}}},
        // A reset after a stop logs only "reset" and releases the lock once more; the next start
        // after a reset logs "next", since the frozen animator survives the reset.
        {"stop reset start",
         {TOP, ADVANCE, TOP, BOTTOM, TOP},
         {2, 2, 2, 1, true, true, 4, {start, stop, reset, next}}},
        // The bottom button of a reset stopwatch plays the feedback and nothing else.
        {"bottom while reset", {BOTTOM}, {0, 0, 0, 0, false, false, 1, {}}},
        // Pause while running releases the lock and keeps the icon; resume requests the icon again
        // and takes the lock again.
        {"pause while running", {TOP, PAUSE}, {1, 1, 1, 0, false, true, 1, {start}}},
        {"pause and resume while running",
         {TOP, PAUSE, ADVANCE, RESUME},
         {2, 1, 2, 0, true, true, 1, {start}}},
        // Pausing and resuming a stopped stopwatch touches neither lock nor icon.
        {"pause and resume while stopped",
         {TOP, TOP, PAUSE, RESUME},
         {1, 1, 1, 1, false, false, 2, {start, stop}}},
        {"two laps",
         {TOP, ADVANCE, BOTTOM, ADVANCE, BOTTOM},
         {1, 0, 1, 0, true, true, 3, {start, {"SW04", "1"}, {"SW04", "2"}}}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // Every case on a new view; counts are taken relative to the case's start.
        _navi->popTop();
        setUptime(100.0);
        pushMainView();
        const Baseline b = baseline();
        run(c.actions);
        check(c.expect, b);
    }
}

TEST_F(StopwatchUiSideEffects, ResumeSwitchesTheDisplayToNormal) {
    clickTop();
    EventManager::getInstance()->propagateEvent(EventListener::APP_PAUSED);
    const int before = deviceEvents("display_state", "normal");
    EventManager::getInstance()->propagateEvent(EventListener::APP_RESUMED);
    EXPECT_EQ(deviceEvents("display_state", "normal"), before + 1);
    EXPECT_STREQ(watch_device_display_state(), "normal");
}

TEST_F(StopwatchUiSideEffects, TimeLimitReleasesLockAndIconLikeTheButton) {
    setUptime(0.0);
    clickTop();
    setUptime(10800.0);
    ASSERT_TRUE(watch::test::runLoopUntil(
        [&] { return _vc->getState() == StopwatchViewController::STOP; }));
    EXPECT_EQ(displayLockHolders(), 0);
    EXPECT_FALSE(ongoingIconShown());
    EXPECT_EQ(deviceEvents("lock_release", "display"), 1);
    EXPECT_EQ(deviceEvents("ongoing_release", _PKGNAME), 1);
    EXPECT_EQ(usageLog(), (std::vector<UsageRecord>{{"SW02", "start"}, {"SW02", "stop"}}));
}

TEST_F(StopwatchUiSideEffects, ViewDestroyedWhileRunningWithdrawsIconAndLock) {
    clickTop();
    ASSERT_TRUE(ongoingIconShown());
    _navi->popTop();
    _vc = nullptr;
    _edje = nullptr;
    EXPECT_FALSE(ongoingIconShown());
    EXPECT_EQ(displayLockHolders(), 0);
    // Neither the frame animator nor the minute timer outlives the view.
    setUptime(200.0);
    watch::test::runLoopFor(0.2);
}

// The ongoing icon and the tap feedback cannot be recorded (their device-state folders are files):
// each failure is logged with its code and the stopwatch still starts, counts and stops.
TEST_F(StopwatchUiSideEffects, FailingIconAndFeedbackAreLoggedAndTheStopwatchGoesOn) {
    namespace fs = std::filesystem;
    for (const char* dir : {"device/ongoing", "device/haptic"}) {
        fs::remove_all(fs::path(watch::test::root()) / dir);
        watch::test::writeFile(dir, "not a folder");
    }
    watch::test::DlogCapture log;
    clickTop();
    EXPECT_TRUE(log.contains("stopwatch", "feedback_play failed : "));
    EXPECT_TRUE(log.contains("stopwatch", "reserved_screen_request is failed["));
    EXPECT_EQ(_vc->getState(), StopwatchViewController::START);
    EXPECT_EQ(displayLockHolders(), 1);
    setUptime(103.0);
    clickTop();
    EXPECT_EQ(_vc->getState(), StopwatchViewController::STOP);
    EXPECT_EQ(partText("top_btn"), tr(_STRING_SWT_RESUME));
    EXPECT_EQ(displayLockHolders(), 0);
    EXPECT_EQ(usageLog(), (std::vector<UsageRecord>{{"SW02", "start"}, {"SW02", "stop"}}));
}
