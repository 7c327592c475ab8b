// The time, lap-title and clock text rules of the stopwatch UI, without the toolkit.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "StopwatchClockText.h"
#include "StopwatchStrings.h"
#include "StopwatchTimeText.h"
#include "vconf.h"

using stopwatch::formatTime;

TEST(StopwatchUiTimeText, RunningTimeIsTruncatedToHundredthsAndCapped) {
    const struct {
        double seconds;
        const char* text;
    } kCases[] = {
        {0.0, "00:00.00"},
        {59.999, "00:59.99"},  // truncated, not rounded up to a minute
        {65.30, "01:05.30"},
        {3599.99, "59:59.99"},
        {3600.0, "1:00:00.00"},
        {3725.404, "1:02:05.40"},
        {10799.98, "2:59:59.98"},
        {10799.99, "2:59:59.99"},
        {10800.0, "2:59:59.99"},
        {99999.0, "2:59:59.99"},
        {-1.0, "00:00.00"},  // a clock going backwards never shows a negative time
        // A difference of two uptimes read in hundredths used to lose its last hundredth.
        {1005.05 - 1000.0, "00:05.05"},
        {19565.92 - 15958.76, "1:00:07.16"},
    };
    for (const auto& c : kCases) EXPECT_EQ(formatTime(c.seconds), c.text) << c.seconds;
}

TEST(StopwatchUiTimeText, RunningTotalAddsTheFinishedIntervals) {
    const struct {
        double now, startTime, elapsedTime;  // s
        const char* text;
    } kCases[] = {
        {1005.05, 1000.00, 0.0, "00:05.05"},        // first run: the hundredth is kept whole
        {2000.10, 1990.00, 65.30, "01:15.40"},      // resumed: earlier intervals added
        {15958.76, 15958.76, 3599.99, "59:59.99"},  // resumed this instant
        {19565.92, 15958.76, 0.0, "1:00:07.16"},
        {5000.00, 1000.00, 7000.00, "2:59:59.99"},  // past the limit: capped
        {999.00, 1000.00, 0.0, "00:00.00"},         // a clock set back shows no negative time
    };
    for (const auto& c : kCases)
        EXPECT_EQ(formatTime(stopwatch::runningTotal(c.now, c.startTime, c.elapsedTime)), c.text)
            << c.now << " - " << c.startTime << " + " << c.elapsedTime;
}

TEST(StopwatchUiTimeText, FieldTextsAgreeWithTheWholeReading) {
    const struct {
        stopwatch::TimeFields fields;
        const char *hour, *min, *sec, *msec, *total;
    } kCases[] = {
        {{0, 0, 0, 0}, "0", "00", "00", "00", "00:00.00"},
        {{0, 1, 5, 30}, "0", "01", "05", "30", "01:05.30"},
        {{0, 59, 59, 99}, "0", "59", "59", "99", "59:59.99"},
        {{1, 0, 0, 0}, "1", "00", "00", "00", "1:00:00.00"},  // the hour joins the reading
        {{2, 59, 59, 99}, "2", "59", "59", "99", "2:59:59.99"},
    };
    for (const auto& c : kCases) {
        const stopwatch::TimeTexts t = stopwatch::timeTexts(c.fields);
        EXPECT_EQ(t.hour, c.hour) << c.total;
        EXPECT_EQ(t.min, c.min) << c.total;
        EXPECT_EQ(t.sec, c.sec) << c.total;
        EXPECT_EQ(t.msec, c.msec) << c.total;
        EXPECT_EQ(t.total, c.total);
    }
}

TEST(StopwatchUiTimeText, SecondHandTurnsOncePerMinute) {
    EXPECT_DOUBLE_EQ(stopwatch::secondHandDegree(stopwatch::splitTime(30.5)), 183.0);
    EXPECT_NEAR(stopwatch::secondHandDegree(stopwatch::splitTime(10799.99)), 359.94, 1e-9);
    EXPECT_NEAR(stopwatch::secondHandDegree(stopwatch::splitTime(65.31)), 31.86, 1e-9);
}

TEST(StopwatchUiTimeText, TitleFormatIsFilledWithoutPrintf) {
    EXPECT_EQ(stopwatch::fillTitle("%s laps", "12"), "12 laps");
    EXPECT_EQ(stopwatch::fillTitle("Runden: %s", "5"), "Runden: 5");
    // A broken translation must not be used as a printf format.
    EXPECT_EQ(stopwatch::fillTitle("%d %n %s", "3"), "%d %n 3");
    EXPECT_EQ(stopwatch::fillTitle(nullptr, "3"), "");
}

TEST(StopwatchUiTimeText, LapTitleNamesOneLapOrFillsTheCount) {
    const struct {
        int laps;
        const char* number;
        std::string expected;
    } kCases[] = {
        {1, nullptr, "1 lap"},  // a single lap has a title of its own and needs no number
        {1, "1", "1 lap"},
        {2, "2", "2 laps"},
        {99, "99", "99 laps"},
        {12, "\xD9\xA1\xD9\xA2", "\xD9\xA1\xD9\xA2 laps"},  // the region's digits as given
        {3, nullptr, ""},                                   // the region's digits could not be had
    };
    for (const auto& c : kCases)
        EXPECT_EQ(stopwatch::composeLapTitle(c.laps, "1 lap", "%s laps", c.number), c.expected)
            << c.laps;
    // The translations are data: a broken one is filled, never used as a format.
    EXPECT_EQ(stopwatch::composeLapTitle(5, "1 lap", "%d %s", "5"), "%d 5");
    EXPECT_EQ(stopwatch::composeLapTitle(1, nullptr, "%s laps", nullptr), "");
}

TEST(StopwatchUiClockText, SeparatorsAndDayPeriodBlank) {
    const char* kRatio = stopwatch::RATIO_SIGN;
    const struct {
        const char* formatted;
        bool ok;
        bool is12Hour;
        const char* region;
        std::string expected;
    } kCases[] = {
        {"13:05", true, false, "en_US", std::string("13") + kRatio + "05"},
        {"1:05 PM", true, true, "en_US", std::string(" 1") + kRatio + "05 PM"},
        {"", false, true, "en_US", " "},           // failed formatting: the blank follows
        {"13:05", true, false, "ar_EG", "13:05"},  // right-to-left locales keep ':'
        {"13-05", true, false, "fa_IR", std::string("13") + kRatio + "05"},
        {"13:05", true, false, "ur_PK", "13:05"},
        {"13:05", true, false, nullptr, "13:05"},
        {"13:05", true, false, "de_DE", std::string("13") + kRatio + "05"},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(stopwatch::composeCurrentTimeText(c.formatted, c.ok, c.is12Hour, c.region),
                  c.expected)
            << c.formatted << " " << (c.region ? c.region : "(null)");
}

TEST(StopwatchUiClockText, TwelveHourSettingSelectsTheSkeleton) {
    vconf_set_str("db/menu_widget/regionformat", "en_US.UTF-8");
    const time_t afternoon = 1700000000 - 1700000000 % 86400 + 13 * 3600 + 5 * 60;  // 13:05 UTC
    // 24-hour: no day period and no leading blank.
    vconf_set_int("db/menu_widget/regionformat_time1224", VCONFKEY_TIME_FORMAT_24);
    const std::string text24 = stopwatch::currentTimeText(afternoon);
    EXPECT_EQ(text24.find("M"), std::string::npos) << text24;
    EXPECT_NE(text24.find(stopwatch::RATIO_SIGN), std::string::npos) << text24;
    EXPECT_NE(text24.front(), ' ');

    vconf_set_int("db/menu_widget/regionformat_time1224", VCONFKEY_TIME_FORMAT_12);
    const std::string text12 = stopwatch::currentTimeText(afternoon);
    EXPECT_EQ(text12.front(), ' ') << "12-hour text after a successful format starts with a blank";
    EXPECT_TRUE(text12.find("AM") != std::string::npos || text12.find("PM") != std::string::npos)
        << text12;

    vconf_set_int("db/menu_widget/regionformat_time1224", VCONFKEY_TIME_FORMAT_24);
    EXPECT_EQ(stopwatch::currentTimeText(afternoon), text24);
}

TEST(StopwatchUiClockText, MinuteTimerWaitsForTheNextLocalMinute) {
    const char* saved = getenv("TZ");
    const std::string oldZone = saved ? saved : "";
    const time_t minute = 1700000000 - 1700000000 % 60;  // 22:13:00 UTC
    const struct {
        const char* zone;
        time_t now;
        int seconds;
    } kCases[] = {
        {"UTC", minute, 60},
        {"UTC", minute + 1, 59},
        {"UTC", minute + 30, 30},
        {"UTC", minute + 59, 1},
        {"Asia/Kolkata", minute + 15, 45},  // a half-hour offset keeps the seconds
        // An offset with seconds of its own (-0:44:30 in 1970): the local minute counts, not UTC's.
        {"Africa/Monrovia", 0, 30},
    };
    for (const auto& c : kCases) {
        setenv("TZ", c.zone, 1);
        tzset();
        EXPECT_EQ(stopwatch::secondsToNextMinute(c.now), c.seconds) << c.zone << " " << c.now;
    }
    if (saved)
        setenv("TZ", oldZone.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}
