// One frame callback of a running stopwatch on the real main view (buffer engine): read the
// uptime clock, redraw the digits, the panel copy and both hands, and deliver the signals it sent.
// Rendering is not included; BM_FrameAndRender adds one render of the 360x360 canvas. The floor
// of both is the frame of bench/bare-window, the least any face on the toolkit does: one plain
// text object on a 360x360 canvas of its own, set to the next "mm:ss.cc" (and rendered).
#include <Ecore_Evas.h>
#include <Elementary.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "StopwatchViewController.h"
#include "app_assist/WNaviframeController.h"
#include "app_assist/WWindowController.h"
#include "bench_root.h"
#include "watch_registry.h"

// Gives the benchmark access to the frame callback of the controller.
class StopwatchFrameProbe {
public:
    static Eina_Bool frame(StopwatchViewController* vc) {
        return StopwatchViewController::_onEcoreAnimatorCb(vc);
    }
};

namespace {

struct World {
    app_assist::WWindowController* window = nullptr;
    StopwatchViewController* vc = nullptr;
    std::string uptimePath;
    double uptime = 1234.56;
};

// Advances the fake uptime clock by one frame, so every frame draws new digits and angles.
void nextFrameTime(World& w) {
    w.uptime += 1.0 / 30.0;
    FILE* f = fopen(w.uptimePath.c_str(), "w");
    if (f) {
        fprintf(f, "%.2f 1.00\n", w.uptime);
        fclose(f);
    }
}

World& world() {
    static World w;
    if (w.vc) return w;
    static const BenchRoot root("frame-bench");
    setenv("HOME", root.path().c_str(), 1);
    setenv("ELM_ENGINE", "buffer", 1);
    setenv("ECORE_NO_SYSTEM_MODULES", "1", 1);
    setenv("WATCH_APP_ID", "com.vantrel.stopwatch-qx3", 1);
    unsetenv("DISPLAY");
    watch_registry_install(WATCH_MANIFEST, WATCH_STAGE_DIR);
    const std::string uptime = root.path() + "/proc";
    std::filesystem::create_directories(uptime);
    w.uptimePath = uptime + "/uptime";
    FILE* f = fopen(w.uptimePath.c_str(), "w");
    fputs("1234.56 1.00\n", f);
    fclose(f);

    elm_init(0, nullptr);
    w.window = new app_assist::WWindowController("frame-bench", ELM_WIN_BASIC);
    auto* navi = new app_assist::WNaviframeController();
    w.window->attachBaseViewController(navi);
    evas_object_resize(w.window->getWindowObj(), 360, 360);
    evas_object_show(w.window->getWindowObj());
    w.vc = new StopwatchViewController(
        eext_circle_surface_conformant_add(w.window->getConformantObj()));
    navi->push(w.vc);
    // Start it: a click on the top button.
    edje_object_signal_emit(elm_layout_edje_get(w.vc->getLayout()), "mouse,clicked,1",
                            "top_event_receiver");
    edje_object_message_signal_process(elm_layout_edje_get(w.vc->getLayout()));
    return w;
}

void BM_Frame(benchmark::State& state) {
    World& w = world();
    if (w.vc->getState() != StopwatchViewController::START) {
        state.SkipWithError("the stopwatch did not start");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        nextFrameTime(w);
        state.ResumeTiming();
        benchmark::DoNotOptimize(StopwatchFrameProbe::frame(w.vc));
        // The signals a frame emits are delivered by the main loop; that is part of its cost.
        edje_message_signal_process();
    }
}
BENCHMARK(BM_Frame);

void BM_FrameAndRender(benchmark::State& state) {
    World& w = world();
    Ecore_Evas* ee = ecore_evas_ecore_evas_get(evas_object_evas_get(w.window->getWindowObj()));
    for (auto _ : state) {
        state.PauseTiming();
        nextFrameTime(w);
        state.ResumeTiming();
        StopwatchFrameProbe::frame(w.vc);
        edje_message_signal_process();
        ecore_evas_manual_render(ee);
    }
}
BENCHMARK(BM_FrameAndRender);

// The bare window's canvas: one white text object on 360x360, as in bench/bare_window.cpp.
struct BareCanvas {
    Ecore_Evas* ee = nullptr;
    Evas_Object* text = nullptr;
    int hundredths = 0;
};

BareCanvas& bareCanvas() {
    static BareCanvas c;
    if (c.ee) return c;
    world();  // the toolkit, set up as for the real view
    c.ee = ecore_evas_buffer_new(360, 360);
    c.text = evas_object_text_add(ecore_evas_get(c.ee));
    evas_object_text_font_set(c.text, "Sans", 56);
    evas_object_color_set(c.text, 255, 255, 255, 255);
    evas_object_move(c.text, 60, 140);
    evas_object_show(c.text);
    ecore_evas_show(c.ee);
    return c;
}

// The next frame's text, 1/30 s on: every frame draws new hundredths.
void bareFrame(BareCanvas& c) {
    c.hundredths += 3;
    char text[32];
    snprintf(text, sizeof text, "%02d:%02d.%02d", c.hundredths / 6000 % 60, c.hundredths / 100 % 60,
             c.hundredths % 100);
    evas_object_text_text_set(c.text, text);
}

void BM_BareTextFrame(benchmark::State& state) {
    BareCanvas& c = bareCanvas();
    for (auto _ : state) bareFrame(c);
}
BENCHMARK(BM_BareTextFrame);

void BM_BareTextFrameAndRender(benchmark::State& state) {
    BareCanvas& c = bareCanvas();
    for (auto _ : state) {
        bareFrame(c);
        ecore_evas_manual_render(c.ee);
    }
}
BENCHMARK(BM_BareTextFrameAndRender);

}  // namespace

BENCHMARK_MAIN();
