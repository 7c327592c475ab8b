/*
 * Exercises the uxt theme calls without widgets. It covers parsing colour and font tables,
 * applying them as edje colour and text classes for each style, refusing malformed tables with one
 * UXT log entry each, rejecting null or foreign handles, and the changeable-UI gate. Every test
 * runs on UxtFixture, whose SetUp turns changeable UI back on and selects the default style.
 * Tables live in process-wide state, so each test deletes what it added.
 */
#include <Elementary.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "uxt_fixture.h"
#include "uxt_theme.h"
#include "watch_test.h"

namespace {

class Uxt : public UxtFixture {};

}  // namespace

TEST_F(Uxt, ColorTableParsedAndAppliedPerStyle) {
    Eina_List* table = uxt_theme_add_color_table(data("color_table.xml").c_str());
    ASSERT_NE(table, nullptr);
    // Five entries in all, but only the four Default ones are checked below; the Dark one is
    // checked after the style switch.
    EXPECT_EQ(eina_list_count(table), 5u);  // four Default entries, one Dark
    ASSERT_EQ(uxt_theme_set_color_table(table), UXT_THEME_ERROR_NONE);

    // AO002 is given in HSL. Standard conversion of hue 120, saturation 1 and lightness 0.5 gives
    // chroma 1 on the green channel only, which is 0, 255, 0.
    const struct {
        const char* id;
        int r, g, b, a;
    } expected[] = {{"AO001", 0xFF, 0x8A, 0x00, 0xFF},
                    {"AO0288", 0x12, 0x34, 0x56, 0x78},
                    {"B0712", 0x20, 0x20, 0x20, 0xFF},
                    {"AO002", 0, 255, 0, 255}};  // hue 120, full saturation, half lightness
    for (const auto& e : expected) {
        // An unset class reads as -1 on every channel, so a class the table failed to apply fails
        // all four checks.
        Rgba c = globalClass(e.id);
        EXPECT_EQ(c.r, e.r) << e.id;
        EXPECT_EQ(c.g, e.g) << e.id;
        EXPECT_EQ(c.b, e.b) << e.id;
        EXPECT_EQ(c.a, e.a) << e.id;
    }

    // Dark overrides AO001 and falls back to Default for the rest.
    ASSERT_EQ(uxt_theme_set_style(UXT_THEME_STYLE_DARK), UXT_THEME_ERROR_NONE);
    // AO001 has a Dark entry (red 0x80). B0712 has none and keeps its Default red 0x20.
    EXPECT_EQ(globalClass("AO001").r, 0x80);
    EXPECT_EQ(globalClass("B0712").r, 0x20);

    // Deleting the current table withdraws its colour classes.
    ASSERT_EQ(uxt_theme_delete_color_table(table), UXT_THEME_ERROR_NONE);
    // -1 means the colour class was deleted. With no current table, uxt_theme_get_color reports
    // NO_DATA even with null outputs.
    EXPECT_EQ(globalClass("AO001").r, -1);
    EXPECT_EQ(uxt_theme_get_color("AO001", nullptr, nullptr, nullptr, nullptr),
              UXT_THEME_ERROR_NO_DATA);
}

TEST_F(Uxt, FontTableAppliedAsTextClasses) {
    Eina_List* table = uxt_theme_add_font_table(data("font_table.xml").c_str());
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(uxt_theme_set_font_table(table), UXT_THEME_ERROR_NONE);
    const char* font = nullptr;
    Evas_Font_Size size = 0;
    // Only T011's size is checked; T022 is checked for its font name alone.
    ASSERT_TRUE(edje_text_class_get("T011", &font, &size));
    EXPECT_STREQ(font, "Sans:style=Bold");
    EXPECT_EQ(size, 32);
    ASSERT_TRUE(edje_text_class_get("T022", &font, &size));
    EXPECT_STREQ(font, "Sans");
    EXPECT_EQ(uxt_theme_delete_font_table(table), UXT_THEME_ERROR_NONE);
}

TEST_F(Uxt, BadTablesAreRefusedWithALog) {
    const struct {
        const char* name;
        const char* content;  // nullptr: use the file from the test data
    } cases[] = {
        {"corrupt_color_table.xml", nullptr},
        {"missing.xml", ""},  // not written: missing file
        {"empty.xml", " "},
        {"no_default.xml",
         "<ChangeableColorTable><Theme style=\"Dark\"><ChangeableColorInfo id=\"A\" "
         "color=\"#000000\"/></Theme></ChangeableColorTable>"},
        {"bad_hex.xml",
         "<ChangeableColorTable><Theme style=\"Default\"><ChangeableColorInfo id=\"A\" "
         "color=\"#GG0000\"/></Theme></ChangeableColorTable>"},
        {"dup_id.xml",
         "<ChangeableColorTable><Theme style=\"Default\"><ChangeableColorInfo id=\"A\" "
         "color=\"#000000\"/><ChangeableColorInfo id=\"A\" color=\"#000000\"/></Theme>"
         "</ChangeableColorTable>"},
        {"hue_range.xml",
         "<ChangeableColorTable><Theme style=\"Default\"><ChangeableColorInfo id=\"A\" hue=\"400\" "
         "saturation=\"1\" lightness=\"1\"/></Theme></ChangeableColorTable>"},
        {"bad_style.xml", "<ChangeableColorTable><Theme style=\"Neon\"/></ChangeableColorTable>"},
    };
    // Cases with null content read a file from the test data. The others use a path under the test
    // root: an empty string writes nothing, which gives a missing file, and a single space makes a
    // blank file.
    for (const auto& c : cases) {
        std::string path = data(c.name);
        if (c.content) {
            path = watch::test::root() + "/" + c.name;
            if (*c.content) watch::test::writeFile(c.name, c.content);
        }
        // The capture is made inside the loop, so the count covers only this add: exactly one UXT
        // entry matching the case name.
        watch::test::DlogCapture log;
        EXPECT_EQ(uxt_theme_add_color_table(path.c_str()), nullptr) << c.name;
        EXPECT_EQ(log.count("UXT", c.name), 1) << c.name;
    }
    EXPECT_EQ(uxt_theme_add_color_table(nullptr), nullptr);
    // A colour table file handed to the font reader is refused.
    EXPECT_EQ(uxt_theme_add_font_table(data("color_table.xml").c_str()), nullptr);

    EXPECT_EQ(uxt_theme_set_color_table(nullptr), UXT_THEME_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(uxt_theme_set_font_table(nullptr), UXT_THEME_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(uxt_theme_delete_color_table(nullptr), UXT_THEME_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(uxt_theme_delete_font_table(nullptr), UXT_THEME_ERROR_INVALID_PARAMETER);
    // 42 lies outside the style enum.
    EXPECT_EQ(uxt_theme_set_style(static_cast<uxt_theme_style_e>(42)),
              UXT_THEME_ERROR_INVALID_PARAMETER);

    // A font table is not a colour table.
    Eina_List* fonts = uxt_theme_add_font_table(data("font_table.xml").c_str());
    ASSERT_NE(fonts, nullptr);
    // Colour and font tables are registered apart, so a font handle is not a colour table. It is
    // then deleted through the font call.
    EXPECT_EQ(uxt_theme_set_color_table(fonts), UXT_THEME_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(uxt_theme_delete_font_table(fonts), UXT_THEME_ERROR_NONE);
}

TEST_F(Uxt, TablesNeedChangeableUi) {
    Eina_List* table = uxt_theme_add_color_table(data("color_table.xml").c_str());
    ASSERT_NE(table, nullptr);
    uxt_theme_set_changeable_ui_enabled(false);
    // The table stays registered while the switch is off, so the same handle is accepted again
    // once it is back on.
    EXPECT_EQ(uxt_theme_set_color_table(table), UXT_THEME_ERROR_NOT_PERMITTED);
    uxt_theme_set_changeable_ui_enabled(true);
    EXPECT_EQ(uxt_theme_set_color_table(table), UXT_THEME_ERROR_NONE);
    uxt_theme_delete_color_table(table);
}

// The package's own tables are in this format.
TEST_F(Uxt, PackageTablesParse) {
    const std::string dir = UXT_PACKAGE_TABLES;
    const std::string color = dir + "/com.vantrel.stopwatch_ChangeableColorInfo.xml";
    const std::string font = dir + "/com.vantrel.stopwatch_ChangeableFontInfo.xml";
    // Checking access first makes a missing package file fail with its path rather than as a null
    // table.
    ASSERT_EQ(access(color.c_str(), R_OK), 0) << color;
    ASSERT_EQ(access(font.c_str(), R_OK), 0) << font;
    watch::test::DlogCapture log;
    Eina_List* c = uxt_theme_add_color_table(color.c_str());
    Eina_List* f = uxt_theme_add_font_table(font.c_str());
    EXPECT_NE(c, nullptr);
    EXPECT_NE(f, nullptr);
    // Neither package table may cause any UXT log entry, not even a warning.
    EXPECT_EQ(log.count("UXT", ""), 0);
    uxt_theme_delete_color_table(c);
    uxt_theme_delete_font_table(f);
}
