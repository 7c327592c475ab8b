#include "StopwatchApp.h"

#include <cstdio>
#include <cstdlib>

#include "EventManager.h"
#include "LoggingModel.h"
#include "StopwatchLog.h"
#include "StopwatchStrings.h"
#include "StopwatchViewController.h"
#include "app_assist/WNaviframeController.h"
#include "app_assist/WWindowController.h"
#include "app_manager.h"
#include "feedback.h"
#include "uxt_theme.h"

namespace {

const char* const COLOR_TABLE_FORMAT = "%stables/com.vantrel.stopwatch_ChangeableColorInfo.xml";
const char* const FONT_TABLE_FORMAT = "%stables/com.vantrel.stopwatch_ChangeableFontInfo.xml";

}  // namespace

StopwatchApp::StopwatchApp()
    : _colorTable(nullptr),
      _fontTable(nullptr),
      _circleSurface(nullptr),
      _stopwatchViewController(nullptr) {}

StopwatchApp::~StopwatchApp() = default;

bool StopwatchApp::onCreate() {
    // The accelerated X11 engine is preferred where it can work. Where GL could only be a
    // software rasteriser, the software engine is chosen before the toolkit loads any GL library.
    // An engine chosen in the environment (a headless buffer canvas, for instance) or a session
    // without X keeps its own, since forcing the X11 engine there leaves the application without
    // a window.
    const char* engine = getenv("ELM_ENGINE");
    const char* display = getenv("DISPLAY");
    if ((engine == nullptr || *engine == '\0') && display && *display)
        elm_config_preferred_engine_set(
            app_assist::WWindowController::canRenderWithGl() ? "opengl_x11" : "software_x11");
    elm_app_base_scale_set(1.3);

    _languageChangedHandler.addEventHandler(
        APP_EVENT_LANGUAGE_CHANGED,
        [](app_event_info_h, void*) {
            EventManager::getInstance()->propagateEvent(EventListener::LANGUAGE_CHANGED);
        },
        this);

    attachWindowController(new app_assist::WWindowController(_PKGNAME, ELM_WIN_BASIC));
    app_assist::WWindowController* windowController = getWindowController();
    windowController->attachBaseViewController(new app_assist::WNaviframeController());

    elm_win_wm_rotation_preferred_rotation_set(windowController->getWindowObj(), 0);

    Evas_Object* conformant = windowController->getConformantObj();
    if (conformant == nullptr) SWLOG_CRITICAL("conformant need to be created");
    _circleSurface = eext_circle_surface_conformant_add(conformant);

    char* sharedPath = nullptr;
    app_manager_get_shared_resource_path(_PKGNAME, &sharedPath);
    char colorTablePath[_PATH_BUFFER_SIZE] = {0};
    char fontTablePath[_PATH_BUFFER_SIZE] = {0};
    // Without a shared-resource directory the tables are looked up relative to the working
    // directory and simply not found.
    snprintf(colorTablePath, sizeof(colorTablePath), COLOR_TABLE_FORMAT,
             sharedPath ? sharedPath : "");
    snprintf(fontTablePath, sizeof(fontTablePath), FONT_TABLE_FORMAT, sharedPath ? sharedPath : "");
    free(sharedPath);

    uxt_theme_set_changeable_ui_enabled(true);

    _colorTable = uxt_theme_add_color_table(colorTablePath);
    int ret = uxt_theme_set_color_table(_colorTable);
    if (ret != 0) SWLOG_CRITICAL("Failed to uxt_theme_set_color_table : %d", ret);

    ret = uxt_theme_set_style(UXT_THEME_STYLE_DEFAULT);
    if (ret != 0) SWLOG_CRITICAL("Failed to uxt_theme_set_style : %d", ret);

    _fontTable = uxt_theme_add_font_table(fontTablePath);
    ret = uxt_theme_set_font_table(_fontTable);
    if (ret != 0) SWLOG_CRITICAL("Failed to uxt_theme_set_font_table : %d", ret);

    ret = feedback_initialize();
    if (ret != 0) SWLOG_CRITICAL("Feedback initialize failed : %d", ret);

    LoggingModel::getInstance();
    return true;
}

void StopwatchApp::onAppControl(app_control_h /*request*/, bool firstLaunch) {
    if (!firstLaunch) return;
    app_assist::WWindowController* windowController = getWindowController();
    auto* naviframe = static_cast<app_assist::WNaviframeController*>(
        windowController ? windowController->getBaseViewController() : nullptr);
    // Without a window (no display the toolkit could open) there is nothing to show the view in.
    if (naviframe == nullptr) {
        SWLOG_CRITICAL("naviframe is NULL, the main view is not created");
        return;
    }
    _stopwatchViewController = new StopwatchViewController(_circleSurface);
    naviframe->push(_stopwatchViewController);
}

void StopwatchApp::onPause() {
    EventManager::getInstance()->propagateEvent(EventListener::APP_PAUSED);
}

void StopwatchApp::onResume() {
    EventManager::getInstance()->propagateEvent(EventListener::APP_RESUMED);
}

void StopwatchApp::onTerminate() {
    int ret = uxt_theme_delete_color_table(_colorTable);
    if (ret != 0) SWLOG_CRITICAL("Failed to uxt_theme_delete_color_table : %d", ret);
    _colorTable = nullptr;
    ret = uxt_theme_delete_font_table(_fontTable);
    if (ret != 0) SWLOG_CRITICAL("Failed to uxt_theme_delete_font_table : %d", ret);
    _fontTable = nullptr;
    feedback_deinitialize();
    LoggingModel::destroy();
}
