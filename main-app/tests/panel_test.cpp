// The lap panel gestures, the zoom of the main layout and the more-options theme item.
#include "StopwatchStrings.h"
#include "UiFixture.h"
#include "app_preference.h"
#include "watch_test.h"

// Drives the main view's lap panel without a real drag and checks what follows. The helpers send
// edje signals, scroll callbacks and fed mouse events to the panel, then read its hidden and
// disabled flags, its background alpha and whether the main layout is zooming. Pulling only zooms
// once a lap exists, and a released, half-pulled panel grows the layout back once, when the scroll
// reaches a quarter. The theme tests fire the more-options click directly and read the stored
// preference and the panel callback log.
class StopwatchUiPanel : public StopwatchUiTest {
protected:
    void panelSignal(const char* emission) {
        // A panel without an edje object of its own gets the signal itself, and messages are then
        // processed on the main edje instead.
        Evas_Object* edje = elm_layout_edje_get(_vc->getPanel());
        edje_object_signal_emit(edje ? edje : _vc->getPanel(), emission, "elm");
        elm_object_signal_emit(_vc->getPanel(), emission, "elm");
        // Several rounds, so that signals queued while earlier ones are handled are delivered as
        // well.
        for (int i = 0; i < 4; ++i)
            edje_object_message_signal_recursive_process(edje ? edje : _edje);
    }
    void panelScroll(double relY) {
        // Only the vertical fraction matters here; the horizontal one stays zero.
        Elm_Panel_Scroll_Info info{0.0, relY};
        evas_object_smart_callback_call(_vc->getPanel(), "scroll", &info);
    }
    void panelMouseUp() {
        Evas* evas = evas_object_evas_get(_vc->getPanel());
        int x, y, w, h;
        evas_object_geometry_get(_vc->getPanel(), &x, &y, &w, &h);
        // Presses and releases button 1 inside the panel, 10 px above its bottom edge and centred
        // horizontally.
        evas_event_feed_mouse_move(evas, x + w / 2, y + h - 10, 0, nullptr);
        evas_event_feed_mouse_down(evas, 1, EVAS_BUTTON_NONE, 0, nullptr);
        evas_event_feed_mouse_up(evas, 1, EVAS_BUTTON_NONE, 0, nullptr);
    }
    int backgroundAlpha() {
        int r, g, b, a;
        evas_object_color_get(_vc->getPanelBG(), &r, &g, &b, &a);
        return a;
    }
    void clickThemeItem() {
        evas_object_smart_callback_call(_vc->getMoreOptionLayout(), "item,clicked",
                                        _vc->getMoreOptionChangeThemeItem());
    }
};

TEST_F(StopwatchUiPanel, BuiltClosedHiddenAndDisabled) {
    ASSERT_NE(_vc->getPanel(), nullptr);
    EXPECT_TRUE(elm_panel_hidden_get(_vc->getPanel()));
    EXPECT_TRUE(elm_object_disabled_get(_vc->getPanel()));
    EXPECT_EQ(backgroundAlpha(), 0);
}

TEST_F(StopwatchUiPanel, PullingBeforeAnyLapZoomsNothing) {
    panelSignal("elm,state,unhold");
    EXPECT_FALSE(_vc->hasZoom());
}

TEST_F(StopwatchUiPanel, ReleasedHalfPulledPanelFallsBackOnce) {
    clickTop();
    // Without a lap the panel ignores the pull, as the previous test shows.
    clickBottom();  // the first lap lets the panel be pulled
    panelSignal("elm,state,unhold");
    EXPECT_TRUE(_vc->hasZoom()) << "the main layout shrinks";
    // The grow-back check below needs the first zoom to end, otherwise hasZoom would still report
    // it.
    ASSERT_TRUE(watch::test::runLoopUntil([&] { return !_vc->hasZoom(); }, 3.0))
        << "the shrink ends";

    panelMouseUp();
    panelScroll(0.5);
    // Expected alphas: 0.5 gives 63 and 0.25 gives 31.
    EXPECT_EQ(backgroundAlpha(), 63);
    EXPECT_FALSE(_vc->hasZoom()) << "above a quarter nothing grows back";
    panelScroll(0.25);
    EXPECT_EQ(backgroundAlpha(), 31);
    EXPECT_TRUE(_vc->hasZoom()) << "at a quarter the layout grows back";
    ASSERT_TRUE(watch::test::runLoopUntil([&] { return !_vc->hasZoom(); }, 3.0));
    panelScroll(0.1);
    EXPECT_FALSE(_vc->hasZoom()) << "only once: the mouse-up flag was cleared";
}

TEST_F(StopwatchUiPanel, FullyOpenPanelLogsTheSwipeAndBackClosesIt) {
    clickTop();
    clickBottom();
    elm_panel_hidden_set(_vc->getPanel(), EINA_FALSE);
    panelSignal("elm,state,active");
    const auto log = usageLog();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), (UsageRecord{"SW03", "(null)"}));

    // Back only closes the open panel and returns false, so the view stays the only one on the
    // stack.
    EXPECT_FALSE(_navi->onBackKey());
    EXPECT_TRUE(elm_panel_hidden_get(_vc->getPanel()));
    panelSignal("elm,state,inactive");
    EXPECT_TRUE(_vc->hasZoom()) << "closed without a hold: the layout grows back";
    EXPECT_EQ(_navi->getViewCount(), 1u);
}

TEST_F(StopwatchUiPanel, ThemeSwitchTogglesPanelCallbacksAndStoresTheChoice) {
    watch::test::DlogCapture log;
    clickThemeItem();
    EXPECT_FALSE(_vc->isAnalogTheme());
    EXPECT_TRUE(log.contains("stopwatch", "De-Register Panel CallBack"));
    bool analog = true;
    // 0 means the key exists; after the first click it holds false, the digital theme.
    ASSERT_EQ(preference_get_boolean(".themeInfo", &analog), 0);
    EXPECT_FALSE(analog);

    clickThemeItem();
    EXPECT_TRUE(_vc->isAnalogTheme());
    // The second click registers the callbacks again, so the pull at the end zooms once more.
    EXPECT_TRUE(log.contains("stopwatch", "Register Panel CallBack"));
    ASSERT_EQ(preference_get_boolean(".themeInfo", &analog), 0);
    EXPECT_TRUE(analog);
    EXPECT_STREQ(eext_more_option_item_part_text_get(_vc->getMoreOptionChangeThemeItem(),
                                                     "selector,sub_text"),
                 tr(_STRING_SWT_ANALOG).c_str());

    // The restored callbacks work again after the first lap.
    clickTop();
    clickBottom();
    panelSignal("elm,state,unhold");
    EXPECT_TRUE(_vc->hasZoom());
}

TEST_F(StopwatchUiPanel, ClickOnAnotherItemChangesNothing) {
    // An appended item that is not the theme item, so the click handler must tell the two apart.
    Eext_Object_Item* other = eext_more_option_item_append(_vc->getMoreOptionLayout());
    eext_more_option_item_part_text_set(other, "selector,main_text", "Something else");
    evas_object_smart_callback_call(_vc->getMoreOptionLayout(), "item,clicked", other);
    EXPECT_TRUE(_vc->isAnalogTheme());
    bool analog = false;
    // A non-zero result means the key was never written.
    EXPECT_NE(preference_get_boolean(".themeInfo", &analog), 0) << "nothing written";
}
