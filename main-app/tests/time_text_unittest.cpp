// The time, lap-title and clock text rules of the stopwatch UI, without the toolkit.
#include <gtest/gtest.h>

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
