#include <gtest/gtest.h>
#include <sys/stat.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "StopwatchTimerUtility.h"
#include "watch_test.h"

class StopwatchTimerUtilityTest : public ::testing::Test {
protected:
    static double parse(const char* line) { return StopwatchTimerUtility::_timerAtof(line); }
};

namespace {

TEST_F(StopwatchTimerUtilityTest, ParsesFirstNumberOfUptimeLine) {
    const struct {
        const char* line;
        double expected;
    } cases[] = {
        {"35.38 128.74\n", 35.38},
        {"0.00 0.00", 0.0},
        {"12.5 1.0", 12.5},
        {"12 1.0", 12.0},        // no fraction
        {"7.25\t3.00\n", 7.25},  // tab separator
        {"42\n", 42.0},
        {"123456.78\n", 123456.78},
        {"5.5", 5.5},  // the terminator ends the fraction
        {"9.", 9.0},
        {".5 1", 0.5},
        {"", 0.0},
        // Bytes that never appear in an uptime line end the parse where they stand.
        {"12x34 5", 12.0},
        {"1.2.3 4", 1.2},  // a second '.' is not part of the number
        {"3.1a4", 3.1},
        {"-3.5 1", 0.0},
        {"+3.5 1", 0.0},
        {"abc", 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_NEAR(parse(c.line), c.expected, 1e-9);
    }
    EXPECT_EQ(parse(nullptr), 0.0);
}

TEST_F(StopwatchTimerUtilityTest, LooksAtNoMoreThanHundredBytes) {
    // Unterminated buffers of exactly 100 bytes: a read past them trips the address sanitizer.
    std::vector<char> digits(100, '0');
    digits[99] = '7';
    EXPECT_EQ(parse(digits.data()), 7.0);

    std::vector<char> fraction(100, '5');
    fraction[0] = '1';
    fraction[1] = '.';
    EXPECT_NEAR(parse(fraction.data()), 1.0 + 5.0 / 9.0, 1e-12);

    std::vector<char> dotAtEnd(100, '0');
    dotAtEnd[98] = '3';
    dotAtEnd[99] = '.';
    EXPECT_EQ(parse(dotAtEnd.data()), 3.0);
}

TEST(StopwatchTimerUtility, ReadsUptimeFileAnewOnEveryCall) {
    watch::test::writeFile("proc/uptime", "35.38 128.74\n");
    EXPECT_NEAR(StopwatchTimerUtility::getSystemTime(), 35.38, 1e-9);
    watch::test::writeFile("proc/uptime", "36.01 129.50\n");
    EXPECT_NEAR(StopwatchTimerUtility::getSystemTime(), 36.01, 1e-9);
    // A line longer than the 100-byte buffer: only its start is read.
    watch::test::writeFile("proc/uptime", std::string(150, '1') + " 2\n");
    EXPECT_NEAR(StopwatchTimerUtility::getSystemTime() / 1.1111111111111111e98, 1.0, 1e-12);
}

TEST(StopwatchTimerUtility, UnreadableUptimeGivesExactlyZero) {
    watch::test::writeFile("proc/uptime", "");  // nothing to read
    EXPECT_EQ(StopwatchTimerUtility::getSystemTime(), 0.0);

    // A directory opens but can't be read as a line.
    std::string path = watch::test::root() + "/proc/uptime";
    ASSERT_EQ(std::remove(path.c_str()), 0);
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
    EXPECT_EQ(StopwatchTimerUtility::getSystemTime(), 0.0);

    if (geteuid() != 0) {  // permissions don't stop root
        ASSERT_EQ(rmdir(path.c_str()), 0);
        watch::test::writeFile("proc/uptime", "5.00 1.00\n");
        ASSERT_EQ(chmod(path.c_str(), 0), 0);
        EXPECT_EQ(StopwatchTimerUtility::getSystemTime(), 0.0);
    }
}

TEST(StopwatchTimerUtility, FallsBackToTheKernelsUptime) {
    // No stand-in under the device root: the real clock, which is running.
    double first = StopwatchTimerUtility::getSystemTime();
    EXPECT_GT(first, 0.0);
    EXPECT_GE(StopwatchTimerUtility::getSystemTime(), first);
}

TEST(StopwatchTimerUtility, ConvertDoubleValueToTime) {
    const struct {
        double value;
        int type;
        time_t expected;
    } cases[] = {
        {0.0, SEC, 0},
        {0.0, USEC, 0},
        {2.5, SEC, 2},
        {2.5, USEC, 500000},
        {-1.25, SEC, -1},
        {-1.25, USEC, -250000},
        {2.5, 2, 0},  // unknown type
        {2.5, -1, 0},
        {0.9999996, USEC, 1000000},  // rounded, no carry into the seconds
        {0.0000004, USEC, 0},
        {10799.99, SEC, 10799},
        {10799.99, USEC, 990000},
        {1e300, SEC, std::numeric_limits<time_t>::max()},
        {-1e300, SEC, std::numeric_limits<time_t>::min()},
        {std::nan(""), SEC, 0},
        {INFINITY, USEC, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " type " << c.type);
        EXPECT_EQ(StopwatchTimerUtility::convertDoubleValueToTime(
                      c.value, static_cast<TimerSystemTimeType>(c.type)),
                  c.expected);
    }
}

TEST(StopwatchTimerUtility, TimeToText) {
    const struct {
        int time;
        const char* expected;
    } cases[] = {
        {0, "00"}, {5, "05"}, {59, "59"}, {123, "123"}, {-5, "-5"}, {INT_MIN, "-2147483648"},
    };
    for (const auto& c : cases) {
        const char* text = StopwatchTimerUtility::timeToText(c.time);
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, c.expected);
        free(const_cast<char*>(text));
    }
}

}  // namespace
