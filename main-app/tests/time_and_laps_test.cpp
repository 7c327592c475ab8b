// Time texts, hands, lap texts and the lap list of the main view.
#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "StopwatchClockText.h"
#include "StopwatchLapItem.h"
#include "StopwatchStrings.h"
#include "StopwatchTimeText.h"
#include "UiFixture.h"
#include "vconf.h"
#include "watch_test.h"

// Lap row texts come through the genlist text callback, which is called here directly with a null
// object.
TEST(StopwatchUiLapItem, RowTextsUseRatioSignBehindLeftToRightMark) {
    // The three strings become the "index", "lap_text" and "lap_text_small" parts in that order,
    // as the checks below show.
    StopwatchLapItem item("03", "1:02:05.41", "2:00:00.00");
    watch::test::DlogCapture log;
    char* index = StopwatchLapItem::_getLapItemText(&item, nullptr, "index");
    char* lap = StopwatchLapItem::_getLapItemText(&item, nullptr, "lap_text");
    char* small = StopwatchLapItem::_getLapItemText(&item, nullptr, "lap_text_small");
    EXPECT_STREQ(index, "03");
    // Colons in the lap time are replaced by a separator byte sequence and an entity is put in
    // front; the period before the hundredths stays.
    EXPECT_STREQ(lap,
                 "&#x200e;1\xE2\x88\xB6"
                 "02\xE2\x88\xB6"
                 "05.41");
    EXPECT_STREQ(small,
                 "&#x200e;2\xE2\x88\xB6"
                 "00\xE2\x88\xB6"
                 "00.00");
    // The callback's results are released with free(), so each call returns a new heap string
    // owned by the caller.
    free(index);
    free(lap);
    free(small);
    // An unknown part name gives null and a log line, not an empty string.
    EXPECT_EQ(StopwatchLapItem::_getLapItemText(&item, nullptr, "other"), nullptr);
    EXPECT_TRUE(log.contains("stopwatch", "There is no part. Please check part name"));
    // Null item data is refused the same way, with a log line of its own.
    EXPECT_EQ(StopwatchLapItem::_getLapItemText(nullptr, nullptr, "index"), nullptr);
    EXPECT_TRUE(log.contains("stopwatch", "Data is NULL !!"));
}

class StopwatchUiTimePanel : public StopwatchUiTest {
protected:
    // Texts of the lap rows top to bottom; "padding" for the blank row.
    std::vector<std::string> rows() {
        std::vector<std::string> out;
        // Walks the genlist from first to last item, which the lap list fills newest first.
        for (Elm_Object_Item* it = elm_genlist_first_item_get(_vc->getGenlist()); it;
             it = elm_genlist_item_next_get(it)) {
            const Elm_Genlist_Item_Class* itc = elm_genlist_item_item_class_get(it);
            // The blank row is recognised by its item style; its data is not a lap item, so the
            // text callback is not called for it.
            if (std::string(itc->item_style) == "laplist_empty") {
                out.push_back("padding");
                continue;
            }
            char* index =
                StopwatchLapItem::_getLapItemText(elm_object_item_data_get(it), nullptr, "index");
            out.push_back(index);
            free(index);
        }
        return out;
    }
};

TEST_F(StopwatchUiTimePanel, ResetViewShowsZeroes) {
    EXPECT_EQ(partText("minute"), "00");
    EXPECT_EQ(partText("second"), "00");
    EXPECT_EQ(partText("msecond"), "00");
    EXPECT_EQ(_vc->getTextTotalTime(), "00:00.00");
    // The lap panel's time part starts at zero as well.
    EXPECT_EQ(panelText("lap_time"), "00:00.00");
    EXPECT_EQ(partText("top_btn"), tr(_STRING_SWT_START));
}

TEST_F(StopwatchUiTimePanel, HourModeSwitchesOnceAndLastsUntilReset) {
    watch::test::DlogCapture log;
    clickTop();
    // 3599.99 s is the last reading before hour mode, still shown as minutes.
    setUptime(100.0 + 3599.99);
    ASSERT_TRUE(waitForTimeText("59:59.99"));
    EXPECT_FALSE(_vc->isHourDisplay());
    // Drains signals before the hour is crossed, so the counts below cover only the switch.
    takeSignals();
    setUptime(100.0 + 3600.0);
    ASSERT_TRUE(waitForTimeText("1:00:00.00"));
    setUptime(100.0 + 3601.5);
    ASSERT_TRUE(waitForTimeText("1:00:01.50"));
    EXPECT_TRUE(_vc->isHourDisplay());
    EXPECT_EQ(partText("hour"), "1");
    EXPECT_EQ(panelText("lap_time"), "1:00:01.50");
    int hourSignals = 0, activeSignals = 0;
    for (const auto& s : takeSignals()) {
        hourSignals += s == "show,hour,time";
        activeSignals += s == "show,active,time";
    }
    // Two frames past the hour (3600 and 3601.5 s) give exactly one "show,hour,time", so the
    // switch happens once.
    EXPECT_EQ(hourSignals, 1);
    EXPECT_EQ(activeSignals, 0) << "no show,active,time in hour mode";
    EXPECT_EQ(log.count("stopwatch", "Change Time Display (Hour Mode) >>>>"), 1);

    // Stop, then reset: the reset leaves hour mode and zeroes the reading.
    clickTop();
    clickBottom();
    EXPECT_FALSE(_vc->isHourDisplay());
    EXPECT_EQ(_vc->getTextTotalTime(), "00:00.00");
}

TEST_F(StopwatchUiTimePanel, SecondHandAndMarkHandFollowTheLaps) {
    clickTop();
    setUptime(130.5);
    ASSERT_TRUE(waitForTimeText("00:30.50"));
    // 30.5 s at 6 degrees per second gives 183 degrees.
    EXPECT_NEAR(handAngle(_vc->getSecondAnimator()), 183.0, 0.5);
    EXPECT_NEAR(handAngle(_vc->getMarkAnimator()), 183.0, 0.5)
        << "before the first lap the mark turns along";
    // Both hands turn about the dial centre (the middle of the 360 x 360 window): the tip, the
    // middle of the needle's top edge, has swept 183 degrees about (180, 180).
    for (Evas_Object* hand : {_vc->getSecondAnimator(), _vc->getMarkAnimator()}) {
        // Reach is the distance from the dial centre (y 180) down to the hand's top edge, so it is
        // the length of the swept needle.
        Evas_Coord top = 0;
        evas_object_geometry_get(hand, nullptr, &top, nullptr, nullptr);
        const Evas_Map* map = handMap(hand);
        ASSERT_NE(map, nullptr);
        Evas_Coord x0, y0, x1, y1, z;
        // Map points 0 and 1 are the two corners of the top edge, and their midpoint is the tip.
        evas_map_point_coord_get(map, 0, &x0, &y0, &z);
        evas_map_point_coord_get(map, 1, &x1, &y1, &z);
        const double reach = 180.0 - top, rad = 183.0 * M_PI / 180.0;
        // Screen y grows downward, so the tip is at (180 + r sin a, 180 - r cos a); at 183 degrees
        // that is just left of straight down.
        EXPECT_NEAR((x0 + x1) / 2.0, 180.0 + reach * sin(rad), 2.0);
        EXPECT_NEAR((y0 + y1) / 2.0, 180.0 - reach * cos(rad), 2.0);
    }

    clickBottom();  // lap at 30.50
    // The lap stores the second hand's angle at that moment, 183 degrees, as the new mark origin.
    EXPECT_NEAR(_vc->getCurrentDegree(), 183.0, 1e-9);
    setUptime(132.5);
    ASSERT_TRUE(waitForTimeText("00:32.50"));
    // 2 s since the lap at 6 degrees per second gives 12, so the mark now counts from the lap, not
    // from the start.
    EXPECT_NEAR(handAngle(_vc->getMarkAnimator()), 12.0, 0.5)
        << "6 degrees per second since the lap";

    clickTop();
    clickBottom();  // reset turns both hands back
    EXPECT_NEAR(handAngle(_vc->getSecondAnimator()), 0.0, 0.5);
    EXPECT_NEAR(handAngle(_vc->getMarkAnimator()), 0.0, 0.5);
}

TEST_F(StopwatchUiTimePanel, LapTextsAreRoundedAndListedNewestFirst) {
    clickTop();         // start at 100
    setUptime(165.31);  // 65.31 s: the lap texts add 0.005 s and then truncate
    clickBottom();
    // The newest lap comes first and one blank row always closes the list.
    ASSERT_EQ(rows(), (std::vector<std::string>{"01", "padding"}));
    EXPECT_EQ(partText("lap_count"), "01");
    // This part holds the previous count, 00 before the first lap.
    EXPECT_EQ(partText("lap_count_tmp"), "00");
    // A single lap uses its own title string instead of the filled plural format.
    EXPECT_EQ(panelText("lap_title"), tr(_STRING_SWT_ONE_LAP));
    // 65.31 s is 5.31 s into the minute, and 5.31 * 6 = 31.86 degrees.
    EXPECT_NEAR(_vc->getCurrentDegree(), 31.86, 1e-9);
    // The first lap makes the panel visible and enabled.
    EXPECT_TRUE(evas_object_visible_get(_vc->getPanel()));
    EXPECT_FALSE(elm_object_disabled_get(_vc->getPanel()));

    setUptime(3825.71);  // split 3660.40, total 3725.71
    clickBottom();
    setUptime(3830.0);
    clickBottom();
    EXPECT_EQ(rows(), (std::vector<std::string>{"03", "02", "01", "padding"}));
    Elm_Object_Item* second =
        elm_genlist_item_next_get(elm_genlist_first_item_get(_vc->getGenlist()));
    char* split =
        StopwatchLapItem::_getLapItemText(elm_object_item_data_get(second), nullptr, "lap_text");
    char* total = StopwatchLapItem::_getLapItemText(elm_object_item_data_get(second), nullptr,
                                                    "lap_text_small");
    const std::string ratio = stopwatch::RATIO_SIGN;
    // The split 3660.40 s reads 1:01:00.40, with the hour field since it is over an hour.
    EXPECT_EQ(std::string(split), "&#x200e;1" + ratio + "01" + ratio + "00.40");
    // The total 3725.71 s reads 1:02:05.71.
    EXPECT_EQ(std::string(total), "&#x200e;1" + ratio + "02" + ratio + "05.71");
    free(split);
    free(total);
    EXPECT_EQ(partText("lap_count"), "03");
    EXPECT_EQ(partText("lap_count_tmp"), "02");
    // From two laps on, the title is the translated format filled with the count through
    // fillTitle, not through printf.
    EXPECT_EQ(panelText("lap_title"), stopwatch::fillTitle(tr(_STRING_SWT_LAPS).c_str(), "3"));

    clickTop();
    clickBottom();  // reset clears the list
    // The reset removes every row, the blank one included.
    EXPECT_EQ(elm_genlist_items_count(_vc->getGenlist()), 0u);
    EXPECT_TRUE(elm_panel_hidden_get(_vc->getPanel()));
}

TEST_F(StopwatchUiTimePanel, DigitalPresentationShowsTheTwoNewestLaps) {
    // The theme item toggles the presentation while reset.
    evas_object_smart_callback_call(_vc->getMoreOptionLayout(), "item,clicked",
                                    _vc->getMoreOptionChangeThemeItem());
    ASSERT_FALSE(_vc->isAnalogTheme());
    EXPECT_STREQ(eext_more_option_item_part_text_get(_vc->getMoreOptionChangeThemeItem(),
                                                     "selector,sub_text"),
                 tr(_STRING_SWT_DIGITAL).c_str());
    takeSignals();

    clickTop();
    setUptime(101.0);
    clickBottom();
    // The row holds the lap number, three spaces and the split; the second slot stays empty until
    // there are two laps.
    EXPECT_EQ(partText("digital.lap.1"), "01   00:01.00");
    EXPECT_EQ(partText("digital.lap.2"), "");
    setUptime(103.5);
    clickBottom();
    // The newest lap moves into slot 1. Its split is 103.5 - 101 = 2.5 s.
    EXPECT_EQ(partText("digital.lap.1"), "02   00:02.50");
    EXPECT_EQ(partText("digital.lap.2"), "01   00:01.00");
    ASSERT_EQ(_vc->getLapItemDataList().size(), 2u);
    // The data list keeps laps oldest first, so index 1 is lap 2, whose total is 103.5 - 100 = 3.5
    // s.
    EXPECT_EQ(_vc->getLapItemDataList()[1].totalLapTime, "00:03.50");
    const auto s = takeSignals();
    EXPECT_NE(std::find(s.begin(), s.end(), "show,digital,lap"), s.end());

    clickTop();
    clickBottom();
    EXPECT_EQ(partText("digital.lap.1"), "");
    EXPECT_EQ(partText("digital.lap.2"), "");
    EXPECT_TRUE(_vc->getLapItemDataList().empty());

    // Restores the analog presentation.
    evas_object_smart_callback_call(_vc->getMoreOptionLayout(), "item,clicked",
                                    _vc->getMoreOptionChangeThemeItem());
    EXPECT_TRUE(_vc->isAnalogTheme());
}

TEST_F(StopwatchUiTimePanel, DigitalLapTapOpensTheLapViewWithTheSnapshot) {
    evas_object_smart_callback_call(_vc->getMoreOptionLayout(), "item,clicked",
                                    _vc->getMoreOptionChangeThemeItem());
    clickTop();
    setUptime(101.0);
    clickBottom();
    setUptime(102.0);
    clickBottom();
    ASSERT_TRUE(waitForTimeText("00:02.00"));
    clickTop();  // stopped at 2 s: the lap view shows the text as given
    ASSERT_EQ(_navi->getViewCount(), 1u);
    // Tapping the digital lap area pushes a second view onto the navigator.
    click("digital.lap.touch.area");
    ASSERT_EQ(_navi->getViewCount(), 2u);
    Evas_Object* lapLayout = _navi->getTopView()->getEvasObj();
    ASSERT_NE(lapLayout, nullptr);
    Evas_Object* lapEdje = elm_layout_edje_get(lapLayout);
    // The lap view shows the stopped total of 2 s, unchanged from the main view.
    EXPECT_STREQ(edje_object_part_text_get(lapEdje, "lap_time"), "00:02.00");
    EXPECT_STREQ(edje_object_part_text_get(lapEdje, "lap_title"),
                 stopwatch::fillTitle(tr(_STRING_SWT_LAPS).c_str(), "2").c_str());
    EXPECT_TRUE(_navi->onBackKey());
    EXPECT_EQ(_navi->getViewCount(), 1u);
}

TEST_F(StopwatchUiTimePanel, DigitalLapViewKeepsCountingWhileRunningAndFreezesAtTheLimit) {
    evas_object_smart_callback_call(_vc->getMoreOptionLayout(), "item,clicked",
                                    _vc->getMoreOptionChangeThemeItem());
    clickTop();  // start at 100
    // Five laps at uptimes 101 to 105.
    for (int lap = 1; lap <= 5; ++lap) {
        setUptime(100.0 + lap);
        clickBottom();
    }
    // 59.99 s after the start, checked as the last reading below a minute.
    setUptime(159.99);
    click("digital.lap.touch.area");
    ASSERT_EQ(_navi->getViewCount(), 2u);
    Evas_Object* lapEdje = elm_layout_edje_get(_navi->getTopView()->getEvasObj());
    // Returns an empty string while the part has no text, so the comparisons never build a string
    // from null.
    auto lapTime = [&] {
        const char* t = edje_object_part_text_get(lapEdje, "lap_time");
        return std::string(t ? t : "");
    };
    EXPECT_STREQ(edje_object_part_text_get(lapEdje, "lap_title"),
                 stopwatch::fillTitle(tr(_STRING_SWT_LAPS).c_str(), "5").c_str());
    // While the main view runs, the lap view redraws its own time from the uptime.
    EXPECT_TRUE(watch::test::runLoopUntil([&] { return lapTime() == "00:59.99"; }));
    setUptime(160.0);
    EXPECT_TRUE(watch::test::runLoopUntil([&] { return lapTime() == "01:00.00"; }));
    setUptime(100.0 + 3600.0);
    EXPECT_TRUE(watch::test::runLoopUntil([&] { return lapTime() == "1:00:00.00"; }));
    // 20000 s is past the limit, so the lap view shows the capped reading and stays there.
    setUptime(100.0 + 20000.0);
    EXPECT_TRUE(watch::test::runLoopUntil([&] { return lapTime() == "2:59:59.99"; }));
    EXPECT_TRUE(watch::test::runLoopUntil([&] {
        return _vc->getState() == StopwatchViewController::STOP;
    })) << "the main view stops at the limit while the lap view is on top";
    EXPECT_TRUE(_navi->onBackKey());
    EXPECT_EQ(_navi->getViewCount(), 1u);
}
