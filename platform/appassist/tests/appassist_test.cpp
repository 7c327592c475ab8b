/*
 * Drives the framework end to end under gtest. Each test starts a real app or service loop while a
 * Script feeds it steps through an Ecore timer. Hook calls are recorded in g_log as "name:hook"
 * strings, which the tests compare in order. RecView logs every content-view hook, and TestApp
 * builds a window with a naviframe and pushes view A on the first launch request. pressKey injects
 * key events the way the window system delivers them.
 */
#include <Ecore_Input.h>
#include <Elementary.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "app_assist/WApp.h"
#include "app_assist/WAppEventHandler.h"
#include "app_assist/WNaviframeController.h"
#include "app_assist/WServiceApp.h"
#include "app_assist/WUiTimer.h"
#include "app_assist/WWindowController.h"
#include "app_common.h"
#include "app_event.h"
#include "vconf.h"
#include "watch_launch.h"
#include "watch_registry.h"
#include "watch_test.h"

using namespace app_assist;

namespace {

// Cleared in SetUp and inside steps, so each comparison sees only the hooks since the last clear.
std::vector<std::string> g_log;

void note(const std::string& s) { g_log.push_back(s); }

class RecView : public WContentViewController {
public:
    explicit RecView(std::string name) : _n(std::move(name)) {}
    ~RecView() override { note(_n + ":~"); }
    bool onCreate(void* param) override {
        note(_n + ":onCreate" + (param ? "(param)" : ""));
        return true;
    }
    Evas_Object* onCreateView(Evas_Object* parent, void*) override {
        note(_n + ":onCreateView");
        Evas_Object* box = elm_box_add(parent);
        Evas_Object* child = evas_object_rectangle_add(evas_object_evas_get(parent));
        elm_box_pack_end(box, child);
        evas_object_show(child);
        _child = child;
        return box;
    }
    void onCreated() override { note(_n + ":onCreated"); }
    void onDestroy() override {
        // The objects must still exist here.
        bool alive = getEvasObj() && evas_object_evas_get(_child) != nullptr;
        note(_n + ":onDestroy" + (alive ? "" : "(objects gone)"));
    }
    Elm_Object_Item* onPushToNaviframe(Evas_Object* nf) override {
        note(_n + ":onPushToNaviframe");
        return WContentViewController::onPushToNaviframe(nf);
    }
    void onPushed(Elm_Object_Item* item) override {
        // push() sets the navi item before onPushed, so a mismatch shows up as "(wrong item)".
        note(_n + (item == getNaviItem() ? ":onPushed" : ":onPushed(wrong item)"));
    }
    bool onPop() override {
        note(_n + ":onPop");
        return popResult;
    }
    void onBecomeTop() override { note(_n + ":onBecomeTop"); }

    // Decides what onPop returns: false keeps the view on the stack.
    bool popResult = true;

private:
    std::string _n;
    Evas_Object* _child = nullptr;
};

// Runs steps one after the other on the main loop; a step returns true when it is done (it is
// polled until then). After the last step, or at the deadline, the application loop ends.
class Script {
public:
    using Step = std::function<bool()>;
    explicit Script(std::vector<Step> steps, double deadline = 20.0) : _steps(std::move(steps)) {
        ecore_init();
        _deadline = ecore_time_get() + deadline;
        // Polled every 0.01 s; the timer joins the main loop that runs next, so the script is
        // built before app.start.
        _timer = ecore_timer_add(0.01, _tick, this);
    }
    ~Script() {
        if (_timer) ecore_timer_del(_timer);
        ecore_shutdown();
    }
    bool finished() const { return _index == _steps.size(); }
    size_t index() const { return _index; }

private:
    static Eina_Bool _tick(void* data) {
        auto* s = static_cast<Script*>(data);
        // Steps wait until the application exists or _service is set. After that, each tick runs
        // as many steps as return true and stops at the first false one, which is retried on the
        // next tick.
        if (!WApp::getInstance() && !s->_service) return ECORE_CALLBACK_RENEW;  // not started yet
        while (s->_index < s->_steps.size() && s->_steps[s->_index]()) s->_index++;
        if (s->_index == s->_steps.size() || ecore_time_get() > s->_deadline) {
            // Cleared because returning CANCEL makes Ecore delete the timer, which the destructor
            // would otherwise delete again.
            s->_timer = nullptr;
            elm_exit();
            return ECORE_CALLBACK_CANCEL;
        }
        return ECORE_CALLBACK_RENEW;
    }

public:
    bool _service = false;

private:
    std::vector<Step> _steps;
    size_t _index = 0;
    double _deadline;
    Ecore_Timer* _timer;
};

class TestApp : public WApp {
public:
    bool onCreate() override {
        note("app:onCreate");
        // The naviframe is attached as the window's base controller, so pushes have a naviframe to
        // go into.
        auto* wc = new WWindowController("appassist-test", ELM_WIN_BASIC);
        attachWindowController(wc);
        nf = new WNaviframeController();
        wc->attachBaseViewController(nf);
        return true;
    }
    void onAppControl(app_control_h request, bool first) override {
        note(std::string("app:onAppControl(") + (request ? "request" : "null") + "," +
             (first ? "true" : "false") + ")");
        // Only the first launch pushes A; later requests are just logged.
        if (first) {
            first_ = new RecView("A");
            nf->push(first_);
        }
    }
    void onPause() override { note("app:onPause"); }
    void onResume() override { note("app:onResume"); }
    void onTerminate() override { note("app:onTerminate"); }

    WNaviframeController* nf = nullptr;
    RecView* first_ = nullptr;
};

// A key press as the window system delivers it.
void pressKey(Evas_Object* win, const char* keyname) {
    // Zero-filled so unset fields are null; the free callback releases the event after dispatch.
    auto* ev = static_cast<Ecore_Event_Key*>(calloc(1, sizeof(Ecore_Event_Key)));
    ev->keyname = keyname;
    ev->key = keyname;
    // Addressed to the window so its key handling sees a press on that window.
    ev->window = ev->event_window = elm_win_window_id_get(win);
    ecore_event_add(
        ECORE_EVENT_KEY_DOWN, ev, [](void*, void* e) { free(e); }, nullptr);
}

int count(const std::string& what) { return (int)std::count(g_log.begin(), g_log.end(), what); }

class AppAssist : public ::testing::Test {
protected:
    // Elementary stays up for the whole binary: it does not survive repeated init/shutdown.
    static void SetUpTestSuite() {
        // The buffer engine needs no display, and overwrite 0 keeps an engine already chosen by
        // whoever runs the tests.
        setenv("ELM_ENGINE", "buffer", 0);
        elm_init(0, nullptr);
    }
    static void TearDownTestSuite() { elm_shutdown(); }
    void SetUp() override {
        g_log.clear();
        // Without an app id claimInstance runs unclaimed, so only tests that set it use the launch
        // registry.
        unsetenv("WATCH_APP_ID");
    }
};

}  // namespace

TEST_F(AppAssist, ViewHooksBackKeyAndTeardownOrder) {
    TestApp app;
    RecView* b = nullptr;
    // The first step waits for the first resume, by which time A has been pushed.
    Script script({
        [&] { return count("app:onResume") == 1; },
        [&] {
            g_log.clear();
            b = new RecView("B");
            int param = 0;
            // The name and a non-null param reach onCreate, hence "B:onCreate(param)".
            EXPECT_TRUE(app.nf->push(b, "b", &param));
            EXPECT_EQ(app.nf->getTopView(), b);
            EXPECT_EQ(b->getNaviframeController(), app.nf);
            return true;
        },
        [&] {
            // The order follows push(): create() gives onCreate, onCreateView and onCreated, then
            // come onPushToNaviframe and onPushed.
            EXPECT_EQ(g_log, (std::vector<std::string>{"B:onCreate(param)", "B:onCreateView",
                                                       "B:onCreated", "B:onPushToNaviframe",
                                                       "B:onPushed"}));
            // onPop false keeps the view.
            g_log.clear();
            b->popResult = false;
            // With popResult false, onPop is logged once and B stays.
            app.handleBackKey();
            EXPECT_EQ(app.nf->getTopView(), b);
            // onPop true pops and destroys it while its objects exist; A is on top again.
            b->popResult = true;
            app.handleBackKey();
            // One onPop line per handleBackKey call; only the second destroys B, with onDestroy
            // before its destructor, and then A is told it is on top.
            EXPECT_EQ(g_log, (std::vector<std::string>{"B:onPop", "B:onPop", "B:onDestroy", "B:~",
                                                       "A:onBecomeTop"}));
            EXPECT_EQ(app.nf->getViewCount(), 1u);
            EXPECT_FALSE(app.isPaused());
            return true;
        },
        [&] {
            // A view that cannot be built is refused and deleted.
            class Empty : public WContentViewController {
            public:
                Evas_Object* onCreateView(Evas_Object*, void*) override { return nullptr; }
                ~Empty() override { note("Empty:~"); }
            };
            // Empty builds no object, so push() destroys it and its destructor logs once.
            EXPECT_FALSE(app.nf->push(new Empty()));
            EXPECT_EQ(count("Empty:~"), 1);
            EXPECT_FALSE(app.nf->push(nullptr));
            EXPECT_EQ(app.nf->getViewCount(), 1u);
            // Escape and Backspace are the back key.
            g_log.clear();
            // A refuses to pop, so each back key only logs A:onPop and A stays.
            static_cast<RecView*>(app.nf->getTopView())->popResult = false;
            pressKey(app.getWindowController()->getWindowObj(), "Escape");
            pressKey(app.getWindowController()->getWindowObj(), "BackSpace");
            // "a" is not a back key, so the next step waits for exactly two A:onPop lines, from
            // Escape and BackSpace.
            pressKey(app.getWindowController()->getWindowObj(), "a");
            return true;
        },
        [&] { return count("A:onPop") == 2; },
        [&] {
            // C is left on the stack to check the teardown order.
            app.nf->push(new RecView("C"));
            g_log.clear();
            return true;
        },
    });
    // Returns 0 once the script's elm_exit ends the loop; if finished() is false, the failure
    // message names the step where it stalled.
    EXPECT_EQ(app.start(0, nullptr), 0);
    EXPECT_TRUE(script.finished()) << "stuck at step " << script.index();
    // The views go after onTerminate, newest first, each with its objects still there.
    EXPECT_EQ(g_log, (std::vector<std::string>{"app:onPause", "app:onTerminate", "C:onDestroy",
                                               "C:~", "A:onDestroy", "A:~"}));
}

TEST_F(AppAssist, PauseResumeBackToBackgroundAndLaunchRequest) {
    const char* manifest =
        "<manifest package=\"com.example.aa\" version=\"1.0\">"
        "<ui-application appid=\"com.example.aa-ui\" exec=\"bin/aa-ui\" type=\"ui\"/>"
        "</manifest>";
    // Installs a UI app manifest into the test registry root; with WATCH_APP_ID naming that app,
    // start() claims a real instance.
    ASSERT_EQ(watch_registry_install_data(manifest, -1, watch::test::root().c_str(), nullptr), 0);
    setenv("WATCH_APP_ID", "com.example.aa-ui", 1);

    TestApp app;
    int launchResult = -1;
    Script script({
        [&] { return count("app:onResume") == 1; },
        [&] {
            EXPECT_EQ(count("app:onAppControl(request,true)"), 1);
            // 1 while this process holds the claim; it must drop to 0 after start() returns.
            EXPECT_EQ(watch_app_running("com.example.aa-ui", nullptr), 1);
            // Hiding and showing the window pauses and resumes, once each.
            Evas_Object* win = app.getWindowController()->getWindowObj();
            evas_object_hide(win);
            // Hidden twice but paused only once, as the pause count below checks.
            evas_object_hide(win);
            EXPECT_TRUE(app.isPaused());
            evas_object_show(win);
            EXPECT_EQ(count("app:onPause"), 1);
            EXPECT_EQ(count("app:onResume"), 2);
            // Back on the last view: the view stays, the app goes to the background.
            app.handleBackKey();
            EXPECT_EQ(count("A:onPop"), 1);
            EXPECT_EQ(count("A:onDestroy"), 0);
            EXPECT_TRUE(app.isPaused());
            EXPECT_EQ(count("app:onPause"), 2);
            // A launch request for the running app brings it back.
            launchResult = watch_launch_app("com.example.aa-ui", nullptr);
            return true;
        },
        [&] { return count("app:onAppControl(request,false)") == 1 && count("app:onResume") == 3; },
        [&] {
            EXPECT_EQ(launchResult, 0);
            EXPECT_FALSE(app.isPaused());
            EXPECT_EQ(app.nf->getTopView(), app.first_);
            // SIGTERM ends the application like a close.
            kill(getpid(), SIGTERM);
            return true;
        },
        [&] { return false; },  // wait for the signal to end the loop
    });
    EXPECT_EQ(app.start(0, nullptr), 0);
    EXPECT_EQ(script.index(), 4u);  // ended by the signal, not by the script
    // The log is dumped only when something other than the signal ended the loop.
    if (script.index() != 4u) {
        for (const auto& l : g_log) fprintf(stderr, "log: %s\n", l.c_str());
        fprintf(stderr, "launch result %d\n", launchResult);
    }
    EXPECT_EQ(count("app:onTerminate"), 1);
    EXPECT_EQ(count("A:onDestroy"), 1);
    EXPECT_EQ(count("app:onAppControl(request,true)"), 1);
    EXPECT_EQ(watch_app_running("com.example.aa-ui", nullptr), 0);  // released
}

TEST_F(AppAssist, LanguageKeySetsLocaleAndRaisesEvent) {
    // Read at start: "de_DE.UTF-8" becomes LANGUAGE "de_DE:de", as checked after the loop.
    ASSERT_EQ(vconf_set_str("db/menu_widget/language", "de_DE.UTF-8"), 0);
    unsetenv("LANGUAGE");
    std::string startLanguage;
    std::vector<std::string> seen;
    int removedCalls = 0;

    class LangApp : public TestApp {
    public:
        bool onCreate() override {
            // The user data is the member pointer assigned below, which must be set before start()
            // runs onCreate.
            handler.addEventHandler(
                APP_EVENT_LANGUAGE_CHANGED,
                [](app_event_info_h info, void* data) {
                    char* lang = nullptr;
                    app_event_get_language(info, &lang);
                    static_cast<std::vector<std::string>*>(data)->push_back(lang ? lang : "");
                    free(lang);
                },
                seen);
            removed = new WAppEventHandler();
            removed->addEventHandler(
                APP_EVENT_LANGUAGE_CHANGED,
                [](app_event_info_h, void* d) { ++*static_cast<int*>(d); }, removedCalls);
            delete removed;  // a destroyed registration never fires
            // APP_EVENT_MAX lies outside the accepted range and is refused.
            EXPECT_EQ(handler.addEventHandler(
                          APP_EVENT_MAX, [](app_event_info_h, void*) {}, nullptr),
                      APP_ERROR_INVALID_PARAMETER);
            return TestApp::onCreate();
        }
        WAppEventHandler handler;
        WAppEventHandler* removed = nullptr;
        void* seen = nullptr;
        void* removedCalls = nullptr;
    } app;
    // Assigned before start(), which runs onCreate and passes these pointers to the handlers as
    // user data.
    app.seen = &seen;
    app.removedCalls = &removedCalls;

    Script script({
        [&] {
            const char* l = getenv("LANGUAGE");
            startLanguage = l ? l : "";
            // Changing the key raises APP_EVENT_LANGUAGE_CHANGED; the next step waits until the
            // handler records the new value.
            EXPECT_EQ(vconf_set_str("db/menu_widget/language", "ko_KR.UTF-8"), 0);
            return true;
        },
        [&] { return seen.size() == 1; },
    });
    EXPECT_EQ(app.start(0, nullptr), 0);
    EXPECT_TRUE(script.finished());
    EXPECT_EQ(startLanguage, "de_DE:de");
    EXPECT_EQ(seen, std::vector<std::string>{"ko_KR.UTF-8"});
    // LANGUAGE follows the new key: "ko_KR.UTF-8" gives "ko_KR:ko".
    EXPECT_STREQ(getenv("LANGUAGE"), "ko_KR:ko");
    EXPECT_EQ(removedCalls, 0);
}

namespace {
class TestService : public WServiceApp {
public:
    bool onCreate() override {
        note("svc:onCreate");
        return true;
    }
    void onAppControl(app_control_h, bool first) override {
        note(std::string("svc:onAppControl(") + (first ? "true" : "false") + ")");
        // Exiting from the first request happens before the loop starts, while the other branch
        // exits from a timer inside the running loop.
        if (exitAtOnce)
            service_app_exit();
        else
            WUiTimer::addTimer(
                0.01,
                [](void*) {
                    note("svc:timer");
                    service_app_exit();
                    return false;
                },
                nullptr);
    }
    void onTerminate() override { note("svc:onTerminate"); }
    bool exitAtOnce = false;
};
}  // namespace

TEST_F(AppAssist, ServiceRunsUntilServiceAppExit) {
    // Both runs share one process, so the second also checks that start() resets its exit state.
    for (bool atOnce : {false, true}) {
        g_log.clear();
        TestService svc;
        svc.exitAtOnce = atOnce;
        EXPECT_EQ(svc.start(0, nullptr), 0);
        std::vector<std::string> expected{"svc:onCreate", "svc:onAppControl(true)"};
        // Either way onTerminate comes last, and in the timer case the tick is logged before it.
        if (!atOnce) expected.push_back("svc:timer");
        expected.push_back("svc:onTerminate");
        EXPECT_EQ(g_log, expected) << "exit at once: " << atOnce;
    }
}

TEST_F(AppAssist, UiTimerWeakPointerExpires) {
    // No app runs here, so Ecore is initialised directly for the timers.
    ecore_init();
    int ticks = 0;
    // The callback returns true, true, false, so the third tick ends the timer and expires the
    // reference.
    WUiTimerWeakPtr t = WUiTimer::addTimer(
        0.001, [&](void*) { return ++ticks < 3; }, nullptr);
    EXPECT_FALSE(t.expired());
    EXPECT_TRUE(watch::test::runLoopUntil([&] { return t.expired(); }));
    EXPECT_EQ(ticks, 3);

    WUiTimerWeakPtr never = WUiTimer::addTimer(
        100, [](void*) { return true; }, nullptr);
    EXPECT_FALSE(never.expired());
    // destroy() ends a pending timer at once and resets the caller's reference.
    WUiTimer::destroy(never);
    EXPECT_TRUE(never.expired());
    WUiTimerWeakPtr empty;
    WUiTimer::destroy(empty);  // harmless
    // A negative interval is refused with an expired reference.
    EXPECT_TRUE(WUiTimer::addTimer(
                    -1, [](void*) { return true; }, nullptr)
                    .expired());
    ecore_shutdown();
}
