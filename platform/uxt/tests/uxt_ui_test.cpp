// Recolouring real widgets (needs a canvas: EFL's own allocations there are not sanitizer-clean).
#include <Elementary.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "uxt_fixture.h"
#include "uxt_theme.h"
#include "watch_test.h"

// Smart (group) objects are the ones with members; the class getter is public but declared only
// in the beta headers.
extern "C" const Efl_Class* efl_canvas_group_class_get(void);

namespace {

Rgba objectClass(Evas_Object* edje, const char* cls) {
    Rgba c, o, s;
    edje_object_color_class_get(edje, cls, &c.r, &c.g, &c.b, &c.a, &o.r, &o.g, &o.b, &o.a, &s.r,
                                &s.g, &s.b, &s.a);
    return c;
}

// Every edje object inside obj (obj included).
void forEachEdje(Evas_Object* obj, const std::function<void(Evas_Object*)>& fn) {
    const char* t = evas_object_type_get(obj);
    if (t && (std::string(t) == "edje" || std::string(t) == "Efl.Canvas.Layout")) fn(obj);
    Eina_List* members =
        efl_isa(obj, efl_canvas_group_class_get()) ? evas_object_smart_members_get(obj) : nullptr;
    void* d;
    EINA_LIST_FREE(members, d)
    forEachEdje(static_cast<Evas_Object*>(d), fn);
}

class UxtUi : public UxtFixture {};

}  // namespace

static char* rowText(void*, Evas_Object*, const char*) { return strdup("row"); }

TEST_F(UxtUi, ReplaceColorRecoloursObjectAndLaterRows) {
    Eina_List* table = uxt_theme_add_color_table(data("color_table.xml").c_str());
    ASSERT_EQ(uxt_theme_set_color_table(table), UXT_THEME_ERROR_NONE);

    Evas_Object* win = elm_win_add(nullptr, "uxt", ELM_WIN_BASIC);
    evas_object_resize(win, 360, 360);
    Evas_Object* genlist = elm_genlist_add(win);
    evas_object_resize(genlist, 360, 360);
    evas_object_show(genlist);
    evas_object_show(win);

    EXPECT_EQ(uxt_theme_object_replace_color(genlist, "B0712", "NOPE"), UXT_THEME_ERROR_NO_DATA);
    EXPECT_EQ(uxt_theme_object_replace_color(nullptr, "B0712", "AO0288"),
              UXT_THEME_ERROR_INVALID_PARAMETER);
    ASSERT_EQ(uxt_theme_object_replace_color(genlist, "B0712", "AO0288"), UXT_THEME_ERROR_NONE);

    // Rows added afterwards get the replaced colour when they are realised.
    Elm_Genlist_Item_Class* itc = elm_genlist_item_class_new();
    itc->item_style = "default";
    itc->func.text_get = rowText;
    for (int i = 0; i < 3; i++)
        elm_genlist_item_append(genlist, itc, nullptr, nullptr, ELM_GENLIST_ITEM_NONE, nullptr,
                                nullptr);
    elm_genlist_item_class_free(itc);
    int realized = 0;
    ASSERT_TRUE(watch::test::runLoopUntil([&] {
        Eina_List* l = elm_genlist_realized_items_get(genlist);
        realized = (int)eina_list_count(l);
        eina_list_free(l);
        return realized == 3;
    }));
    int edjes = 0, recoloured = 0;
    forEachEdje(genlist, [&](Evas_Object* e) {
        edjes++;
        Rgba c = objectClass(e, "B0712");
        if (c.r == 0x12 && c.g == 0x34 && c.b == 0x56 && c.a == 0x78) recoloured++;
    });
    EXPECT_GE(edjes, 4);  // the genlist's own edje and one per row
    EXPECT_EQ(recoloured, edjes);
    // The global class keeps the table's own colour.
    EXPECT_EQ(globalClass("B0712").r, 0x20);

    // Bottom margin: one extra row that stays last.
    EXPECT_EQ(uxt_genlist_set_bottom_margin_enabled(win, true), UXT_THEME_ERROR_INVALID_PARAMETER);
    ASSERT_EQ(uxt_genlist_set_bottom_margin_enabled(genlist, true), UXT_THEME_ERROR_NONE);
    EXPECT_EQ(elm_genlist_items_count(genlist), 4u);
    elm_genlist_clear(genlist);
    EXPECT_TRUE(watch::test::runLoopUntil([&] { return elm_genlist_items_count(genlist) == 1u; }));
    ASSERT_EQ(uxt_genlist_set_bottom_margin_enabled(genlist, false), UXT_THEME_ERROR_NONE);
    EXPECT_EQ(elm_genlist_items_count(genlist), 0u);
    ASSERT_EQ(uxt_genlist_set_bottom_margin_enabled(genlist, true), UXT_THEME_ERROR_NONE);

    evas_object_del(win);
    uxt_theme_delete_color_table(table);
}

namespace {

// Pixels (ARGB) of a WxH region at (x, y) of the window, rendered on the buffer engine.
std::vector<uint32_t> renderRegion(Evas_Object* win, int x, int y, int w, int h) {
    watch::test::runLoopFor(0.1);
    Ecore_Evas* ee = ecore_evas_ecore_evas_get(evas_object_evas_get(win));
    const auto* pixels = static_cast<const uint32_t*>(ecore_evas_buffer_pixels_get(ee));
    int stride = 0;
    ecore_evas_geometry_get(ee, nullptr, nullptr, &stride, nullptr);
    std::vector<uint32_t> region;
    for (int row = y; pixels && row < y + h; row++)
        region.insert(region.end(), pixels + row * stride + x, pixels + row * stride + x + w);
    return region;
}

}  // namespace

// The margin row draws nothing of its own: with it, the top of an otherwise empty list renders
// exactly as without it. (It once took a stock row style that paints a grey ground.)
TEST_F(UxtUi, BottomMarginRowIsEmptySpace) {
    Evas_Object* win = elm_win_add(nullptr, "uxt", ELM_WIN_BASIC);
    evas_object_resize(win, 360, 360);
    Evas_Object* ground = evas_object_rectangle_add(evas_object_evas_get(win));
    evas_object_color_set(ground, 30, 90, 160, 255);
    elm_win_resize_object_add(win, ground);
    evas_object_show(ground);
    Evas_Object* genlist = elm_genlist_add(win);
    elm_win_resize_object_add(win, genlist);
    evas_object_show(genlist);
    evas_object_show(win);

    const std::vector<uint32_t> empty = renderRegion(win, 0, 0, 360, 100);
    ASSERT_EQ(empty.size(), 360u * 100u);
    ASSERT_EQ(uxt_genlist_set_bottom_margin_enabled(genlist, true), UXT_THEME_ERROR_NONE);
    ASSERT_TRUE(watch::test::runLoopUntil([&] {
        Eina_List* l = elm_genlist_realized_items_get(genlist);
        const unsigned n = eina_list_count(l);
        eina_list_free(l);
        return n == 1;
    }));
    EXPECT_TRUE(renderRegion(win, 0, 0, 360, 100) == empty) << "the margin row paints a ground";

    evas_object_del(win);
}
