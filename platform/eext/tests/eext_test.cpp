/*
 * Exercises the efl_extension widgets in a 360x360 Elementary window. The tests cover the
 * more-option drawer (its cue, items, rotary selection, key handling and closing), the circle
 * genlist indicator scrolled by rotary steps, and rotary callbacks fed from keys and the mouse
 * wheel. The fixture initialises Elementary once per suite and builds a fresh window for each
 * test. render hands the loop a tenth of a second so signals and layout can take effect, and click
 * feeds one full tap at a point. Events keeps callback names and infos in arrival order, so a test
 * can check the latest one.
 */
#include <Ecore_Input.h>
#include <Elementary.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "efl_extension.h"
#include "watch_test.h"

namespace {

class Eext : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The last argument 0 keeps any ELM_ENGINE already set in the environment. Otherwise the
        // buffer engine draws off-screen, so the suite needs no display.
        setenv("ELM_ENGINE", "buffer", 0);
        // Paired with elm_shutdown in TearDownTestSuite, so Elementary is set up and torn down
        // once for all tests in the suite.
        elm_init(0, nullptr);
    }
    static void TearDownTestSuite() { elm_shutdown(); }
    void SetUp() override {
        // A new window per test keeps widgets and callbacks from one test out of the next, and
        // TearDown deletes it again.
        win = elm_win_add(nullptr, "eext", ELM_WIN_BASIC);
        evas_object_resize(win, 360, 360);
        evas_object_show(win);
    }
    void TearDown() override { evas_object_del(win); }

    void render() { watch::test::runLoopFor(0.1); }
    void click(int x, int y) {
        Evas* e = evas_object_evas_get(win);
        // The pointer is moved first so that the press and release that follow land on (x, y).
        // Button 1 is used with no flags and timestamp 0.
        evas_event_feed_mouse_move(e, x, y, 0, nullptr);
        evas_event_feed_mouse_down(e, 1, EVAS_BUTTON_NONE, 0, nullptr);
        evas_event_feed_mouse_up(e, 1, EVAS_BUTTON_NONE, 0, nullptr);
    }

    Evas_Object* win = nullptr;
};

// names and infos grow together, one entry each per callback, so the same index in both describes
// the same event.
struct Events {
    std::vector<std::string> names;
    std::vector<void*> infos;
};

// Shared body of the four smart callbacks below; data must be the Events passed at registration.
void record(void* data, Evas_Object*, void* info, const char* name) {
    auto* ev = static_cast<Events*>(data);
    ev->names.push_back(name);
    ev->infos.push_back(info);
}

void onOpened(void* d, Evas_Object* o, void* i) { record(d, o, i, "opened"); }
void onClosed(void* d, Evas_Object* o, void* i) { record(d, o, i, "closed"); }
void onClicked(void* d, Evas_Object* o, void* i) { record(d, o, i, "clicked"); }
void onSelected(void* d, Evas_Object* o, void* i) { record(d, o, i, "selected"); }

// Genlist frees the text it gets back, which is why a heap copy is returned instead of a literal.
char* rowText(void*, Evas_Object*, const char*) { return strdup("row"); }

}  // namespace

TEST_F(Eext, MoreOptionCueOpenClickAndRotary) {
    Evas_Object* more = eext_more_option_add(win);
    ASSERT_NE(more, nullptr);
    elm_win_resize_object_add(win, more);
    evas_object_show(more);
    Evas_Object* page = elm_layout_add(more);  // the page inside, as an application puts it
    // Swallowing the page makes it a child of the widget, which later lets a call on the page
    // reach the widget.
    elm_object_part_content_set(more, "elm.swallow.content", page);

    Events ev;
    evas_object_smart_callback_add(more, "more,option,opened", onOpened, &ev);
    evas_object_smart_callback_add(more, "more,option,closed", onClosed, &ev);
    evas_object_smart_callback_add(more, "item,clicked", onClicked, &ev);
    evas_object_smart_callback_add(more, "item,selected", onSelected, &ev);

    Eext_Object_Item* item = eext_more_option_item_append(more);
    ASSERT_NE(item, nullptr);
    eext_more_option_item_part_text_set(item, "selector,main_text", "Change theme");
    eext_more_option_item_part_text_set(item, "selector,sub_text", "Analog");
    eext_more_option_item_part_text_set(item, "no,such,part", "x");
    Evas_Object* icon = evas_object_rectangle_add(evas_object_evas_get(win));
    eext_more_option_item_part_content_set(item, "item,icon", icon);
    eext_more_option_item_style_set(item, "no/such/style");  // falls back to the built-in look
    Eext_Object_Item* second = eext_more_option_item_append(more);
    EXPECT_STREQ(eext_more_option_item_part_text_get(item, "selector,main_text"), "Change theme");
    EXPECT_STREQ(eext_more_option_item_part_text_get(item, "selector,sub_text"), "Analog");
    // An item whose text was never set yields nullptr, not an empty string.
    EXPECT_EQ(eext_more_option_item_part_text_get(second, "selector,main_text"), nullptr);
    EXPECT_EQ(eext_more_option_item_part_content_get(item, "item,icon"), icon);
    EXPECT_EQ(eina_list_count(eext_more_option_items_get(more)), 2u);
    // page is a plain layout, so appending to it is refused.
    EXPECT_EQ(eext_more_option_item_append(page), nullptr);  // not the widget
    render();

    // Hidden cue: the list cannot be opened, neither by the cue nor by the call.
    elm_layout_signal_emit(more, "cue,hide", "elm");
    render();
    EXPECT_FALSE(eext_more_option_cue_visible_get(more));
    eext_more_option_opened_set(more, EINA_TRUE);
    // 352 is 8 px from the right edge of the 360-wide window and 180 is half its height; the test
    // expects the cue at that point.
    click(352, 180);
    render();
    EXPECT_FALSE(eext_more_option_opened_get(more));
    EXPECT_TRUE(ev.names.empty());

    // Shown cue: tapping it opens the list.
    elm_layout_signal_emit(more, "cue,show", "elm");
    render();
    EXPECT_TRUE(eext_more_option_cue_visible_get(more));
    click(352, 180);
    render();
    // Tapping the shown cue opens the list, and "opened" is the only event so far, since the
    // hidden-cue attempts emitted nothing.
    ASSERT_TRUE(eext_more_option_opened_get(more));
    ASSERT_EQ(ev.names, std::vector<std::string>{"opened"});
    // Opening makes the widget the object that receives rotary steps.
    EXPECT_EQ(eext_rotary_object_event_activated_get(), more);

    // The first rotary step selects the first item; the selection follows the steps and stops at
    // either end.
    const struct {
        Eext_Rotary_Event_Direction step;
        Eext_Object_Item* selected;
    } steps[] = {
        {EEXT_ROTARY_DIRECTION_CLOCKWISE, item},
        {EEXT_ROTARY_DIRECTION_CLOCKWISE, second},
        {EEXT_ROTARY_DIRECTION_CLOCKWISE, second},
        {EEXT_ROTARY_DIRECTION_COUNTER_CLOCKWISE, item},
        {EEXT_ROTARY_DIRECTION_COUNTER_CLOCKWISE, item},
    };
    // Every step emits "selected", even one that cannot move at an end: the third step stays on
    // second and the fifth stays on item.
    for (const auto& s : steps) {
        EXPECT_TRUE(eext_rotary_event_feed(s.step));
        ASSERT_EQ(ev.names.back(), "selected");
        EXPECT_EQ(ev.infos.back(), s.selected);
    }
    // Return acts on the selected item, as a tap does.
    auto* enter = static_cast<Ecore_Event_Key*>(calloc(1, sizeof(Ecore_Event_Key)));
    // Both fields point at a string literal, so the free callback frees only the struct.
    enter->keyname = enter->key = "Return";
    ecore_event_add(
        ECORE_EVENT_KEY_DOWN, enter, [](void*, void* e) { free(e); }, nullptr);
    // The key event is handled later by the main loop, so the test waits for the "clicked" it
    // causes.
    ASSERT_TRUE(watch::test::runLoopUntil([&] { return ev.names.back() == "clicked"; }));
    EXPECT_EQ(ev.infos.back(), item);

    // Tapping the first row reports it.
    Evas_Object* list = elm_layout_content_get(more, "eext.swallow.list");
    ASSERT_NE(list, nullptr);
    render();
    int lx, ly, lw, lh;
    evas_object_geometry_get(list, &lx, &ly, &lw, &lh);
    // That point is the list's horizontal centre, 10 px below its top, which is inside the first
    // row.
    click(lx + lw / 2, ly + 10);
    render();
    ASSERT_EQ(ev.names.back(), "clicked");
    EXPECT_EQ(ev.infos.back(), item);

    // Closing through an object inside the page finds the widget.
    eext_more_option_opened_set(page, EINA_FALSE);
    EXPECT_EQ(ev.names.back(), "closed");
    EXPECT_FALSE(eext_more_option_opened_get(more));
    // Closing gives up rotary activation.
    EXPECT_EQ(eext_rotary_object_event_activated_get(), nullptr);

    // The back key closes an open list and goes no further.
    int appSawBack = 0;
    // Counts every Escape key-down that reaches the application; PASS_ON lets the event go on to
    // other handlers.
    Ecore_Event_Handler* app = ecore_event_handler_add(
        ECORE_EVENT_KEY_DOWN,
        [](void* d, int, void*) -> Eina_Bool {
            ++*static_cast<int*>(d);
            return ECORE_CALLBACK_PASS_ON;
        },
        &appSawBack);
    Evas_Object* other = eext_more_option_add(win);  // made after the handler above
    eext_more_option_opened_set(more, EINA_TRUE);
    ASSERT_TRUE(eext_more_option_opened_get(more));
    auto* key = static_cast<Ecore_Event_Key*>(calloc(1, sizeof(Ecore_Event_Key)));
    key->keyname = key->key = "Escape";
    ecore_event_add(
        ECORE_EVENT_KEY_DOWN, key, [](void*, void* e) { free(e); }, nullptr);
    EXPECT_TRUE(watch::test::runLoopUntil([&] { return !eext_more_option_opened_get(more); }));
    // Zero: the open list consumed Escape before the application's handler saw it, even though a
    // second widget was created after that handler.
    EXPECT_EQ(appSawBack, 0);
    EXPECT_EQ(ev.names.back(), "closed");
    // Closed: the key goes on to the application.
    key = static_cast<Ecore_Event_Key*>(calloc(1, sizeof(Ecore_Event_Key)));
    key->keyname = key->key = "Escape";
    ecore_event_add(
        ECORE_EVENT_KEY_DOWN, key, [](void*, void* e) { free(e); }, nullptr);
    // With the list closed, the second Escape reaches the application, so the count becomes 1.
    EXPECT_TRUE(watch::test::runLoopUntil([&] { return appSawBack == 1; }));
    // Removed before the test returns, because the handler holds a pointer to the local
    // appSawBack.
    ecore_event_handler_del(app);
    evas_object_del(other);

    // Hiding the cue closes an open list.
    eext_more_option_opened_set(more, EINA_TRUE);
    // Emitting cue,hide while the list is open closes it and emits "closed".
    elm_layout_signal_emit(more, "cue,hide", "elm");
    render();
    EXPECT_FALSE(eext_more_option_opened_get(more));
    EXPECT_EQ(ev.names.back(), "closed");

    eext_more_option_item_del(second);
    // Deleting an item removes it from items_get, so the count goes from 2 to 1.
    EXPECT_EQ(eina_list_count(eext_more_option_items_get(more)), 1u);
}

TEST_F(Eext, CircleGenlistScrollsByRotaryAndGoesWithItsGenlist) {
    Evas_Object* conf = elm_conformant_add(win);
    elm_win_resize_object_add(win, conf);
    evas_object_show(conf);
    // A NULL conformant is rejected.
    EXPECT_EQ(eext_circle_surface_conformant_add(nullptr), nullptr);
    Eext_Circle_Surface* surface = eext_circle_surface_conformant_add(conf);
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(eext_circle_surface_parent_get(surface), conf);

    Evas_Object* genlist = elm_genlist_add(conf);
    elm_object_content_set(conf, genlist);
    Elm_Genlist_Item_Class* itc = elm_genlist_item_class_new();
    itc->item_style = "default";
    itc->func.text_get = rowText;
    // Thirty rows of the same class; item data is nullptr because rowText ignores it.
    for (int i = 0; i < 30; i++)
        elm_genlist_item_append(genlist, itc, nullptr, nullptr, ELM_GENLIST_ITEM_NONE, nullptr,
                                nullptr);
    // The class can be freed right after the appends because the items keep their own references
    // to it.
    elm_genlist_item_class_free(itc);
    evas_object_show(genlist);

    Evas_Object* circle = eext_circle_object_genlist_add(genlist, surface);
    ASSERT_NE(circle, nullptr);
    EXPECT_EQ(eext_circle_object_genlist_get(circle), genlist);
    // Horizontal scrolling off, vertical auto; the get call below reads back what was set.
    eext_circle_object_genlist_scroller_policy_set(circle, ELM_SCROLLER_POLICY_OFF,
                                                   ELM_SCROLLER_POLICY_AUTO);
    Elm_Scroller_Policy h, v;
    eext_circle_object_genlist_scroller_policy_get(circle, &h, &v);
    EXPECT_EQ(h, ELM_SCROLLER_POLICY_OFF);
    EXPECT_EQ(v, ELM_SCROLLER_POLICY_AUTO);
    render();
    EXPECT_TRUE(evas_object_visible_get(circle));  // the list is longer than the screen
    // The indicator is cut and hidden with its list (say, a list in a closed panel).
    EXPECT_EQ(evas_object_clip_get(circle), evas_object_clip_get(genlist));

    // Not activated: a step goes nowhere.
    EXPECT_FALSE(eext_rotary_event_feed(EEXT_ROTARY_DIRECTION_CLOCKWISE));
    eext_rotary_object_event_activated_set(circle, EINA_TRUE);
    int y0, y1, y2;
    // y0 is the top of the visible region before any step.
    elm_scroller_region_get(genlist, nullptr, &y0, nullptr, nullptr);
    EXPECT_TRUE(eext_rotary_event_feed(EEXT_ROTARY_DIRECTION_CLOCKWISE));
    // Two clockwise steps scroll down, so y1 is greater than y0.
    EXPECT_TRUE(eext_rotary_event_feed(EEXT_ROTARY_DIRECTION_CLOCKWISE));
    render();
    elm_scroller_region_get(genlist, nullptr, &y1, nullptr, nullptr);
    EXPECT_GT(y1, y0);
    // One counter-clockwise step undoes only part of the two forward steps, so y2 ends up between
    // y0 and y1.
    EXPECT_TRUE(eext_rotary_event_feed(EEXT_ROTARY_DIRECTION_COUNTER_CLOCKWISE));
    render();
    elm_scroller_region_get(genlist, nullptr, &y2, nullptr, nullptr);
    EXPECT_LT(y2, y1);
    EXPECT_GT(y2, y0);

    // Deactivated: steps stop.
    eext_rotary_object_event_activated_set(circle, EINA_FALSE);
    EXPECT_EQ(eext_rotary_object_event_activated_get(), nullptr);

    bool circleGone = false;
    // The DEL callback records when the circle object is deleted.
    evas_object_event_callback_add(
        circle, EVAS_CALLBACK_DEL,
        [](void* d, Evas*, Evas_Object*, void*) { *static_cast<bool*>(d) = true; }, &circleGone);
    // Activated again, so the check at the end shows that deleting the genlist also clears the
    // activation.
    eext_rotary_object_event_activated_set(circle, EINA_TRUE);
    // Deleting the genlist takes its circle object with it.
    evas_object_del(genlist);
    EXPECT_TRUE(circleGone);
    EXPECT_EQ(eext_rotary_object_event_activated_get(), nullptr);
}

TEST_F(Eext, RotaryCallbacksRunFirstAndCanStopTheStep) {
    // A bare rectangle: rotary callbacks and activation work on any Evas object, not only on
    // widgets.
    Evas_Object* obj = evas_object_rectangle_add(evas_object_evas_get(win));
    struct Seen {
        int count = 0;
        Eext_Rotary_Event_Direction last{};
    } seen;
    // The lambda captures nothing, so it converts to the plain function pointer the C API expects.
    auto cb = [](void* data, Evas_Object*, Eext_Rotary_Event_Info* info) -> Eina_Bool {
        auto* s = static_cast<Seen*>(data);
        s->count++;
        s->last = info->direction;
        return EINA_TRUE;
    };
    ASSERT_TRUE(eext_rotary_object_event_callback_add(obj, cb, &seen));
    eext_rotary_object_event_activated_set(obj, EINA_TRUE);
    // Feeding a step runs the callback at once, so the count is 1 right after the call.
    EXPECT_TRUE(eext_rotary_event_feed(EEXT_ROTARY_DIRECTION_COUNTER_CLOCKWISE));
    EXPECT_EQ(seen.count, 1);
    EXPECT_EQ(seen.last, EEXT_ROTARY_DIRECTION_COUNTER_CLOCKWISE);
    // Page Down / Page Up and the wheel are the bezel.
    auto* key = static_cast<Ecore_Event_Key*>(calloc(1, sizeof(Ecore_Event_Key)));
    key->keyname = key->key = "Next";
    // The key and the wheel event are both queued; each adds one call, so the count reaches 3 once
    // the loop has handled both.
    ecore_event_add(
        ECORE_EVENT_KEY_DOWN, key, [](void*, void* e) { free(e); }, nullptr);
    auto* wheel = static_cast<Ecore_Event_Mouse_Wheel*>(calloc(1, sizeof(Ecore_Event_Mouse_Wheel)));
    // z of -1 is one wheel notch up.
    wheel->z = -1;
    ecore_event_add(
        ECORE_EVENT_MOUSE_WHEEL, wheel, [](void*, void* e) { free(e); }, nullptr);
    EXPECT_TRUE(watch::test::runLoopUntil([&] { return seen.count == 3; }));
    EXPECT_EQ(seen.last, EEXT_ROTARY_DIRECTION_COUNTER_CLOCKWISE);  // wheel up
    // Removing a callback returns the data given when it was added.
    EXPECT_EQ(eext_rotary_object_event_callback_del(obj, cb), &seen);
    EXPECT_TRUE(eext_rotary_event_feed(EEXT_ROTARY_DIRECTION_CLOCKWISE));
    EXPECT_EQ(seen.count, 3);  // removed: no longer called
    // Deleting the activated object clears the activation.
    evas_object_del(obj);
    EXPECT_EQ(eext_rotary_object_event_activated_get(), nullptr);
}
