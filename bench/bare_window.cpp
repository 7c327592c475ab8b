// The floor of any face built on the toolkit: a 360x360 window with one plain text object whose
// text changes 30 times a second, on the software X11 engine. Like the stopwatch, it shows a still
// "00:00.00" until a click starts it. scripts/measure-ui-cpu measures it beside the stopwatch. The
// window is titled "bare-window".
#include <Elementary.h>

#include <cstdio>

namespace {

Ecore_Animator* animator = nullptr;
double start = 0;

// The text of a running stopwatch ("mm:ss.cc"), so each frame draws as many glyphs as ours.
Eina_Bool onFrame(void* data) {
    const int hundredths = static_cast<int>((ecore_time_get() - start) * 100);
    char text[32];
    snprintf(text, sizeof text, "%02d:%02d.%02d", hundredths / 6000 % 60, hundredths / 100 % 60,
             hundredths % 100);
    evas_object_text_text_set(static_cast<Evas_Object*>(data), text);
    return ECORE_CALLBACK_RENEW;
}

void onClick(void* data, Evas*, Evas_Object*, void*) {
    if (animator) return;
    start = ecore_time_get();
    animator = ecore_animator_add(onFrame, data);
}

}  // namespace

int main(int argc, char** argv) {
    elm_init(argc, argv);
    elm_config_preferred_engine_set("software_x11");
    elm_policy_set(ELM_POLICY_QUIT, ELM_POLICY_QUIT_LAST_WINDOW_CLOSED);

    Evas_Object* win = elm_win_add(nullptr, "bare-window", ELM_WIN_BASIC);
    elm_win_title_set(win, "bare-window");
    elm_win_autodel_set(win, EINA_TRUE);

    // The whole window takes the click.
    Evas_Object* pad = evas_object_rectangle_add(evas_object_evas_get(win));
    evas_object_color_set(pad, 0, 0, 0, 0);
    evas_object_resize(pad, 360, 360);
    evas_object_show(pad);

    Evas_Object* text = evas_object_text_add(evas_object_evas_get(win));
    evas_object_text_font_set(text, "Sans", 56);
    evas_object_color_set(text, 255, 255, 255, 255);
    evas_object_move(text, 60, 140);
    evas_object_text_text_set(text, "00:00.00");
    evas_object_pass_events_set(text, EINA_TRUE);
    evas_object_show(text);

    ecore_animator_frametime_set(1.0 / 30.0);
    evas_object_event_callback_add(pad, EVAS_CALLBACK_MOUSE_UP, onClick, text);

    evas_object_resize(win, 360, 360);
    evas_object_show(win);
    elm_run();
    if (animator) ecore_animator_del(animator);
    elm_shutdown();
    return 0;
}
