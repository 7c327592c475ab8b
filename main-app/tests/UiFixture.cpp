/*
 * Implements the stopwatch UI fixture on a headless buffer canvas. The toolkit is set up once per
 * process, and prepareUiEnvironment sets up each case: package registration, region and
 * screen-reader keys, and a fake uptime file. SetUp then builds a window with a naviframe and
 * pushes the real main view. Every signal on the main layout is appended to _signals through
 * _onSignal, and takeSignals filters it to the controller's vocabulary. The remaining helpers read
 * texts, usage records, device state, pixels and hand angles from the running view.
 */
#include "UiFixture.h"

#include <Ecore_Evas.h>
#include <libintl.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <set>

#include "LoggingModel.h"
#include "StopwatchStrings.h"
#include "feedback.h"
#include "vconf.h"
#include "watch_device_state.h"
#include "watch_registry.h"
#include "watch_test.h"
#include "watch_usagelog_read.h"

namespace {

// Every signal the main view sends to its layout; theme-internal signals are not recorded.
const std::set<std::string> kVocabulary = {
    "play,enable",
    "play,disable",
    "pause,enable",
    "lap,enable",
    "lap,disable",
    "lap,default",
    "reset,enable",
    "bottom,button,bg,default",
    "bottom,button,bg,lap",
    "bottom,button,bg,disable",
    "bottom,button,bg,reset",
    "top,button,bg,start",
    "top,button,bg,stop",
    "top,button,bg,resume",
    "show,active,time",
    "show,default,time",
    "show,hour,time",
    "lap,count,vi1",
    "lap,count,vi2",
    "lap,count,default",
    "arrow,vi,enable",
    "arrow,vi,disable",
    "show,digital,lap",
    "hide,digital,lap",
    "bottom,button,padding,reset",
    "set,theme,digital",
    "set,theme,analog",
    "screen,init",
};

// The static flag makes elm_init and the text-domain binding run once per process; later calls
// return at once.
void initToolkitOnce() {
    static bool done = false;
    if (done) return;
    // Headless canvas unless the caller chose an engine (the test registration may not pass it).
    setenv("ELM_ENGINE", "buffer", 0);
    // Overwrite flag 0, like the engine line above, keeps any value the caller already set.
    setenv("ECORE_NO_SYSTEM_MODULES", "1", 0);
    setlocale(LC_ALL, "C.UTF-8");
    // prepareUiEnvironment sets LANGUAGE again with overwrite 1 on every case, so a language
    // chosen in one case does not carry into the next.
    setenv("LANGUAGE", "en", 1);
    elm_init(0, nullptr);
    elm_config_scroll_thumbscroll_enabled_set(EINA_TRUE);
    char dir[4096];
    // The catalogue comes from the staged tree; tr resolves through this binding, so it needs
    // initToolkitOnce to have run first.
    snprintf(dir, sizeof(dir), "%s/res/locale", WATCH_STAGE_DIR);
    bindtextdomain(_STOPWATCH_APP_DOMAIN, dir);
    bind_textdomain_codeset(_STOPWATCH_APP_DOMAIN, "UTF-8");
    done = true;
}

}  // namespace

std::ostream& operator<<(std::ostream& os, const UsageRecord& r) {
    return os << "{" << r.feature << ", " << r.extra << "}";
}

// Per gettext, a message id without a translation comes back unchanged.
std::string tr(const char* msgid) { return dgettext(_STOPWATCH_APP_DOMAIN, msgid); }

void prepareUiEnvironment() {
    initToolkitOnce();
    setenv("LANGUAGE", "en", 1);
    setenv("WATCH_APP_ID", _PKGNAME, 1);
    ASSERT_EQ(watch_registry_install(WATCH_MANIFEST, WATCH_STAGE_DIR), 0)
        << watch_registry_last_error();
    vconf_set_str("db/menu_widget/regionformat", "en_US.UTF-8");
    vconf_set_int("db/menu_widget/regionformat_time1224", VCONFKEY_TIME_FORMAT_24);
    vconf_set_bool("db/setting/accessibility/tts", 0);
    // The clock starts at a known 100 s; SetUp writes the same value again through setUptime.
    watch::test::writeFile("proc/uptime", "100.00 1.00\n");
}

void StopwatchUiTest::SetUp() {
    prepareUiEnvironment();
    setUptime(100.0);

    _window = new app_assist::WWindowController("stopwatch-ui-test", ELM_WIN_BASIC);
    _navi = new app_assist::WNaviframeController();
    ASSERT_TRUE(_window->attachBaseViewController(_navi));
    evas_object_resize(_window->getWindowObj(), 360, 360);
    evas_object_show(_window->getWindowObj());
    pushMainView();
}

void StopwatchUiTest::pushMainView() {
    Eext_Circle_Surface* surface = eext_circle_surface_conformant_add(_window->getConformantObj());
    _vc = new StopwatchViewController(surface);
    ASSERT_TRUE(_navi->push(_vc));
    ASSERT_NE(_vc->getLayout(), nullptr);
    _edje = elm_layout_edje_get(_vc->getLayout());
    // The "*" patterns match every emission and source; takeSignals does the filtering later.
    edje_object_signal_callback_add(_edje, "*", "*", _onSignal, this);
    watch::test::runLoopFor(0.05);
    // The window takes its content's minimum size at first; give it the watch's screen.
    evas_object_resize(_window->getWindowObj(), 360, 360);
    render();
    flush();
    // Signals from building and first rendering the view are dropped, so the first takeSignals
    // holds only what the case caused.
    _signals.clear();
}

void StopwatchUiTest::render() {
    Evas* evas = evas_object_evas_get(_window->getWindowObj());
    evas_smart_objects_calculate(evas);
    ecore_evas_manual_render(ecore_evas_ecore_evas_get(evas));
}

void StopwatchUiTest::TearDown() {
    // The callback is detached before the window goes, so nothing from teardown reaches _signals.
    if (_edje) edje_object_signal_callback_del_full(_edje, "*", "*", _onSignal, this);
    delete _window;  // destroys the naviframe and its views
    _window = nullptr;
    watch::test::runLoopFor(0.02);
    LoggingModel::destroy();
    feedback_deinitialize();
}

void StopwatchUiTest::_onSignal(void* data, Evas_Object*, const char* emission,
                                const char* source) {
    // A null emission or source is stored as an empty string.
    static_cast<StopwatchUiTest*>(data)->_signals.emplace_back(emission ? emission : "",
                                                               source ? source : "");
}

void StopwatchUiTest::setUptime(double seconds) {
    char line[64];
    // For example, 123.456 is written as "123.46 1.00\n"; the second field is always 1.00.
    snprintf(line, sizeof(line), "%.2f 1.00\n", seconds);
    watch::test::writeFile("proc/uptime", line);
}

void StopwatchUiTest::click(const char* source) {
    edje_object_signal_emit(_edje, "mouse,clicked,1", source);
    flush();
}

void StopwatchUiTest::clickTop() { click("top_event_receiver"); }

void StopwatchUiTest::clickBottom() { click("bottom_event_receiver"); }

void StopwatchUiTest::flush() {
    // A processed signal can queue further messages, so the queue is drained in up to four passes
    // rather than one.
    for (int i = 0; i < 4; ++i) edje_object_message_signal_recursive_process(_edje);
}

bool StopwatchUiTest::waitForTimeText(const std::string& text, double timeout) {
    return watch::test::runLoopUntil([&] { return _vc->getTextTotalTime() == text; }, timeout);
}

std::vector<std::string> StopwatchUiTest::takeSignals() {
    flush();
    std::vector<std::string> out;
    for (const auto& [emission, source] : _signals)
        if (source == "*" && kVocabulary.count(emission)) out.push_back(emission);
    _signals.clear();
    return out;
}

std::string StopwatchUiTest::partText(const char* part) const {
    const char* text = edje_object_part_text_get(_edje, part);
    return text ? text : "";
}

std::string StopwatchUiTest::panelText(const char* part) const {
    // Before the panel layout exists, every panel part reads as empty.
    if (_vc->getPanelLayout() == nullptr) return "";
    const char* text = edje_object_part_text_get(elm_layout_edje_get(_vc->getPanelLayout()), part);
    return text ? text : "";
}

std::vector<UsageRecord> StopwatchUiTest::usageLog() const {
    std::vector<UsageRecord> out;
    vantrel_log_manager_foreach_record(
        [](const vantrel_log_record* r, void* data) {
            static_cast<std::vector<UsageRecord>*>(data)->push_back(
                {r->feature ? r->feature : "(null)", r->extra ? r->extra : "(null)"});
            return true;
        },
        &out);
    return out;
}

int StopwatchUiTest::displayLockHolders() const {
    watch_device_lock_holder holders[4];
    // Holders are fetched into a buffer of four; the function's return value is passed through as
    // the count.
    return watch_device_lock_holders("display", holders, 4);
}

bool StopwatchUiTest::ongoingIconShown() const {
    watch_device_ongoing icon;
    return watch_device_ongoing_get(_PKGNAME, &icon) == 1;
}

int StopwatchUiTest::deviceEvents(const char* event, const char* detailPrefix) const {
    return watch_device_event_count(event, detailPrefix, 0);
}

std::vector<uint32_t> StopwatchUiTest::pixels(int x, int y, int w, int h) const {
    Ecore_Evas* ee = ecore_evas_ecore_evas_get(evas_object_evas_get(_window->getWindowObj()));
    int cw = 0, ch = 0;
    ecore_evas_geometry_get(ee, nullptr, nullptr, &cw, &ch);
    // With no buffer canvas, the result is an empty vector.
    const auto* canvas = static_cast<const uint32_t*>(ecore_evas_buffer_pixels_get(ee));
    std::vector<uint32_t> out;
    if (canvas == nullptr) return out;
    // The region is clipped to the canvas: x=350 and w=20 on a 360-wide canvas gives 10 pixels per
    // row.
    for (int row = y; row < y + h && row < ch; ++row)
        for (int col = x; col < x + w && col < cw; ++col) out.push_back(canvas[row * cw + col]);
    return out;
}

const Evas_Map* StopwatchUiTest::handMap(Evas_Object* hand) {
    if (hand == nullptr) return nullptr;
    // The rotation is carried by the hand layout's own edje object (see _updateRotationImage),
    // or else by the hand layout itself.
    for (Evas_Object* obj : {elm_layout_edje_get(hand), hand})
        if (obj && evas_object_map_enable_get(obj)) return evas_object_map_get(obj);
    return nullptr;
}

double StopwatchUiTest::handAngle(Evas_Object* hand) {
    const Evas_Map* map = handMap(hand);
    if (map == nullptr) return -1;
    // Points 0, 1, 2 are the top-left, top-right and bottom-right corners of the unrotated
    // object: the direction of the top edge, or of the right edge turned back by 90 degrees,
    // gives the rotation. Map points are whole pixels, so the longer edge is the precise one
    // (a hand is a narrow needle).
    Evas_Coord x0, y0, x1, y1, x2, y2, z;
    evas_map_point_coord_get(map, 0, &x0, &y0, &z);
    evas_map_point_coord_get(map, 1, &x1, &y1, &z);
    evas_map_point_coord_get(map, 2, &x2, &y2, &z);
    const double top = hypot(x1 - x0, y1 - y0);
    const double right = hypot(x2 - x1, y2 - y1);
    // An example with the top edge from (0,0) to (10,10): atan2(10,10) gives 45°. For a needle 4
    // wide and 100 tall, the right edge wins; unrotated, it runs (0,+100), so atan2(100,0) is 90°,
    // and minus 90° gives 0.
    double deg = top >= right
                     ? atan2(static_cast<double>(y1 - y0), static_cast<double>(x1 - x0))
                     : atan2(static_cast<double>(y2 - y1), static_cast<double>(x2 - x1)) - M_PI / 2;
    deg *= 180.0 / M_PI;
    while (deg < 0) deg += 360.0;
    while (deg >= 360.0) deg -= 360.0;
    return deg;
}
