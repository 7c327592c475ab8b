// Defining LOG_TAG before the header makes the SWLOG macros log under this tag. The test checks
// each macro's priority and its message layout: file name, function and line in parentheses, then
// "> ", with a colour escape around critical, info and warning text and none around debug.
#define LOG_TAG "stopwatch-log-test"
#include <gtest/gtest.h>

#include <string>

#include "StopwatchLog.h"
#include "watch_test.h"

namespace {

TEST(StopwatchLog, LinesCarryFileFunctionLineAndColour) {
    watch::test::DlogCapture logs;
    // One is added because the first macro sits on the next line; the others follow at line+1 to
    // line+3.
    int line = __LINE__ + 1;
    SWLOG_CRITICAL("failed [%d]", -22);
    SWLOG_INFO("started %s", "now");
    SWLOG_WARNING("odd");
    SWLOG_DEBUG("plain");

    const std::string prefix = std::string("StopwatchLogTest.cpp: ") + __func__ + "(";
    const struct {
        log_priority prio;
        std::string msg;
    } expected[] = {
        {DLOG_ERROR,
         prefix + std::to_string(line) + ") > \033[0;31m* Critical * failed [-22]\033[0;m"},
        {DLOG_INFO, prefix + std::to_string(line + 1) + ") > \033[0;32mstarted now\033[0;m"},
        {DLOG_WARN, prefix + std::to_string(line + 2) + ") > \033[0;35modd\033[0;m"},
        {DLOG_DEBUG, prefix + std::to_string(line + 3) + ") > plain"},
    };
    ASSERT_EQ(logs.lines().size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(logs.lines()[i].tag, "stopwatch-log-test");
        EXPECT_EQ(logs.lines()[i].prio, expected[i].prio);
        EXPECT_EQ(logs.lines()[i].msg, expected[i].msg);
    }
}

}  // namespace
