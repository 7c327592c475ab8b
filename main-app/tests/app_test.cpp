// The application object: what onCreate prepares, the first and later launch requests, and the
// relay of pause, resume and language change to the event bus.
#include <filesystem>
#include <functional>

#include "EventListener.h"
#include "LoggingModel.h"
#include "StopwatchApp.h"
#include "UiFixture.h"
#include "app_assist/WAppEventHandler.h"
#include "app_assist/WNaviframeController.h"
#include "app_assist/WWindowController.h"
#include "watch_device_state.h"
#include "watch_registry.h"
#include "watch_test.h"

namespace {

// Exposes the framework hooks, which the framework loop would otherwise call.
class TestableApp : public StopwatchApp {
public:
    using StopwatchApp::onAppControl;
    using StopwatchApp::onCreate;
    using StopwatchApp::onPause;
    using StopwatchApp::onResume;
    using StopwatchApp::onTerminate;
};

// Counts the events of the bus for its lifetime.
class EventCounter : public EventListener {
public:
    void onEvent(EventType type) override { ++counts[type]; }
    int counts[7] = {};
};

}  // namespace

class StopwatchUiApp : public ::testing::Test {
protected:
    void SetUp() override { prepareUiEnvironment(); }
    app_assist::WNaviframeController* navi(TestableApp& app) {
        return static_cast<app_assist::WNaviframeController*>(
            app.getWindowController()->getBaseViewController());
    }
};

TEST_F(StopwatchUiApp, FirstLaunchPushesTheOneMainViewLaterLaunchesChangeNothing) {
    TestableApp app;
    watch::test::DlogCapture log;
    ASSERT_TRUE(app.onCreate());
    ASSERT_NE(app.getWindowController(), nullptr);
    EXPECT_NE(LoggingModel::_pInstance, nullptr) << "the usage-log client is ready after onCreate";
    EXPECT_FALSE(log.contains("stopwatch", "Failed to uxt_theme_set_color_table"));

    app.onAppControl(nullptr, true);
    ASSERT_EQ(navi(app)->getViewCount(), 1u);
    auto* view = dynamic_cast<StopwatchViewController*>(navi(app)->getTopView());
    ASSERT_NE(view, nullptr);
    // Start it, then a second launch request: same view, still running.
    Evas_Object* edje = elm_layout_edje_get(view->getLayout());
    edje_object_signal_emit(edje, "mouse,clicked,1", "top_event_receiver");
    edje_object_message_signal_process(edje);
    ASSERT_EQ(view->getState(), StopwatchViewController::START);
    app.onAppControl(nullptr, false);
    EXPECT_EQ(navi(app)->getViewCount(), 1u);
    EXPECT_EQ(navi(app)->getTopView(), view);
    EXPECT_EQ(view->getState(), StopwatchViewController::START);

    app.onTerminate();
    EXPECT_EQ(LoggingModel::_pInstance, nullptr) << "terminate releases the usage-log client";
}

TEST_F(StopwatchUiApp, PauseResumeAndLanguageReachListenersOnceEach) {
    TestableApp app;
    ASSERT_TRUE(app.onCreate());
    EventCounter counter;
    app.onPause();
    app.onResume();
    app_assist::WAppEventHandler::raise(APP_EVENT_LANGUAGE_CHANGED, nullptr);
    EXPECT_EQ(counter.counts[EventListener::APP_PAUSED], 1);
    EXPECT_EQ(counter.counts[EventListener::APP_RESUMED], 1);
    EXPECT_EQ(counter.counts[EventListener::LANGUAGE_CHANGED], 1);
    EXPECT_EQ(counter.counts[EventListener::REGION_FORMAT_CHANGED], 0);
    app_assist::WAppEventHandler::raise(APP_EVENT_REGION_FORMAT_CHANGED, nullptr);
    EXPECT_EQ(counter.counts[EventListener::REGION_FORMAT_CHANGED], 0)
        << "no other platform event is relayed";
    app.onTerminate();
}

TEST_F(StopwatchUiApp, MissingColourTableIsLoggedAndTheRestIsStillSetUp) {
    // A package without its shared tables: the colour table cannot be applied.
    const std::string pkg = watch::test::root() + "/bare-package";
    watch::test::writeFile("bare-package/res/.keep", "");
    ASSERT_EQ(watch_registry_install(WATCH_MANIFEST, pkg.c_str()), 0);
    TestableApp app;
    watch::test::DlogCapture log;
    ASSERT_TRUE(app.onCreate()) << "onCreate always goes on";
    EXPECT_TRUE(log.contains("stopwatch", "Failed to uxt_theme_set_color_table"));
    EXPECT_NE(LoggingModel::_pInstance, nullptr);
    EXPECT_FALSE(log.contains("stopwatch", "Feedback initialize failed"));
    app.onTerminate();
}

// Launches with a broken package or device: each fault is logged as the view's own message and
// the application neither crashes nor stops; a missing theme leaves a working, if bare, view.
TEST_F(StopwatchUiApp, BrokenPackageOrDeviceIsLoggedAndTheAppGoesOn) {
    const struct {
        const char* name;
        std::function<void()> breakIt;
        const char* message;  // logged by the main view, or empty for "nothing in particular"
    } kCases[] = {
        // The screen-reader key cannot be watched: its folder is a file. First, because a view
        // that the framework loop would destroy at exit keeps its watch in this test.
        {"refused vconf watch",
         [] {
             std::filesystem::remove_all(watch::test::root() + "/vconf/db/setting/accessibility");
             watch::test::writeFile("vconf/db/setting/accessibility", "not a folder");
         },
         "Failed to register accessibility tts vconfkey changed cb. error"},
        // The app is not registered: there is no resource directory, so no view object.
        {"no resource directory", [] { setenv("WATCH_APP_ID", "com.vantrel.unregistered", 1); },
         "Resource path is NULL !!"},
        // The package has no themes at all.
        {"missing theme files",
         [] {
             const std::string pkg = watch::test::root() + "/bare-package";
             watch::test::writeFile("bare-package/res/.keep", "");
             watch_registry_install(WATCH_MANIFEST, pkg.c_str());
         },
         ""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        prepareUiEnvironment();
        c.breakIt();
        TestableApp app;
        watch::test::DlogCapture log;
        ASSERT_TRUE(app.onCreate());
        app.onAppControl(nullptr, true);
        if (*c.message) {
            EXPECT_TRUE(log.contains("stopwatch", c.message));
        }
        auto* view = dynamic_cast<StopwatchViewController*>(navi(app)->getTopView());
        if (view && view->getLayout()) {
            Evas_Object* edje = elm_layout_edje_get(view->getLayout());
            edje_object_signal_emit(edje, "mouse,clicked,1", "top_event_receiver");
            edje_object_message_signal_process(edje);
        }
        watch::test::runLoopFor(0.1);
        app.onTerminate();
    }
}
