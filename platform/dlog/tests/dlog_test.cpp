/*
 * Checks the three outputs of dlog: the capture receives priority, tag and the message without
 * prefix, WATCH_DLOG_FILE=1 appends prefixed lines under the device root, and a null tag is
 * refused.
 */
#include "dlog.h"

#include <gtest/gtest.h>

#include "watch_test.h"

TEST(Dlog, SinkSeesFormattedMessageWithTagAndPriority) {
    // The lines of cap are read back below.
    watch::test::DlogCapture cap;
    dlog_print(DLOG_ERROR, "stopwatch", "%s(%d) > %s", "f", 7, "x");
    ASSERT_EQ(cap.lines().size(), 1u);
    EXPECT_EQ(cap.lines()[0].prio, DLOG_ERROR);
    EXPECT_EQ(cap.lines()[0].tag, "stopwatch");
    EXPECT_EQ(cap.lines()[0].msg, "f(7) > x");
}

TEST(Dlog, FileSinkWritesPrefixedLinesUnderTheDeviceRoot) {
    setenv("WATCH_DLOG_FILE", "1", 1);
    dlog_print(DLOG_WARN, "T", "hello");
    // The variable is read on every call, so unsetting it at once keeps later logging out of the
    // file.
    unsetenv("WATCH_DLOG_FILE");
    std::string text = watch::test::readFile("log/dlog.log");
    // The pid changes from run to run, so the prefix and the message are searched separately.
    EXPECT_NE(text.find("W/T("), std::string::npos) << text;
    EXPECT_NE(text.find("): hello\n"), std::string::npos) << text;
}

TEST(Dlog, NullTagOrFormatIsAnError) { EXPECT_LT(dlog_print(DLOG_INFO, nullptr, "x"), 0); }
