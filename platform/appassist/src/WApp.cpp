#include "app_assist/WApp.h"

#include <Ecore_X.h>
#include <Efreet.h>
#include <locale.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "app_assist/WAppEventHandler.h"
#include "app_assist/WNaviframeController.h"
#include "app_assist/WUiTimer.h"
#include "app_assist/WWindowController.h"
#include "app_assist_log.h"
#include "app_common.h"
#include "app_event.h"
#include "instance.h"
#include "vconf.h"
#include "watch_launch.h"

namespace app_assist {

namespace {
const char* const kLanguageKey = "db/menu_widget/language";
WApp* g_current = nullptr;

// "de_DE.UTF-8" -> "de_DE:de" for gettext's LANGUAGE list.
std::string languageList(const std::string& locale) {
    std::string base = locale.substr(0, locale.find_first_of(".@"));
    std::string lang = base.substr(0, base.find('_'));
    if (base.empty()) return locale;
    return lang == base ? base : base + ":" + lang;
}
}  // namespace

struct WApp::Impl {
    explicit Impl(WApp* a) : app(a) {}
    WApp* app;
    WWindowController* wc = nullptr;
    Evas_Object* watchedWin = nullptr;
    Evas_Object* norenderWin = nullptr;  // the window whose rendering is held while paused
    bool clockHeld = false;              // the frame clock is stopped while paused
    Ecore_Animator_Source pausedClockSource = ECORE_ANIMATOR_SOURCE_TIMER;
    bool paused = true;
    bool shown = false;
    bool iconified = false;
    bool withdrawn = false;
    bool inLoop = false;
    bool terminating = false;
    std::string language;
    Ecore_Event_Handler* keyHandler = nullptr;
    Ecore_Event_Handler* exitHandler = nullptr;

    void updateVisibility() {
        if (terminating) return;
        bool visible = shown && !iconified && !withdrawn;
        if (visible && paused) {
            paused = false;
            holdRendering(false);
            app->onResume();
        } else if (!visible && !paused) {
            paused = true;
            app->onPause();
            holdRendering(true);
        }
    }

    // A window that cannot be seen is neither drawn nor ticked. The toolkit renders on the ticks
    // of the frame clock and asks for them as long as the canvas has changes; a canvas that is
    // not drawn keeps its changes, and the clock would go on waking the process every frame.
    // While the application is paused the clock is left to the application (a custom source
    // that nothing ticks) and the window is held from drawing; on resume both come back, and the
    // window draws what changed meanwhile.
    void holdRendering(bool hold) {
        if (hold && !clockHeld) {
            norenderWin = wc ? wc->getWindowObj() : nullptr;
            if (norenderWin) elm_win_norender_push(norenderWin);
            pausedClockSource = ecore_animator_source_get();
            ecore_animator_source_set(ECORE_ANIMATOR_SOURCE_CUSTOM);
            clockHeld = true;
        } else if (!hold && clockHeld) {
            if (norenderWin) elm_win_norender_pop(norenderWin);
            norenderWin = nullptr;
            ecore_animator_source_set(pausedClockSource);
            clockHeld = false;
        }
    }

    static void onShow(void* data, Evas*, Evas_Object*, void*) {
        auto* d = static_cast<Impl*>(data);
        d->shown = true;
        d->updateVisibility();
    }
    static void onHide(void* data, Evas*, Evas_Object*, void*) {
        auto* d = static_cast<Impl*>(data);
        d->shown = false;
        d->updateVisibility();
    }
    static void onIconified(void* data, Evas_Object*, void*) {
        auto* d = static_cast<Impl*>(data);
        d->iconified = true;
        d->updateVisibility();
    }
    static void onNormal(void* data, Evas_Object*, void*) {
        auto* d = static_cast<Impl*>(data);
        d->iconified = false;
        d->withdrawn = false;
        d->updateVisibility();
    }
    static void onWithdrawn(void* data, Evas_Object*, void*) {
        auto* d = static_cast<Impl*>(data);
        d->withdrawn = true;
        d->updateVisibility();
    }
    static void onFocusIn(void* data, Evas_Object* win, void*) {
        auto* d = static_cast<Impl*>(data);
        // A focused window is on screen.
        d->iconified = elm_win_iconified_get(win);
        d->withdrawn = elm_win_withdrawn_get(win);
        d->updateVisibility();
    }
    static void onDeleteRequest(void*, Evas_Object*, void*) {
        AA_LOG_I("window closed: ending the application");
        elm_exit();
    }
    static void onWinDel(void* data, Evas*, Evas_Object*, void*) {
        auto* d = static_cast<Impl*>(data);
        d->watchedWin = nullptr;
        d->norenderWin = nullptr;
    }

    void watchWindow() {
        Evas_Object* win = wc ? wc->getWindowObj() : nullptr;
        if (!win || win == watchedWin) return;
        watchedWin = win;
        evas_object_event_callback_add(win, EVAS_CALLBACK_SHOW, onShow, this);
        evas_object_event_callback_add(win, EVAS_CALLBACK_HIDE, onHide, this);
        evas_object_event_callback_add(win, EVAS_CALLBACK_DEL, onWinDel, this);
        evas_object_smart_callback_add(win, "iconified", onIconified, this);
        evas_object_smart_callback_add(win, "normal", onNormal, this);
        evas_object_smart_callback_add(win, "withdrawn", onWithdrawn, this);
        evas_object_smart_callback_add(win, "unwithdrawn", onNormal, this);
        evas_object_smart_callback_add(win, "focus,in", onFocusIn, this);
        evas_object_smart_callback_add(win, "delete,request", onDeleteRequest, this);
        shown = evas_object_visible_get(win);
    }

    void unwatchWindow() {
        holdRendering(false);
        if (!watchedWin) return;
        Evas_Object* win = watchedWin;
        watchedWin = nullptr;
        evas_object_event_callback_del_full(win, EVAS_CALLBACK_SHOW, onShow, this);
        evas_object_event_callback_del_full(win, EVAS_CALLBACK_HIDE, onHide, this);
        evas_object_event_callback_del_full(win, EVAS_CALLBACK_DEL, onWinDel, this);
        evas_object_smart_callback_del_full(win, "iconified", onIconified, this);
        evas_object_smart_callback_del_full(win, "normal", onNormal, this);
        evas_object_smart_callback_del_full(win, "withdrawn", onWithdrawn, this);
        evas_object_smart_callback_del_full(win, "unwithdrawn", onNormal, this);
        evas_object_smart_callback_del_full(win, "focus,in", onFocusIn, this);
        evas_object_smart_callback_del_full(win, "delete,request", onDeleteRequest, this);
    }

    // Brings the window to the front (a launch request reached the running app). Under a window
    // manager the activation request de-iconifies the window, and the manager's answer, the
    // toolkit's "normal", resumes the app. Setting the toolkit's iconified state here instead
    // would have it take the window for normal before the manager does and miss that answer:
    // the window would stay iconified in its eyes, paused and never drawn again.
    void raise() {
        Evas_Object* win = wc ? wc->getWindowObj() : nullptr;
        if (!win) return;
        if (!elm_win_xwindow_get(win)) {
            // A headless canvas has no window manager to answer: the request is the state.
            if (elm_win_iconified_get(win)) elm_win_iconified_set(win, EINA_FALSE);
            iconified = false;
            withdrawn = false;
        }
        evas_object_show(win);
        elm_win_raise(win);
        elm_win_activate(win);
        updateVisibility();
    }

    // Sends the window to the background (back on the last view). Under X the window manager is
    // asked to iconify it, and its answer, the toolkit's "iconified", pauses the app; as above,
    // the toolkit's own state is left for that answer to set.
    void lower() {
        Evas_Object* win = wc ? wc->getWindowObj() : nullptr;
        if (!win) return;
        if (Ecore_X_Window xwin = elm_win_xwindow_get(win)) {
            ecore_x_icccm_iconic_request_send(xwin, ecore_x_window_root_get(xwin));
            return;
        }
        elm_win_iconified_set(win, EINA_TRUE);
        iconified = true;  // the buffer engine reports no state change: count it here
        updateVisibility();
    }

    void applyLanguage(const char* locale, bool raiseEvent) {
        if (!locale || !*locale) return;
        language = locale;
        std::string list = languageList(locale);
        setenv("LANGUAGE", list.c_str(), 1);
        // LC_MESSAGES only when that locale exists: otherwise setlocale(LC_ALL, "") in
        // elm_language_set would refuse every category.
        if (setlocale(LC_MESSAGES, locale))
            setenv("LC_MESSAGES", locale, 1);
        else if (!setlocale(LC_MESSAGES, "C.UTF-8"))
            AA_LOG_W("no locale for %s; messages follow LANGUAGE=%s", locale, list.c_str());
        elm_language_set("");
        if (!raiseEvent) return;
        app_event_info_h info = app_event_info_create(APP_EVENT_LANGUAGE_CHANGED, locale, 0);
        WAppEventHandler::raise(APP_EVENT_LANGUAGE_CHANGED, info);
        if (info) app_event_info_destroy(info);
    }

    static void onLanguageKey(keynode_t* node, void* data) {
        auto* d = static_cast<Impl*>(data);
        const char* value = vconf_keynode_get_str(node);
        if (!value || !*value) {
            AA_LOG_W("language key cleared; keeping %s", d->language.c_str());
            return;
        }
        AA_LOG_I("language changed to %s", value);
        d->applyLanguage(value, true);
    }

    static Eina_Bool onKeyDown(void* data, int, void* event) {
        auto* d = static_cast<Impl*>(data);
        auto* ev = static_cast<Ecore_Event_Key*>(event);
        Evas_Object* win = d->wc ? d->wc->getWindowObj() : nullptr;
        if (!win || !ev || !ev->keyname) return ECORE_CALLBACK_PASS_ON;
        Ecore_Window id = elm_win_window_id_get(win);
        if (id && ev->window != id && ev->event_window != id) return ECORE_CALLBACK_PASS_ON;
        if (strcmp(ev->keyname, "Escape") == 0 || strcmp(ev->keyname, "BackSpace") == 0 ||
            strcmp(ev->keyname, "XF86Back") == 0) {
            d->app->handleBackKey();
            return ECORE_CALLBACK_DONE;
        }
        return ECORE_CALLBACK_PASS_ON;
    }

    static Eina_Bool onSignalExit(void*, int, void*) {
        AA_LOG_I("exit signal: ending the application");
        elm_exit();
        return ECORE_CALLBACK_DONE;
    }

    static void onRequest(app_control_h request, void* data) {
        auto* d = static_cast<Impl*>(data);
        if (d->terminating) return;
        d->app->onAppControl(request, false);
        d->raise();
    }
};

WApp::WApp() : _impl(new Impl(this)) {}

WApp::~WApp() {
    _impl->unwatchWindow();
    delete _impl->wc;
    delete _impl;
}

WApp* WApp::getInstance() { return g_current; }

bool WApp::isPaused() const { return _impl->paused; }

int WApp::start(int argc, char* argv[]) { return onStart(argc, argv); }

int WApp::onStart(int argc, char* argv[]) {
    if (g_current) {
        AA_LOG_E("start: an application is already running in this process");
        return 1;
    }
    if (!getenv("ELM_ENGINE") && !getenv("DISPLAY") && !getenv("WAYLAND_DISPLAY"))
        setenv("ELM_ENGINE", "buffer", 0);  // no display: run headless rather than fail
    // What the toolkit starts that an application here has no use for: the system modules
    // (power, hostname and locale watched over D-Bus; the settings come from vconf) and the
    // desktop-file cache daemon, which would outlive the application. Both cost start-up time,
    // and the bus watchers wake the process in the background. The environment may still ask
    // for the modules.
    setenv("ECORE_NO_SYSTEM_MODULES", "1", 0);
    efreet_cache_disable();
    elm_init(argc, argv);
    // A watch is a touch device: lists and panels follow a dragging finger (or pointer). The
    // default desktop profile leaves drag scrolling off.
    elm_config_scroll_thumbscroll_enabled_set(EINA_TRUE);
    g_current = this;
    Impl* d = _impl;

    InstanceClaim claim = claimInstance(Impl::onRequest, d, "application");
    if (claim == InstanceClaim::FORWARDED) {
        g_current = nullptr;
        elm_shutdown();
        return 0;
    }

    d->exitHandler = ecore_event_handler_add(ECORE_EVENT_SIGNAL_EXIT, Impl::onSignalExit, d);
    d->keyHandler = ecore_event_handler_add(ECORE_EVENT_KEY_DOWN, Impl::onKeyDown, d);

    // The language the device is set to, before any text is made.
    char* lang = vconf_get_str(kLanguageKey);
    if (lang && *lang) d->applyLanguage(lang, false);
    free(lang);
    vconf_notify_key_changed(kLanguageKey, Impl::onLanguageKey, d);

    int result = 0;
    if (!onCreate()) {
        AA_LOG_E("onCreate failed: the application ends");
        result = 1;
    } else {
        d->watchWindow();
        deliverFirstRequest([](app_control_h request,
                               void* app) { static_cast<WApp*>(app)->onAppControl(request, true); },
                            this);
        d->watchWindow();  // the window may have been made in onAppControl
        Evas_Object* win = d->wc ? d->wc->getWindowObj() : nullptr;
        if (win && !evas_object_visible_get(win))
            evas_object_show(win);
        else
            d->updateVisibility();
        d->inLoop = true;
        elm_run();
        d->inLoop = false;
        if (!d->paused) {
            d->paused = true;
            onPause();
        }
        d->terminating = true;
        onTerminate();
    }
    d->terminating = true;

    vconf_ignore_key_changed(kLanguageKey, Impl::onLanguageKey);
    if (d->keyHandler) ecore_event_handler_del(d->keyHandler);
    if (d->exitHandler) ecore_event_handler_del(d->exitHandler);
    d->keyHandler = d->exitHandler = nullptr;
    d->unwatchWindow();
    delete d->wc;  // the views go first, newest first, then the window
    d->wc = nullptr;
    WUiTimer::destroyAll();
    if (claim == InstanceClaim::CLAIMED) watch_instance_release();
    g_current = nullptr;
    elm_shutdown();
    return result;
}

bool WApp::onCreate() { return true; }

void WApp::onTerminate() {}

void WApp::onPause() {}

void WApp::onResume() {}

void WApp::onAppControl(app_control_h, bool) {}

bool WApp::attachWindowController(WWindowController* wc) {
    if (!wc) {
        AA_LOG_E("attachWindowController: no controller");
        return false;
    }
    if (wc == _impl->wc) return true;
    _impl->unwatchWindow();
    delete _impl->wc;
    _impl->wc = wc;
    if (g_current == this) _impl->watchWindow();
    return true;
}

WWindowController* WApp::getWindowController() const { return _impl->wc; }

void WApp::handleBackKey() {
    WWindowController* wc = _impl->wc;
    auto* nf = wc ? dynamic_cast<WNaviframeController*>(wc->getBaseViewController()) : nullptr;
    WContentViewController* top = nf ? nf->getTopView() : nullptr;
    if (!top) {
        _impl->lower();
        return;
    }
    if (!top->onPop()) return;  // the view keeps itself (e.g. it closed a panel)
    if (nf->getViewCount() > 1)
        nf->popTop();
    else
        _impl->lower();  // the last view stays; the app goes to the background
}

}  // namespace app_assist
