// Checks the compiled themes and translations of the package against what the application
// relies on: groups, parts, the effect of every signal, the button regions, the lap-list row
// styles, the panel's state signals, the colour and font tables, and the message catalogues.
#include <Elementary.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "uxt_theme.h"
#include "watch_test.h"

// Under the leak checker: the toolkit and its font and image libraries keep process-wide caches
// that they never free before exit. Only allocations made inside those libraries are exempt.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libeina.so\n"
           "leak:libeo.so\n"
           "leak:libevas.so\n"
           "leak:libecore\n"
           "leak:libedje.so\n"
           "leak:libelementary.so\n"
           "leak:libfontconfig.so\n"
           "leak:libfreetype.so\n"
           "leak:libharfbuzz.so\n";
}

namespace {

const std::string kRes = std::string(WATCH_STAGE_DIR) + "/res/";
const std::string kMainEdj = kRes + "edje/Stopwatch.edj";
const std::string kScrollerEdj = kRes + "edje/StopwatchScrollerTheme.edj";
const std::string kPanelEdj = kRes + "edje/StopwatchPanelTheme.edj";
const std::string kTables = std::string(WATCH_STAGE_DIR) + "/shared/res/tables/";

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A 360 x 360 buffer canvas whose edje objects play their transitions a hundred times faster, so
// a state can be read back as soon as its signal has been processed.
class ThemeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static bool initialised = false;
        if (!initialised) {
            // Headless canvas; set here as well because not every runner passes the
            // environment of the test registration through.
            setenv("ELM_ENGINE", "buffer", 0);
            setenv("ECORE_NO_SYSTEM_MODULES", "1", 0);
            static char arg0[] = "theme_test";
            static char* argv[] = {arg0, nullptr};
            elm_init(1, argv);
            initialised = true;
        }
    }

    void SetUp() override {
        _ee = ecore_evas_buffer_new(360, 360);
        ASSERT_NE(_ee, nullptr);
        ecore_evas_manual_render_set(_ee, EINA_TRUE);
        ecore_evas_show(_ee);
    }

    void TearDown() override {
        if (_ee) ecore_evas_free(_ee);
    }

    Evas_Object* load(const std::string& file, const char* group) {
        Evas_Object* o = edje_object_add(ecore_evas_get(_ee));
        EXPECT_TRUE(edje_object_file_set(o, file.c_str(), group)) << file << " " << group;
        edje_object_transition_duration_factor_set(o, 0.01);
        evas_object_move(o, 0, 0);
        evas_object_resize(o, 360, 360);
        evas_object_show(o);
        settle(o);
        return o;
    }

    // Delivers queued signals (also those broadcast to the groups inside), runs the programs
    // they start (and those these emit) and lays the object out.
    void settle(Evas_Object* o) {
        for (int i = 0; i < 6; ++i) {
            edje_object_message_signal_recursive_process(o);
            ecore_main_loop_iterate();
            // Rendering ticks the canvas animator that advances edje transitions.
            ecore_evas_manual_render(_ee);
            usleep(5000);
        }
        edje_object_calc_force(o);
        ecore_evas_manual_render(_ee);
    }

    std::string state(Evas_Object* o, const char* part) {
        double v = 0;
        const char* s = edje_object_part_state_get(o, part, &v);
        return s ? s : "";
    }

    // Pixels (ARGB) of a WxH region at (x, y) of the canvas, rendered now.
    std::vector<uint32_t> pixels(int x, int y, int w, int h) {
        ecore_evas_manual_render(_ee);
        const auto* all = static_cast<const uint32_t*>(ecore_evas_buffer_pixels_get(_ee));
        std::vector<uint32_t> region;
        for (int row = y; all && row < y + h; ++row)
            region.insert(region.end(), all + row * 360 + x, all + row * 360 + x + w);
        return region;
    }

    void click(int x, int y) {
        Evas* e = ecore_evas_get(_ee);
        evas_event_feed_mouse_move(e, x, y, 0, nullptr);
        evas_event_feed_mouse_down(e, 1, EVAS_BUTTON_NONE, 0, nullptr);
        evas_event_feed_mouse_up(e, 1, EVAS_BUTTON_NONE, 0, nullptr);
    }

    Ecore_Evas* _ee = nullptr;
};

// Records every signal an edje object emits or receives.
struct SignalLog {
    std::vector<std::string> seen;
    static void cb(void* data, Evas_Object*, const char* emission, const char* source) {
        static_cast<SignalLog*>(data)->seen.push_back(std::string(emission) + "|" + source);
    }
    bool has(const std::string& s) const {
        for (const auto& x : seen)
            if (x == s) return true;
        return false;
    }
};

TEST_F(ThemeTest, FilesHoldEveryGroupTheCodeLoads) {
    const struct {
        const std::string* file;
        const char* group;
    } cases[] = {
        {&kMainEdj, "layout.main"},
        {&kMainEdj, "clock_img_swallow"},
        {&kMainEdj, "second_hand"},
        {&kMainEdj, "mark_hand"},
        {&kMainEdj, "laptime_layout"},
        {&kMainEdj, "elm/layout/drawer/panel"},
        {&kMainEdj, "elm/genlist/item/prod/more_option_item/default"},
        {&kScrollerEdj, "elm/genlist/item/laplist_circle/default"},
        {&kScrollerEdj, "elm/genlist/item/laplist_empty/default"},
        {&kScrollerEdj, "elm/genlist/base/transparent"},
        {&kScrollerEdj, "elm/genlist/base/default"},
        {&kScrollerEdj, "elm/genlist/base/focus_bg"},
        {&kPanelEdj, "elm/scroller/panel/default"},
        {&kPanelEdj, "elm/scroller/panel/bottom/default"},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(edje_file_group_exists(c.file->c_str(), c.group)) << *c.file << " " << c.group;
}

TEST_F(ThemeTest, GroupsHoldEveryPartTheCodeWrites) {
    const struct {
        const std::string* file;
        const char* group;
        std::vector<const char*> parts;
    } cases[] = {
        {&kMainEdj,
         "layout.main",
         {"elm.swallow.body", "hour", "minute", "second", "msecond", "hour.digital",
          "minute.digital", "second.digital", "msecond.digital", "current.time", "top_btn",
          "bottom_btn", "top_event_receiver", "bottom_event_receiver", "lap_count", "lap_count_tmp",
          "digital.lap.1", "digital.lap.2", "digital.lap.touch.area"}},
        {&kMainEdj, "clock_img_swallow", {"second_body", "mark_body"}},
        {&kMainEdj,
         "laptime_layout",
         {"lap_title", "lap_time", "current.time", "elm.swallow.content"}},
        {&kMainEdj,
         "elm/layout/drawer/panel",
         {"elm.swallow.content", "elm.swallow.right", "elm.swallow.bg"}},
        {&kMainEdj,
         "elm/genlist/item/prod/more_option_item/default",
         {"selector,main_text", "selector,sub_text", "item,icon"}},
        {&kScrollerEdj,
         "elm/genlist/item/laplist_circle/default",
         {"index", "lap_text", "lap_text_small"}},
        {&kScrollerEdj, "elm/genlist/base/transparent", {"elm.swallow.content"}},
        {&kPanelEdj, "elm/scroller/panel/default", {"elm.swallow.content"}},
        {&kPanelEdj,
         "elm/scroller/panel/bottom/default",
         {"elm.swallow.content", "elm.event_area", "elm.panel_area"}},
    };
    for (const auto& c : cases) {
        Evas_Object* o = load(*c.file, c.group);
        for (const char* part : c.parts)
            EXPECT_TRUE(edje_object_part_exists(o, part)) << c.group << " lacks " << part;
        evas_object_del(o);
    }
}

// Each row: signals sent in order (source "*" unless given as "signal@source"), then the state
// that one part must end in. Every signal the view sends has a visible effect.
TEST_F(ThemeTest, EverySignalChangesTheLook) {
    const struct {
        const char* group;
        std::vector<const char*> signals;
        const char* part;
        const char* state;
    } cases[] = {
        {"layout.main", {"screen,init"}, "bottom_btn.bg", "default"},
        {"layout.main", {"play,disable"}, "top_btn", "disabled"},
        {"layout.main", {"play,disable"}, "top_btn.bg", "disabled"},
        {"layout.main", {"play,disable", "play,enable"}, "top_btn", "default"},
        {"layout.main", {"play,disable", "pause,enable"}, "top_btn", "default"},
        {"layout.main", {"top,button,bg,stop"}, "top_btn.bg", "stop"},
        {"layout.main", {"top,button,bg,resume"}, "top_btn.bg", "resume"},
        {"layout.main", {"top,button,bg,stop", "top,button,bg,start"}, "top_btn.bg", "default"},
        // The automatic stop at the time limit leaves the start control disabled.
        {"layout.main",
         {"play,enable", "reset,enable", "bottom,button,bg,reset", "top,button,bg,resume",
          "play,disable", "reset,enable"},
         "top_btn.bg",
         "disabled"},
        {"layout.main", {"top,button,bg,stop", "screen,init"}, "top_btn.bg", "default"},
        {"layout.main", {"lap,enable"}, "bottom_btn", "enabled"},
        {"layout.main", {"lap,disable"}, "bottom_btn", "disabled"},
        {"layout.main", {"lap,enable", "lap,default"}, "bottom_btn", "default"},
        {"layout.main", {"lap,disable", "reset,enable"}, "bottom_btn", "enabled"},
        {"layout.main", {"bottom,button,bg,lap"}, "bottom_btn.bg", "lap"},
        {"layout.main", {"bottom,button,bg,reset"}, "bottom_btn.bg", "reset"},
        {"layout.main", {"bottom,button,bg,disable"}, "bottom_btn.bg", "disabled"},
        {"layout.main",
         {"bottom,button,bg,lap", "bottom,button,bg,default"},
         "bottom_btn.bg",
         "default"},
        {"layout.main",
         {"bottom,button,bg,lap", "bottom,button,padding,reset"},
         "bottom_btn.bg",
         "default"},
        {"layout.main", {"show,active,time"}, "time.tint", "active"},
        {"layout.main", {"show,active,time", "show,default,time"}, "time.tint", "default"},
        {"layout.main", {"show,hour,time"}, "hour", "hour"},
        {"layout.main", {"show,hour,time"}, "minute.digital", "hour"},
        // Reset leaves hour mode.
        {"layout.main", {"show,hour,time", "show,default,time"}, "hour", "default"},
        {"layout.main", {"arrow,vi,enable"}, "arrow.clip", "visible"},
        {"layout.main", {"arrow,vi,enable", "arrow,vi,disable"}, "arrow.clip", "default"},
        {"layout.main", {"lap,count,vi1"}, "lap_count", "visible"},
        {"layout.main", {"lap,count,vi1", "lap,count,vi2"}, "lap_count_tmp", "above"},
        {"layout.main", {"lap,count,vi1", "lap,count,vi2"}, "lap_count", "visible"},
        {"layout.main", {"lap,count,vi1", "lap,count,default"}, "lapcount.clip", "default"},
        {"layout.main", {"show,digital,lap"}, "digital.laps.clip", "visible"},
        {"layout.main", {"show,digital,lap"}, "digital.lap.touch.area", "visible"},
        {"layout.main",
         {"show,digital,lap", "hide,digital,lap"},
         "digital.lap.touch.area",
         "default"},
        {"layout.main", {"set,theme,digital"}, "elm.swallow.body", "hidden"},
        {"layout.main", {"set,theme,digital"}, "time.digital.clip", "visible"},
        {"layout.main", {"set,theme,digital", "set,theme,analog"}, "elm.swallow.body", "default"},
        {"layout.main", {"set,theme,digital", "set,theme,analog"}, "time.digital.clip", "default"},
        {"second_hand", {"hide,second,hand"}, "clip", "hidden"},
        {"second_hand", {"hide,second,hand", "show,second,hand"}, "clip", "default"},
        {"mark_hand", {"show,lap@set_lap_mark"}, "clip", "visible"},
        {"mark_hand", {"show,lap@set_lap_mark", "disable,lap@unset_lap_mark"}, "clip", "default"},
        // The mark hand answers only its own sources.
        {"mark_hand", {"show,lap"}, "clip", "default"},
        {"laptime_layout", {"show,time"}, "time.clip", "visible"},
        {"laptime_layout", {"show,time", "hide,time"}, "time.clip", "default"},
        {"elm/genlist/item/prod/more_option_item/default",
         {"eext,state,highlighted@eext"},
         "ring",
         "highlighted"},
        {"elm/genlist/item/prod/more_option_item/default",
         {"eext,state,highlighted@eext", "eext,state,unhighlighted@eext"},
         "ring",
         "default"},
    };
    for (const auto& c : cases) {
        Evas_Object* o = load(kMainEdj, c.group);
        std::string trail;
        for (const char* sig : c.signals) {
            std::string s = sig, src = "*";
            auto at = s.find('@');
            if (at != std::string::npos) {
                src = s.substr(at + 1);
                s = s.substr(0, at);
            }
            edje_object_signal_emit(o, s.c_str(), src.c_str());
            settle(o);
            trail += " " + std::string(sig);
        }
        EXPECT_EQ(state(o, c.part), c.state) << c.group << ":" << trail << " -> " << c.part;
        evas_object_del(o);
    }
}

// The view's button callbacks listen to "mouse,clicked,*" from the two receivers; a tap
// anywhere in the regions the tests and users rely on must reach them, above everything.
TEST_F(ThemeTest, ButtonRegionsReceiveClicksAcrossTheirArea) {
    Evas_Object* o = load(kMainEdj, "layout.main");
    Evas_Object* dial = load(kMainEdj, "clock_img_swallow");
    edje_object_part_swallow(o, "elm.swallow.body", dial);
    edje_object_part_text_set(o, "top_btn", "Start");
    edje_object_part_text_set(o, "bottom_btn", "Lap");
    for (const char* s : {"screen,init", "lap,enable", "bottom,button,bg,lap", "arrow,vi,enable"})
        edje_object_signal_emit(o, s, "*");
    settle(o);

    SignalLog log;
    edje_object_signal_callback_add(o, "mouse,clicked,*", "*", SignalLog::cb, &log);
    const struct {
        const char* receiver;
        int x1, y1, x2, y2;  // the region that must be covered, inclusive
    } regions[] = {
        {"top_event_receiver", 120, 230, 239, 279},
        {"bottom_event_receiver", 120, 295, 239, 334},
    };
    for (const auto& r : regions) {
        int x, y, w, h;
        edje_object_part_geometry_get(o, r.receiver, &x, &y, &w, &h);
        EXPECT_LE(x, r.x1) << r.receiver;
        EXPECT_LE(y, r.y1) << r.receiver;
        EXPECT_GE(x + w - 1, r.x2) << r.receiver;
        EXPECT_GE(y + h - 1, r.y2) << r.receiver;
        const int points[][2] = {{r.x1, r.y1},
                                 {r.x2, r.y1},
                                 {r.x1, r.y2},
                                 {r.x2, r.y2},
                                 {(r.x1 + r.x2) / 2, (r.y1 + r.y2) / 2}};
        for (const auto& p : points) {
            log.seen.clear();
            click(p[0], p[1]);
            settle(o);
            EXPECT_TRUE(log.has(std::string("mouse,clicked,1|") + r.receiver))
                << r.receiver << " missed a click at " << p[0] << "," << p[1];
        }
    }
    // The digital lap lines are tappable only while shown.
    log.seen.clear();
    click(180, 200);
    settle(o);
    EXPECT_FALSE(log.has("mouse,clicked,1|digital.lap.touch.area"));
    edje_object_signal_emit(o, "set,theme,digital", "*");
    edje_object_signal_emit(o, "show,digital,lap", "*");
    settle(o);
    click(180, 200);
    settle(o);
    EXPECT_TRUE(log.has("mouse,clicked,1|digital.lap.touch.area"));
    evas_object_del(o);
}

// Hour mode must not push the running time off the round face: every digit part stays inside
// the circle, and the texts of one presentation never overlap.
TEST_F(ThemeTest, RunningTimeFitsTheFaceInEveryMode) {
    for (const char* presentation : {"set,theme,analog", "set,theme,digital"}) {
        for (const char* mode : {"show,active,time", "show,hour,time"}) {
            Evas_Object* o = load(kMainEdj, "layout.main");
            edje_object_signal_emit(o, presentation, "*");
            edje_object_signal_emit(o, mode, "*");
            const bool digital = strstr(presentation, "digital") != nullptr;
            const char* sfx = digital ? ".digital" : "";
            const std::string parts[] = {std::string("hour") + sfx, std::string("minute") + sfx,
                                         std::string("second") + sfx, std::string("msecond") + sfx};
            const char* texts[] = {"2", "59", "59", "99"};
            for (int i = 0; i < 4; ++i) edje_object_part_text_set(o, parts[i].c_str(), texts[i]);
            settle(o);
            int prevRight = -1;
            for (int i = strstr(mode, "hour") ? 0 : 1; i < 4; ++i) {
                int x, y, w, h;
                edje_object_part_geometry_get(o, parts[i].c_str(), &x, &y, &w, &h);
                EXPECT_GT(w, 0) << parts[i];
                // A text part sized to its text is a little narrower than the text's advance;
                // an ellipsizing part would then show "0..." in place of the digits.
                const Evas_Object* text = edje_object_part_object_get(o, parts[i].c_str());
                int tw = 0;
                evas_object_geometry_get(text, nullptr, nullptr, &tw, nullptr);
                EXPECT_TRUE(evas_object_text_ellipsis_get(text) < 0 ||
                            tw >= evas_object_text_horiz_advance_get(text))
                    << parts[i] << " cuts its digits";
                EXPECT_GE(x, prevRight)
                    << parts[i] << " overlaps its left neighbour (" << mode << ")";
                prevRight = x + w;
                // Both top corners lie inside the round face.
                for (int cx : {x, x + w}) {
                    const double dx = cx - 180.0, dy = y - 180.0;
                    EXPECT_LT(dx * dx + dy * dy, 178.0 * 178.0) << parts[i] << " leaves the face";
                }
            }
            evas_object_del(o);
        }
    }
}

// The view turns each hand about the dial centre, so every hand, laid out in its swallow on the
// dial, must be drawn at rest pointing at 60 with its shaft on the dial's vertical centre line,
// from the centre to near the rim. A hand covers only its needle: a frame repaints the needle's
// surroundings, not the whole dial.
TEST_F(ThemeTest, HandsPivotOnTheDialCentre) {
    const struct {
        const char* group;
        const char* swallow;
        const char* shaft;
    } hands[] = {{"second_hand", "second_body", "hand"}, {"mark_hand", "mark_body", "hand"}};
    Evas_Object* dial = load(kMainEdj, "clock_img_swallow");
    for (const auto& h : hands) {
        Evas_Object* o = load(kMainEdj, h.group);
        ASSERT_TRUE(edje_object_part_swallow(dial, h.swallow, o)) << h.swallow;
        settle(dial);
        settle(o);
        int ox, oy, ow, oh;
        evas_object_geometry_get(o, &ox, &oy, &ow, &oh);
        EXPECT_LE(ow, 40) << h.group << " covers more than its needle";
        int x, y, w, hgt;
        edje_object_part_geometry_get(o, h.shaft, &x, &y, &w, &hgt);
        x += ox;
        y += oy;
        EXPECT_NEAR(x + w / 2.0, 180.0, 1.0) << h.group;
        EXPECT_LT(y, 60) << h.group << " does not reach the rim";
        EXPECT_GE(y + hgt, 179) << h.group << " does not start at the centre";
    }
    evas_object_del(dial);
}

// A pixel of the dial's numerals or ticks: much brighter than the face under them.
bool isInk(uint32_t argb) { return ((argb >> 8) & 0xff) > 60; }

// The face's marks keep clear of the numerals: the lap-mark bead, turned to any numeral, covers
// none of its pixels (it sat right on them), and the bottom button ends well above the ink of the
// "30".
TEST_F(ThemeTest, MarksAndButtonsKeepClearOfTheNumerals) {
    Evas_Object* dial = load(kMainEdj, "clock_img_swallow");
    Evas_Object* mark = load(kMainEdj, "mark_hand");
    ASSERT_TRUE(edje_object_part_swallow(dial, "mark_body", mark));
    edje_object_signal_emit(mark, "show,lap", "set_lap_mark");
    settle(dial);
    settle(mark);
    // The numerals belong to the still dial inside the dial group.
    const char* numerals[] = {
        "dial.still:numeral.60", "dial.still:numeral.05", "dial.still:numeral.10",
        "dial.still:numeral.15", "dial.still:numeral.20", "dial.still:numeral.25",
        "dial.still:numeral.30", "dial.still:numeral.35", "dial.still:numeral.40",
        "dial.still:numeral.45", "dial.still:numeral.50", "dial.still:numeral.55"};
    for (int i = 0; i < 12; ++i) {
        int x, y, w, h;
        evas_object_geometry_get(edje_object_part_object_get(dial, numerals[i]), &x, &y, &w, &h);
        evas_object_hide(mark);
        const std::vector<uint32_t> bare = pixels(x, y, w, h);
        Evas_Map* map = evas_map_new(4);
        evas_map_util_points_populate_from_object(map, mark);
        evas_map_util_rotate(map, i * 30.0, 180, 180);
        evas_object_map_set(mark, map);
        evas_object_map_enable_set(mark, EINA_TRUE);
        evas_map_free(map);
        evas_object_show(mark);
        const std::vector<uint32_t> marked = pixels(x, y, w, h);
        int covered = 0;
        for (size_t k = 0; k < bare.size(); ++k) covered += isInk(bare[k]) && marked[k] != bare[k];
        EXPECT_EQ(covered, 0) << "the lap mark covers " << numerals[i];
    }
    evas_object_del(mark);

    // The first row of the "30" box with ink on it.
    int nx, ny, nw, nh;
    evas_object_geometry_get(edje_object_part_object_get(dial, "dial.still:numeral.30"), &nx, &ny,
                             &nw, &nh);
    const std::vector<uint32_t> numeral = pixels(nx, ny, nw, nh);
    int inkTop = ny + nh;
    for (size_t i = 0; i < numeral.size() && inkTop == ny + nh; ++i)
        if (isInk(numeral[i])) inkTop = ny + static_cast<int>(i) / nw;
    evas_object_del(dial);

    Evas_Object* face = load(kMainEdj, "layout.main");
    edje_object_signal_emit(face, "bottom,button,bg,lap", "*");
    settle(face);
    int px, py, pw, ph;
    edje_object_part_geometry_get(face, "bottom_btn.bg", &px, &py, &pw, &ph);
    EXPECT_GE(inkTop - (py + ph), 8) << "the bottom button crowds the 30";
    evas_object_del(face);
}

// The lap list asks the row for exactly the declared texts; without the "texts" data item a
// genlist never asks at all.
TEST_F(ThemeTest, LapRowStyleDeclaresItsTexts) {
    Evas_Object* win = elm_win_add(nullptr, "theme-test", ELM_WIN_BASIC);
    ASSERT_NE(win, nullptr);
    evas_object_resize(win, 360, 360);
    Elm_Theme* th = elm_theme_new();
    elm_theme_ref_set(th, nullptr);
    elm_theme_extension_add(th, kScrollerEdj.c_str());
    Evas_Object* list = elm_genlist_add(win);
    elm_object_theme_set(list, th);
    elm_object_style_set(list, "transparent");
    elm_genlist_mode_set(list, ELM_LIST_COMPRESS);
    elm_genlist_homogeneous_set(list, EINA_TRUE);
    evas_object_size_hint_weight_set(list, EVAS_HINT_EXPAND, EVAS_HINT_EXPAND);
    elm_win_resize_object_add(win, list);
    evas_object_show(list);
    evas_object_show(win);

    static std::set<std::string> asked;
    asked.clear();
    Elm_Genlist_Item_Class* lap = elm_genlist_item_class_new();
    lap->item_style = "laplist_circle";
    lap->func.text_get = [](void*, Evas_Object*, const char* part) -> char* {
        asked.insert(part);
        return strdup(
            "&#x200e;01\xE2\x88\xB6"
            "05.30");
    };
    Elm_Genlist_Item_Class* pad = elm_genlist_item_class_new();
    pad->item_style = "laplist_empty";
    elm_genlist_item_prepend(list, pad, nullptr, nullptr, ELM_GENLIST_ITEM_NONE, nullptr, nullptr);
    elm_genlist_item_prepend(list, lap, nullptr, nullptr, ELM_GENLIST_ITEM_NONE, nullptr, nullptr);
    elm_genlist_item_class_free(lap);
    elm_genlist_item_class_free(pad);

    EXPECT_TRUE(watch::test::runLoopUntil([] { return asked.size() >= 3; }, 5.0));
    EXPECT_EQ(asked, (std::set<std::string>{"index", "lap_text", "lap_text_small"}));
    evas_object_del(win);
    elm_theme_free(th);
}

// The panel's scroller reports its position; the theme turns it into the four state signals
// (source "elm") the view listens to on the panel.
TEST_F(ThemeTest, PanelScrollerEmitsTheStateSignals) {
    const struct {
        const char* in;
        const char* inSource;
        const char* out;
    } cases[] = {
        {"elm,action,show,up", "elm", "elm,state,unhold|elm"},
        {"elm,edge,bottom", "elm", "elm,state,active|elm"},
        {"mouse,down,1", "elm.swallow.content", "elm,state,hold|elm"},
        {"elm,edge,top", "elm", "elm,state,inactive|elm"},
    };
    for (const auto& c : cases) {
        Evas_Object* o = load(kPanelEdj, "elm/scroller/panel/default");
        SignalLog log;
        edje_object_signal_callback_add(o, "elm,state,*", "*", SignalLog::cb, &log);
        edje_object_signal_emit(o, c.in, c.inSource);
        settle(o);
        EXPECT_EQ(log.seen, std::vector<std::string>{c.out}) << c.in;
        evas_object_del(o);
    }
}

// The opening tags named `element` in an XML text, each as its raw text ("<Name a=\"1\" .../>").
std::vector<std::string> elements(const std::string& xml, const std::string& element) {
    std::vector<std::string> out;
    const std::string open = "<" + element + " ";
    for (size_t at = xml.find(open); at != std::string::npos; at = xml.find(open, at + 1)) {
        const size_t end = xml.find('>', at);
        if (end == std::string::npos) break;
        out.push_back(xml.substr(at, end - at + 1));
    }
    return out;
}

// The value of one attribute of such a tag; empty when absent.
std::string attribute(const std::string& tag, const std::string& name) {
    const std::string key = " " + name + "=\"";
    const size_t at = tag.find(key);
    if (at == std::string::npos) return "";
    const size_t start = at + key.size();
    return tag.substr(start, tag.find('"', start) - start);
}

// Reads a compiled gettext catalogue: msgid -> msgstr.
std::map<std::string, std::string> readMo(const std::string& path) {
    std::map<std::string, std::string> out;
    const std::string d = slurp(path);
    auto u32 = [&](size_t off) -> uint32_t {
        if (off + 4 > d.size()) return 0;
        uint32_t v;
        memcpy(&v, d.data() + off, 4);
        return v;
    };
    if (u32(0) != 0x950412deu) return out;
    const uint32_t n = u32(8), orig = u32(12), trans = u32(16);
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t ol = u32(orig + 8 * i), oo = u32(orig + 8 * i + 4);
        const uint32_t tl = u32(trans + 8 * i), to = u32(trans + 8 * i + 4);
        if (oo + ol > d.size() || to + tl > d.size()) return {};
        out[d.substr(oo, ol)] = d.substr(to, tl);
    }
    return out;
}

TEST_F(ThemeTest, EveryCatalogueTranslatesEveryMessage) {
    const char* ids[] = {
        "WDS_SWT_BUTTON_START_ABB",   "WDS_SWT_BUTTON_STOP_ABB3",
        "WDS_SWT_BUTTON_LAP_ABB",     "WDS_SWT_BUTTON_RESUME_ABB",
        "WDS_SWT_BUTTON_RESET_ABB",   "WDS_SWT_HEADER_1_LAP_ABB",
        "WDS_SWT_HEADER_PS_LAPS_ABB", "WDS_SWT_TMBODY_CHANGE_THEME_ABB",
        "WDS_SWT_TMBODY_ANALOG_ABB",  "WDS_SWT_TMBODY_DIGITAL_ABB",
    };
    std::istringstream langs(THEME_LANGUAGES);
    std::string lang;
    int count = 0;
    while (langs >> lang) {
        ++count;
        auto mo = readMo(kRes + "locale/" + lang + "/LC_MESSAGES/stopwatch-qx3.mo");
        ASSERT_FALSE(mo.empty()) << lang;
        for (const char* id : ids) {
            ASSERT_TRUE(mo.count(id)) << lang << " lacks " << id;
            EXPECT_FALSE(mo[id].empty()) << lang << " " << id;
            EXPECT_NE(mo[id], id) << lang << " " << id;
        }
        // The lap-count title is a printf format with exactly one string conversion.
        const std::string& laps = mo["WDS_SWT_HEADER_PS_LAPS_ABB"];
        const size_t first = laps.find('%');
        ASSERT_NE(first, std::string::npos) << lang;
        EXPECT_EQ(laps.compare(first, 2, "%s"), 0) << lang;
        EXPECT_EQ(laps.find('%', first + 1), std::string::npos) << lang;
    }
    EXPECT_GE(count, 4);
}

// The whole of a text at the font and size a TEXT part draws it with, in pixels.
int naturalWidth(Evas* evas, const Evas_Object* shown, const std::string& text) {
    const char* font = nullptr;
    int size = 0;
    evas_object_text_font_get(shown, &font, &size);
    Evas_Object* probe = evas_object_text_add(evas);
    evas_object_text_font_set(probe, font, size);
    evas_object_text_text_set(probe, text.c_str());
    const int width = evas_object_text_horiz_advance_get(probe);
    evas_object_del(probe);
    return width;
}

// Every label fits its part in every shipped language, at a legible size: a label too long for
// its part is drawn smaller, never cut. (The Arabic "Reset" was cut to "...".)
TEST_F(ThemeTest, LabelsFitTheirPartsInEveryLanguage) {
    const struct {
        const char* group;
        const char* part;
        std::vector<const char*> ids;
    } labels[] = {
        {"layout.main",
         "top_btn",
         {"WDS_SWT_BUTTON_START_ABB", "WDS_SWT_BUTTON_STOP_ABB3", "WDS_SWT_BUTTON_RESUME_ABB"}},
        {"layout.main", "bottom_btn", {"WDS_SWT_BUTTON_LAP_ABB", "WDS_SWT_BUTTON_RESET_ABB"}},
        {"laptime_layout", "lap_title", {"WDS_SWT_HEADER_1_LAP_ABB", "WDS_SWT_HEADER_PS_LAPS_ABB"}},
        {"elm/genlist/item/prod/more_option_item/default",
         "selector,main_text",
         {"WDS_SWT_TMBODY_CHANGE_THEME_ABB"}},
        {"elm/genlist/item/prod/more_option_item/default",
         "selector,sub_text",
         {"WDS_SWT_TMBODY_ANALOG_ABB", "WDS_SWT_TMBODY_DIGITAL_ABB"}},
    };
    std::istringstream langs(THEME_LANGUAGES);
    std::string lang;
    while (langs >> lang) {
        auto mo = readMo(kRes + "locale/" + lang + "/LC_MESSAGES/stopwatch-qx3.mo");
        ASSERT_FALSE(mo.empty()) << lang;
        for (const auto& l : labels) {
            Evas_Object* o = load(kMainEdj, l.group);
            for (const char* id : l.ids) {
                std::string text = mo[id];
                const size_t conversion = text.find("%s");
                if (conversion != std::string::npos) text.replace(conversion, 2, "99");
                edje_object_part_text_set(o, l.part, text.c_str());
                settle(o);
                int width = 0;
                edje_object_part_geometry_get(o, l.part, nullptr, nullptr, &width, nullptr);
                const Evas_Object* shown = edje_object_part_object_get(o, l.part);
                int size = 0;
                evas_object_text_font_get(shown, nullptr, &size);
                EXPECT_LE(naturalWidth(ecore_evas_get(_ee), shown, text), width)
                    << lang << " " << id << " is cut in " << l.part;
                EXPECT_GE(size, 11) << lang << " " << id << " is too small to read";
            }
            evas_object_del(o);
        }
    }
}

// The colour and font tables name exactly the classes the themes declare, with the same
// defaults, so applying a table really recolours (and re-fonts) the face.
TEST_F(ThemeTest, TablesMatchTheThemeClasses) {
    std::map<std::string, std::string> colours;  // id -> #RRGGBBAA
    const std::string cxml = slurp(kTables + "com.vantrel.stopwatch_ChangeableColorInfo.xml");
    for (const std::string& tag : elements(cxml, "ChangeableColorInfo")) {
        const std::string colour = attribute(tag, "color");
        ASSERT_EQ(colour.size(), 9u) << tag;  // "#RRGGBBAA"
        colours[attribute(tag, "id")] = colour.substr(1);
    }
    ASSERT_FALSE(colours.empty());
    EXPECT_TRUE(colours.count("AO0288") && colours.count("B0712"));

    std::map<std::string, std::pair<std::string, int>> fonts;  // id -> (edje font, size)
    const std::string fxml = slurp(kTables + "com.vantrel.stopwatch_ChangeableFontInfo.xml");
    for (const std::string& tag : elements(fxml, "ChangeableFontInfo")) {
        std::string font = attribute(tag, "typeface");
        const std::string style = attribute(tag, "style");
        if (!style.empty()) font += ":style=" + style;
        fonts[attribute(tag, "id")] = {font, std::stoi(attribute(tag, "size"))};
    }
    ASSERT_FALSE(fonts.empty());

    std::set<std::string> seenColours, seenFonts;
    for (const std::string* file : {&kMainEdj, &kScrollerEdj, &kPanelEdj}) {
        Eina_File* f = eina_file_open(file->c_str(), EINA_FALSE);
        ASSERT_NE(f, nullptr) << *file;
        Eina_Iterator* it = edje_mmap_color_class_iterator_new(f);
        void* data;
        EINA_ITERATOR_FOREACH(it, data) {
            auto* cc = static_cast<Edje_Color_Class*>(data);
            char hex[9];
            snprintf(hex, sizeof hex, "%02X%02X%02X%02X", cc->r, cc->g, cc->b, cc->a);
            ASSERT_TRUE(colours.count(cc->name))
                << *file << ": colour class " << cc->name << " not in the table";
            EXPECT_EQ(colours[cc->name], hex) << cc->name;
            seenColours.insert(cc->name);
        }
        eina_iterator_free(it);
        it = edje_mmap_text_class_iterator_new(f);
        EINA_ITERATOR_FOREACH(it, data) {
            auto* tc = static_cast<Edje_Text_Class*>(data);
            ASSERT_TRUE(fonts.count(tc->name))
                << *file << ": text class " << tc->name << " not in the table";
            EXPECT_EQ(fonts[tc->name].first, tc->font) << tc->name;
            EXPECT_EQ(fonts[tc->name].second, (int)tc->size) << tc->name;
            seenFonts.insert(tc->name);
        }
        eina_iterator_free(it);
        eina_file_close(f);
    }
    for (const auto& c : colours)
        EXPECT_TRUE(seenColours.count(c.first)) << c.first << " is used by no theme";
    for (const auto& t : fonts)
        EXPECT_TRUE(seenFonts.count(t.first)) << t.first << " is used by no theme";
}

// The platform's theme library accepts both tables as they are installed and applies them as
// the colour and text classes the themes use.
TEST_F(ThemeTest, PlatformAppliesTheTables) {
    ASSERT_EQ(uxt_theme_set_changeable_ui_enabled(true), UXT_THEME_ERROR_NONE);
    Eina_List* colours = uxt_theme_add_color_table(
        (kTables + "com.vantrel.stopwatch_ChangeableColorInfo.xml").c_str());
    Eina_List* fonts = uxt_theme_add_font_table(
        (kTables + "com.vantrel.stopwatch_ChangeableFontInfo.xml").c_str());
    ASSERT_NE(colours, nullptr);
    ASSERT_NE(fonts, nullptr);
    EXPECT_EQ(uxt_theme_set_color_table(colours), UXT_THEME_ERROR_NONE);
    EXPECT_EQ(uxt_theme_set_font_table(fonts), UXT_THEME_ERROR_NONE);

    int r, g, b, a;
    ASSERT_EQ(uxt_theme_get_color("AO0232", &r, &g, &b, &a), UXT_THEME_ERROR_NONE);  // stop button
    EXPECT_EQ((std::vector<int>{r, g, b, a}), (std::vector<int>{229, 72, 77, 255}));
    int r2, g2, b2, a2, r3, g3, b3, a3;
    ASSERT_TRUE(
        edje_color_class_get("AO0232", &r, &g, &b, &a, &r2, &g2, &b2, &a2, &r3, &g3, &b3, &a3));
    EXPECT_EQ((std::vector<int>{r, g, b, a}), (std::vector<int>{229, 72, 77, 255}));
    const char* font = nullptr;
    Evas_Font_Size size = 0;
    ASSERT_TRUE(edje_text_class_get("T0201", &font, &size));
    EXPECT_STREQ(font, "Sans");
    EXPECT_EQ(size, 56);

    EXPECT_EQ(uxt_theme_delete_color_table(colours), UXT_THEME_ERROR_NONE);
    EXPECT_EQ(uxt_theme_delete_font_table(fonts), UXT_THEME_ERROR_NONE);
}

}  // namespace
