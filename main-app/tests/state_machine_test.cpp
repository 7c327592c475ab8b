// The main view's state machine driven through its two buttons, on the real controller and theme.
#include <Ecore.h>

#include "EventManager.h"
#include "StopwatchStrings.h"
#include "UiFixture.h"
#include "vconf.h"
#include "watch_test.h"

using Signals = std::vector<std::string>;
using State = StopwatchViewController::StopwatchStateType;

class StopwatchUiStateMachine : public StopwatchUiTest {
protected:
    // Brings the view (reset at uptime 100) into `state`; a stop happens 5 s after the start.
    void to(State state) {
        // A freshly pushed view is already in RESET, so no click is needed; the table loop checks
        // the state reached with ASSERT_EQ right after this call.
        if (state == StopwatchViewController::RESET) return;
        // One top click from RESET starts the run at the current uptime (100 after renewView). For
        // START, this is the end state.
        clickTop();
        if (state == StopwatchViewController::STOP) {
            // The clock moves 5 s before the second top click, so the STOP state holds a nonzero
            // elapsed time (105 - 100 = 5 s) rather than a zero-length run.
            setUptime(105.0);
            clickTop();
        }
    }

    // Replaces the view by a new one, reset at uptime 100.
    void renewView() {
        // The old main view is popped before the uptime is set back to 100. The new view is then
        // pushed, so its reset baseline is 100 even if an earlier table row left the clock at 105.
        _navi->popTop();
        setUptime(100.0);
        pushMainView();
    }
};

// Each row names a start state and a button. It then gives the exact signal list that one click
// must emit, the button texts after the click and the state it must reach.
TEST_F(StopwatchUiStateMachine, ButtonTransitionsFollowTheStateTable) {
    // These are the signals for entering START. The RESET-top row and the STOP-top row share this
    // list, so starting and resuming emit the same signals.
    const Signals kRunning = {"pause,enable", "lap,enable", "bottom,button,bg,lap",
                              "top,button,bg,stop", "show,active,time"};
    // These are the signals for stopping a running watch. Only the START-top row uses this list.
    const Signals kStopped = {"play,enable", "reset,enable", "bottom,button,bg,reset",
                              "top,button,bg,resume"};
    // The struct holds one table row. Its signals field is compared as a whole vector, so both
    // count and order are checked.
    const struct {
        State from;
        bool top;
        Signals signals;
        const char* topText;     // message id of "top_btn" afterwards
        const char* bottomText;  // message id of "bottom_btn" afterwards, null: not checked
        State next;
    } kCases[] = {
        {StopwatchViewController::RESET, true, kRunning, _STRING_SWT_STOP, _STRING_SWT_LAP,
         StopwatchViewController::START},
        // The bottom button of a reset stopwatch does nothing but the tap feedback.
        {StopwatchViewController::RESET,
         false,
         {},
         _STRING_SWT_START,
         nullptr,
         StopwatchViewController::RESET},
        {StopwatchViewController::START, true, kStopped, _STRING_SWT_RESUME, _STRING_SWT_RESET,
         StopwatchViewController::STOP},
        {StopwatchViewController::START,
         false,
         {"lap,count,vi1", "arrow,vi,enable"},
         _STRING_SWT_STOP,
         _STRING_SWT_LAP,
         StopwatchViewController::START},
        {StopwatchViewController::STOP, true, kRunning, _STRING_SWT_STOP, _STRING_SWT_LAP,
         StopwatchViewController::START},
        {StopwatchViewController::STOP,
         false,
         {"arrow,vi,disable", "show,default,time", "lap,count,default", "show,default,time",
          "play,enable", "lap,default", "bottom,button,bg,default", "top,button,bg,start"},
         _STRING_SWT_START,
         _STRING_SWT_RESET,
         StopwatchViewController::RESET},
    };
    // Each row gets a fresh view, so neither state nor laps carry over from the previous row.
    for (const auto& c : kCases) {
        // Labels any failure with the row's start state and button, since the loop itself gives
        // rows no names.
        SCOPED_TRACE(testing::Message() << "from " << c.from << (c.top ? " top" : " bottom"));
        renewView();
        to(c.from);
        ASSERT_EQ(_vc->getState(), c.from);
        takeSignals();
        if (c.top)
            clickTop();
        else
            clickBottom();
        EXPECT_EQ(takeSignals(), c.signals);
        EXPECT_EQ(partText("top_btn"), tr(c.topText));
        // A null bottomText skips the bottom label check. Only the RESET-bottom row uses this.
        if (c.bottomText) {
            EXPECT_EQ(partText("bottom_btn"), tr(c.bottomText));
        }
        EXPECT_EQ(_vc->getState(), c.next);
    }
}

// Elapsed time is built from run intervals: 100 to 105 gives 5 s. The background stretch up to 150
// adds nothing, and 150 to 153 adds 3 s, for 8 s in all.
TEST_F(StopwatchUiStateMachine, ElapsedTimeAddsUpOverRunIntervalsAndIgnoresPause) {
    clickTop();  // start at 100
    setUptime(105.0);
    clickTop();  // stop after 5 s
    EXPECT_DOUBLE_EQ(_vc->getElapsedTime(), 5.0);
    // In the background while stopped: nothing changes.
    EventManager::getInstance()->propagateEvent(EventListener::APP_PAUSED);
    setUptime(150.0);
    EventManager::getInstance()->propagateEvent(EventListener::APP_RESUMED);
    EXPECT_DOUBLE_EQ(_vc->getElapsedTime(), 5.0);
    clickTop();  // resume at 150
    setUptime(153.0);
    clickTop();  // stop after 3 more s
    // This value is a sum of two intervals, so it is compared with a tolerance instead of exactly.
    EXPECT_NEAR(_vc->getElapsedTime(), 8.0, 1e-9);
}

TEST_F(StopwatchUiStateMachine, PauseFreezesTheDisplayButTheCountGoesOn) {
    clickTop();  // start at 100
    setUptime(101.5);
    // 101.5 - 100 = 1.5 s, shown as "00:01.50". The wait lets the running animator draw it.
    ASSERT_TRUE(waitForTimeText("00:01.50"));

    EventManager::getInstance()->propagateEvent(EventListener::APP_PAUSED);
    // Pausing drops the time updater, so no frame can redraw the text while in the background.
    EXPECT_FALSE(_vc->hasTimeUpdater());
    setUptime(130.25);
    // The main loop runs for 0.2 s while the uptime reads 130.25. An unchanged text shows that no
    // frame ran.
    watch::test::runLoopFor(0.2);
    EXPECT_EQ(_vc->getTextTotalTime(), "00:01.50") << "a frame ran while paused";
    EXPECT_EQ(_vc->getState(), StopwatchViewController::START);

    EventManager::getInstance()->propagateEvent(EventListener::APP_RESUMED);
    // The resume redraws at once from the uptime: 130.25 - 100 = 30.25 s. The start time was kept
    // through the pause, so the count went on.
    EXPECT_EQ(_vc->getTextTotalTime(), "00:30.25") << "resume redraws the running total at once";
    EXPECT_TRUE(_vc->hasTimeUpdater());
    setUptime(131.0);
    EXPECT_TRUE(waitForTimeText("00:31.00"));
}

TEST_F(StopwatchUiStateMachine, TimeLimitStopsAndAResumeStopsAgainOnTheNextFrame) {
    // The run starts at uptime 0, so the uptime equals the elapsed time for the rest of the test.
    setUptime(0.0);
    clickTop();
    takeSignals();
    // 10799.99 s is the capped reading "2:59:59.99". The next animator frame at or past it stops
    // the watch by itself.
    setUptime(10799.99);
    ASSERT_TRUE(watch::test::runLoopUntil(
        [&] { return _vc->getState() == StopwatchViewController::STOP; }));
    EXPECT_EQ(_vc->getTextTotalTime(), "2:59:59.99");
    EXPECT_FALSE(_vc->hasAnimator()) << "the time limit ends the animator";
    Signals s = takeSignals();
    // The stop's own signals come first, then the start control is disabled.
    const Signals tail = {"play,enable",          "reset,enable", "bottom,button,bg,reset",
                          "top,button,bg,resume", "play,disable", "reset,enable"};
    // Guards the iterator arithmetic on the next line, where s.end() - tail.size() must not fall
    // before begin.
    ASSERT_GE(s.size(), tail.size());
    // Only the last six signals are compared, so whatever the running frames emitted before the
    // stop does not matter.
    EXPECT_EQ(Signals(s.end() - tail.size(), s.end()), tail);
    EXPECT_EQ(partText("hour"), "2");
    EXPECT_EQ(partText("minute"), "59");
    EXPECT_EQ(partText("second"), "59");
    EXPECT_EQ(partText("msecond"), "99");

    // The top button still resumes; the next frame stops again, still at the limit.
    setUptime(10805.0);
    clickTop();
    EXPECT_EQ(_vc->getState(), StopwatchViewController::START);
    EXPECT_TRUE(_vc->hasAnimator()) << "a new animator after the limit ended the old one";
    ASSERT_TRUE(watch::test::runLoopUntil(
        [&] { return _vc->getState() == StopwatchViewController::STOP; }));
    EXPECT_EQ(_vc->getTextTotalTime(), "2:59:59.99");
    // The stored elapsed time is not capped, unlike the text; only a lower bound is checked.
    EXPECT_GE(_vc->getElapsedTime(), 10799.99);
    // The usage log shows the limit stop is recorded like a button stop: two start/stop pairs
    // under the same key.
    const auto log = usageLog();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0], (UsageRecord{"SW02", "start"}));
    EXPECT_EQ(log[1], (UsageRecord{"SW02", "stop"}));
    EXPECT_EQ(log[2], (UsageRecord{"SW02", "start"}))
        << "the limit ended the animator, so this is a start";
    EXPECT_EQ(log[3], (UsageRecord{"SW02", "stop"}));
}

TEST_F(StopwatchUiStateMachine, LimitPassedInTheBackgroundShowsOnResumeAndStopsOnTheNextFrame) {
    clickTop();  // start at 100
    EventManager::getInstance()->propagateEvent(EventListener::APP_PAUSED);
    // The uptime lands 10900 s after the start, 100 s beyond the 10800 s limit, while the app is
    // paused.
    setUptime(100.0 + 10900.0);
    watch::test::runLoopFor(0.1);
    // The state stays START because the paused view has no time updater to notice the limit.
    EXPECT_EQ(_vc->getState(), StopwatchViewController::START) << "nothing happens while frozen";
    EventManager::getInstance()->propagateEvent(EventListener::APP_RESUMED);
    // The resume draws the capped text at once; the stop itself only comes with the next frame.
    EXPECT_EQ(_vc->getTextTotalTime(), "2:59:59.99");
    ASSERT_TRUE(watch::test::runLoopUntil(
        [&] { return _vc->getState() == StopwatchViewController::STOP; }));
    // Elapsed time goes past the limit (about 10900 s), because only the display is capped.
    EXPECT_GT(_vc->getElapsedTime(), 10799.99);
}

TEST_F(StopwatchUiStateMachine, NinetyNineLapsThenTheLapButtonOnlyRepeatsDisable) {
    clickTop();
    for (int i = 1; i <= 99; ++i) {
        // Laps are taken one second apart at uptimes 101 to 199, so each lap has a distinct time.
        setUptime(100.0 + i);
        clickBottom();
    }
    EXPECT_EQ(_vc->getLapIndex(), 99);
    EXPECT_EQ(partText("lap_count"), "99");
    Signals s = takeSignals();
    ASSERT_FALSE(s.empty());
    EXPECT_EQ(s.back(), "lap,disable") << "the 99th lap disables the lap button";

    setUptime(250.0);
    clickBottom();
    // A lap press refused after lap 99 emits only "lap,disable" again. It adds no lap and no log
    // record.
    EXPECT_EQ(takeSignals(), Signals{"lap,disable"});
    EXPECT_EQ(_vc->getLapIndex(), 99);
    auto log = usageLog();
    // The 100 records are 1 start plus 99 laps. The last lap record carries its count, "99".
    ASSERT_EQ(log.size(), 100u) << "start and 99 laps, nothing for the refused press";
    EXPECT_EQ(log.back(), (UsageRecord{"SW04", "99"}));

    clickTop();  // stop: the top callback repeats "lap,disable" first
    s = takeSignals();
    ASSERT_FALSE(s.empty());
    EXPECT_EQ(s.front(), "lap,disable");
    EXPECT_EQ(partText("top_btn"), tr(_STRING_SWT_RESUME));
    EXPECT_EQ(partText("bottom_btn"), tr(_STRING_SWT_RESET));
    // Resuming with 99 laps keeps the lap button disabled.
    clickTop();
    s = takeSignals();
    // Resuming with 99 laps differs from the table's running signals: the lap button and the
    // bottom background are disabled instead of enabled.
    EXPECT_EQ(
        Signals(s.begin(), s.begin() + 4),
        (Signals{"pause,enable", "lap,disable", "bottom,button,bg,disable", "top,button,bg,stop"}));
    // Stops the run again and drains its signals, so the reset below is checked alone.
    clickTop();
    takeSignals();
    clickBottom();  // reset with 99 laps
    s = takeSignals();
    ASSERT_GE(s.size(), 2u);
    // With 99 laps the reset starts with "play,disable", "reset,enable", not with the
    // "arrow,vi,disable" of the table's STOP-bottom row.
    EXPECT_EQ(Signals(s.begin(), s.begin() + 2), (Signals{"play,disable", "reset,enable"}));
    EXPECT_EQ(_vc->getLapIndex(), 0);
    EXPECT_EQ(_vc->getState(), StopwatchViewController::RESET);
}

TEST_F(StopwatchUiStateMachine, LanguageChangeReplacesButtonTextsAndLeavesTheTime) {
    clickTop();
    setUptime(112.34);
    ASSERT_TRUE(waitForTimeText("00:12.34"));
    const std::string englishStop = partText("top_btn");

    // The language is switched through the environment, and elm_language_set("") reloads the
    // catalogue, so tr() returns German from here on.
    setenv("LANGUAGE", "de", 1);
    elm_language_set("");
    const std::string germanStop = tr(_STRING_SWT_STOP);
    // Without a German catalogue, tr() would return the English text and every later check would
    // pass without testing anything.
    ASSERT_NE(germanStop, englishStop) << "no German catalogue staged";
    ASSERT_NE(germanStop, _STRING_SWT_STOP);
    // Only the event redraws the view; the catalogue switch alone leaves the old texts in place.
    EventManager::getInstance()->propagateEvent(EventListener::LANGUAGE_CHANGED);
    EXPECT_EQ(partText("top_btn"), germanStop);
    EXPECT_EQ(partText("bottom_btn"), tr(_STRING_SWT_LAP));
    EXPECT_EQ(_vc->getTextTotalTime(), "00:12.34");
    EXPECT_EQ(_vc->getState(), StopwatchViewController::START);
    // The theme item in the more-option menu is retranslated as well.
    EXPECT_STREQ(eext_more_option_item_part_text_get(_vc->getMoreOptionChangeThemeItem(),
                                                     "selector,main_text"),
                 tr(_STRING_SWT_CHANGE_THEME).c_str());
    // Restores English so the tests that follow compare against English texts.
    setenv("LANGUAGE", "en", 1);
    elm_language_set("");
}

TEST_F(StopwatchUiStateMachine, ScreenReaderChangeEndsTheAppAlsoWhileRunning) {
    clickTop();
    ASSERT_TRUE(ongoingIconShown());
    // The vconf callback calls elm_exit(): the main loop below ends well before its guard timer.
    bool timedOut = false;
    // A 5 s guard timer: if the app never leaves the loop, the timer marks the timeout and quits
    // the loop so the test cannot hang.
    Ecore_Timer* guard = ecore_timer_add(
        5.0,
        [](void* data) -> Eina_Bool {
            *static_cast<bool*>(data) = true;
            ecore_main_loop_quit();
            return ECORE_CALLBACK_CANCEL;
        },
        &timedOut);
    // The setting is changed from a job, so it runs inside the loop started on the next line, and
    // the callback's exit ends that loop.
    ecore_job_add([](void*) { vconf_set_bool("db/setting/accessibility/tts", 1); }, nullptr);
    ecore_main_loop_begin();
    EXPECT_FALSE(timedOut) << "the app did not quit its main loop";
    // The timer cancelled itself when it fired, so it is deleted here only when it did not fire.
    if (!timedOut) ecore_timer_del(guard);
    EXPECT_FALSE(ongoingIconShown()) << "the ongoing icon is withdrawn before exiting";
}

TEST_F(StopwatchUiStateMachine, BackKeyClosesAnOpenLapPanelFirst) {
    clickTop();
    clickBottom();  // the first lap shows and enables the panel
    ASSERT_NE(_vc->getPanel(), nullptr);
    // Opens the panel, which the first lap enabled but left hidden.
    elm_panel_hidden_set(_vc->getPanel(), EINA_FALSE);
    // False means the back key was used up by closing the panel; the view stays.
    EXPECT_FALSE(_navi->onBackKey()) << "the first back key only closes the panel";
    EXPECT_TRUE(elm_panel_hidden_get(_vc->getPanel()));
    EXPECT_EQ(_navi->getViewCount(), 1u);
    // With the panel closed, the second back key pops the main view itself.
    EXPECT_TRUE(_navi->onBackKey());
    EXPECT_EQ(_navi->getViewCount(), 0u);
    // The view is gone, so the fixture's pointers to its controller and edje object are cleared.
    _vc = nullptr;
    _edje = nullptr;
}
