/*
 * Checks that feedback_play requires initialisation, that initialise and deinitialise calls nest,
 * and that every successful play is counted per pattern in the device state.
 */
#include "feedback.h"

#include <gtest/gtest.h>

#include "watch_device_state.h"
#include "watch_test.h"

TEST(Feedback, PlayNeedsInitialisationAndCountsPerPattern) {
    // Before any initialise call, both playing and deinitialising are refused.
    EXPECT_EQ(feedback_play(FEEDBACK_PATTERN_TAP), FEEDBACK_ERROR_NOT_INITIALIZED);
    EXPECT_EQ(feedback_deinitialize(), FEEDBACK_ERROR_NOT_INITIALIZED);

    // Initialised twice (app and view), deinitialised once: still usable.
    ASSERT_EQ(feedback_initialize(), FEEDBACK_ERROR_NONE);
    ASSERT_EQ(feedback_initialize(), FEEDBACK_ERROR_NONE);
    EXPECT_EQ(feedback_play(FEEDBACK_PATTERN_TAP), FEEDBACK_ERROR_NONE);
    EXPECT_EQ(feedback_play(FEEDBACK_PATTERN_TAP), FEEDBACK_ERROR_NONE);
    EXPECT_EQ(feedback_play(FEEDBACK_PATTERN_SIP), FEEDBACK_ERROR_NONE);
    // Out-of-range patterns fail and are not counted.
    EXPECT_EQ(feedback_play(FEEDBACK_PATTERN_MAX), FEEDBACK_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(feedback_play(FEEDBACK_PATTERN_NONE), FEEDBACK_ERROR_INVALID_PARAMETER);
    ASSERT_EQ(feedback_deinitialize(), FEEDBACK_ERROR_NONE);
    EXPECT_EQ(feedback_play(FEEDBACK_PATTERN_TAP), FEEDBACK_ERROR_NONE);
    ASSERT_EQ(feedback_deinitialize(), FEEDBACK_ERROR_NONE);
    // After two deinitialise calls balance the two initialise calls, playing is refused again.
    EXPECT_EQ(feedback_play(FEEDBACK_PATTERN_TAP), FEEDBACK_ERROR_NOT_INITIALIZED);

    // The three successful taps are the plays at 413, 414 and 419.
    EXPECT_EQ(watch_device_haptic_count("tap"), 3);
    EXPECT_EQ(watch_device_haptic_count("sip"), 1);
    EXPECT_EQ(watch::test::readFile("device/haptic/tap"), "3\n");
    // With a NULL callback, foreach returns 2, the number of patterns recorded: tap and sip.
    EXPECT_EQ(watch_device_haptic_foreach(nullptr, nullptr), 2);
    EXPECT_EQ(watch_device_event_count("haptic", "tap", 0), 3);
}
