// Construction, lifecycle, the state machine and the application events of the main view.
#include "StopwatchViewController.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "StopwatchLog.h"
#include "StopwatchStrings.h"
#include "StopwatchTimeText.h"
#include "StopwatchTimerUtility.h"
#include "app_common.h"
#include "device/display.h"

using stopwatch::LAP_LIMIT;
using stopwatch::TIME_LIMIT;

namespace {

// These are the edje sources of the two button touch areas. The click handlers compare the signal
// source with them and ignore any other source.
const char* const TOP_SOURCE = "top_event_receiver";
const char* const BOTTOM_SOURCE = "bottom_event_receiver";
const char* const CLICKED = "mouse,clicked,*";

// Builds a resource path from a format with one %s. snprintf cuts the result to _PATH_BUFFER_SIZE
// - 1 bytes.
std::string formatPath(const char* format, const char* dir) {
    char path[_PATH_BUFFER_SIZE] = {0};
    snprintf(path, sizeof(path), format, dir);
    return path;
}

}  // namespace

// The view starts in RESET with the analog presentation and no widgets. onCreateView and onCreated
// build the widgets, onCreated arms the current-time updater, and the first start adds the frame
// animator.
StopwatchViewController::StopwatchViewController(Eext_Circle_Surface* circleSurface)
    : _isHourDisplay(false),
      _isUpCb(false),
      _isUnholdCb(false),
      _isMouseUp(false),
      _isBackBtnCb(false),
      _lapIndex(0),
      _startTime(0.0),
      _elapsedTime(0.0),
      _lastLapTime(0.0),
      _currentDegree(0.0),
      _secondHandDegree(0.0),
      _markHandDegree(0.0),
      _isTurningHand(false),
      _drawer(nullptr),
      _panel(nullptr),
      _panelBG(nullptr),
      _panelLayout(nullptr),
      _genlist(nullptr),
      _circleGenlist(nullptr),
      _animatorLayout(nullptr),
      _secondAnimator(nullptr),
      _markAnimator(nullptr),
      _layout(nullptr),
      _moreOptionLayout(nullptr),
      _animator(nullptr),
      _scrollerTheme(nullptr),
      _panelTheme(nullptr),
      _tr(nullptr),
      _circleSurface(circleSurface),
      _currentState(RESET),
      _isAnalogTheme(true),
      _moreOptionChangeThemeItem(nullptr),
      _timeUpdater(nullptr) {}

// Releases what the view holds outside its widget tree: the two timers, the two private themes,
// the TTS key watch and, if the stopwatch is running, the home-screen message and the display
// lock.
StopwatchViewController::~StopwatchViewController() {
    if (_timeUpdater) {
        ecore_timer_del(_timeUpdater);
        _timeUpdater = nullptr;
    }
    // The view can be destroyed while the main loop still runs (tests, a future second view), so
    // the frame animator must not outlive it.
    if (_animator) {
        ecore_animator_del(_animator);
        _animator = nullptr;
    }
    if (_scrollerTheme) {
        elm_theme_free(_scrollerTheme);
        _scrollerTheme = nullptr;
    }
    if (_panelTheme) {
        elm_theme_free(_panelTheme);
        _panelTheme = nullptr;
    }
    if (_currentState == START) {
        _sendReservedMsgToHome(false);
        // A view that goes away while running must not keep the display on for good.
        _updatePowerLockDisplay(false);
    }
    // The watch is removed by matching the callback, so a later TTS change cannot call into a
    // destroyed view.
    vconf_ignore_key_changed(_TTS_VCONF_KEY, _screenReaderModeChangedCb);
}

// Builds the tree drawer, then more-options, then the main layout, plus the lap panel in the
// analog presentation, and returns the more-options object. Without a resource path it returns
// null and creates nothing.
Evas_Object* StopwatchViewController::onCreateView(Evas_Object* parent, void* /*viewParam*/) {
    char* resPath = app_get_resource_path();
    if (resPath == nullptr) {
        SWLOG_CRITICAL("Resource path is NULL !!");
        return nullptr;
    }
    _edjeFilePath = formatPath(_EDJE_FILE_FORMAT, resPath);
    const std::string scrollerThemePath = formatPath(_SCROLLER_THEME_FILE_FORMAT, resPath);
    const std::string panelThemePath = formatPath(_PANEL_THEME_FILE_FORMAT, resPath);
    // app_get_resource_path returns an allocated string, which is released once the three paths
    // are built.
    free(resPath);

    // A null theme means the default theme, so every widget can use the groups in Stopwatch.edj.
    elm_theme_extension_add(nullptr, _edjeFilePath.c_str());

    _scrollerTheme = elm_theme_new();
    // Each private theme refers to the default one, so a style missing from its own extension
    // falls back there.
    elm_theme_ref_set(_scrollerTheme, nullptr);
    elm_theme_extension_add(_scrollerTheme, scrollerThemePath.c_str());
    _panelTheme = elm_theme_new();
    elm_theme_ref_set(_panelTheme, nullptr);
    elm_theme_extension_add(_panelTheme, panelThemePath.c_str());

    // The frame time applies to the whole process, so it sets the 30 fps rate of the running-time
    // animator that _onStart adds.
    ecore_animator_frametime_set(1.0 / 30.0);

    _drawer = _createDrawer(parent);

    Evas_Object* moreOption = eext_more_option_add(_drawer);
    evas_object_smart_callback_add(moreOption, "more,option,opened", _onMoreOptionOpened, this);
    evas_object_smart_callback_add(moreOption, "more,option,closed", _onMoreOptionClosed, this);
    evas_object_smart_callback_add(moreOption, "item,clicked", _onMoreOptionClicked, this);
    // The more-options cue shows while the stopwatch is reset. _onStart hides it and _onReset
    // shows it again.
    elm_layout_signal_emit(moreOption, "cue,show", "elm");
    elm_object_part_content_set(_drawer, "elm.swallow.content", moreOption);
    evas_object_show(moreOption);
    _moreOptionLayout = moreOption;

    _layout = elm_layout_add(moreOption);
    elm_layout_file_set(_layout, _edjeFilePath.c_str(), "layout.main");
    elm_object_part_content_set(moreOption, "elm.swallow.content", _layout);
    evas_object_size_hint_weight_set(_layout, EVAS_HINT_EXPAND, EVAS_HINT_EXPAND);
    evas_object_show(_layout);

    if (_isAnalogTheme) {
        _panel = _createPanel(_drawer);
        if (_panel) {
            elm_panel_orient_set(_panel, ELM_PANEL_ORIENT_BOTTOM);
            elm_object_theme_set(_panel, _panelTheme);
            elm_object_part_content_set(_drawer, "elm.swallow.right", _panel);
            // The panel starts disabled and hidden. On resume, onEvent hides it again while there
            // are no laps.
            elm_object_disabled_set(_panel, EINA_TRUE);
            evas_object_hide(_panel);
        } else {
            SWLOG_CRITICAL("Panel is NULL !!");
        }
    }

    // A change of the screen-reader setting ends the application (see _onScreenReaderModeChanged).
    // A failed registration is only logged.
    const int ret = vconf_notify_key_changed(_TTS_VCONF_KEY, _screenReaderModeChangedCb, this);
    if (ret < 0)
        SWLOG_CRITICAL("Failed to register accessibility tts vconfkey changed cb. error %d", ret);

    return moreOption;
}

void StopwatchViewController::onCreated() {
    _updateTimePanel(0);
    // This is the overload without a parent, which is not the _createPanel(parent) called in
    // onCreateView.
    _createPanel();

    _animatorLayout = elm_layout_add(_layout);
    elm_layout_file_set(_animatorLayout, _edjeFilePath.c_str(), "clock_img_swallow");
    elm_object_part_content_set(_layout, "elm.swallow.body", _animatorLayout);
    evas_object_size_hint_weight_set(_animatorLayout, EVAS_HINT_EXPAND, EVAS_HINT_EXPAND);
    evas_object_show(_animatorLayout);

    if (_isAnalogTheme) {
        _secondAnimator = _createSecondAnimator(_animatorLayout);
        if (_secondAnimator == nullptr) SWLOG_CRITICAL("_secondAnimator is NULL !!");
        _markAnimator = _createMarkAnimator(_animatorLayout);
        if (_markAnimator == nullptr) SWLOG_CRITICAL("_markAnimator is NULL !!");
        // The hand geometry is watched only when the hands are created. onDestroy calls
        // _unwatchHandGeometry for it.
        _watchHandGeometry();
    }

    char text[512] = {0};
    snprintf(text, sizeof(text), "%s", _STOPWATCH_TEXT(_STRING_SWT_START));
    elm_object_part_text_set(_layout, "top_btn", text);

    // With mirroring off, the buttons and hands keep the same layout in right-to-left languages.
    elm_object_mirrored_automatic_set(_layout, EINA_FALSE);
    elm_object_mirrored_set(_layout, EINA_FALSE);

    _initializeFeedback();

    _signal("screen,init");

    Evas_Object* edje = elm_layout_edje_get(_layout);
    // Both buttons are edje touch areas, not widgets, so their clicks arrive as signals. onDestroy
    // removes these two by the same callback and data.
    edje_object_signal_callback_add(edje, CLICKED, TOP_SOURCE, _onTopTextBtnClickedCb, this);
    edje_object_signal_callback_add(edje, CLICKED, BOTTOM_SOURCE, _onBottomTextBtnClickedCb, this);

    _rearmTimeUpdater();
}

// Detaches everything that calls back into this object before the widgets go away: the zoom
// transit, the panel callbacks, the button and digital-lap signal handlers and the hand geometry
// watch.
void StopwatchViewController::onDestroy() {
    if (_tr) {
        // Ends the zoom; its delete callback clears _tr.
        elm_transit_del(_tr);
        _tr = nullptr;
    }
    if (_panel) _deregisterPanelCallback();
    if (_layout) {
        Evas_Object* edje = elm_layout_edje_get(_layout);
        edje_object_signal_callback_del_full(edje, CLICKED, TOP_SOURCE, _onTopTextBtnClickedCb,
                                             this);
        edje_object_signal_callback_del_full(edje, CLICKED, BOTTOM_SOURCE,
                                             _onBottomTextBtnClickedCb, this);
        // If no digital lap tap was ever registered, the delete finds no match and has no effect.
        edje_object_signal_callback_del_full(edje, CLICKED, "digital.lap.touch.area",
                                             _onDigitalLapTextClicked, this);
    }
    _unwatchHandGeometry();
}

// Pushes the drawer, which holds the more-options object and the lap panel.
Elm_Object_Item* StopwatchViewController::onPushToNaviframe(Evas_Object* naviframe) {
    return elm_naviframe_item_push(naviframe, nullptr, nullptr, nullptr, _drawer, nullptr);
}

void StopwatchViewController::onPushed(Elm_Object_Item* naviItem) {
    elm_naviframe_item_title_enabled_set(naviItem, EINA_FALSE, EINA_FALSE);
}

// The back key first closes an open lap panel and refuses the pop by returning false. The view
// pops only when the panel is hidden or absent.
bool StopwatchViewController::onPop() {
    if (_panel && !elm_panel_hidden_get(_panel)) {
        elm_panel_hidden_set(_panel, EINA_TRUE);
        return false;
    }
    return true;
}

void StopwatchViewController::onEvent(EventListener::EventType type) {
    switch (type) {
        // On pause the current-time timer is dropped. A running stopwatch also releases the
        // display lock and freezes its animator. It keeps counting, because the total comes from
        // the clock and not from frames.
        case EventListener::APP_PAUSED:
            if (_timeUpdater) ecore_timer_del(_timeUpdater);
            _timeUpdater = nullptr;
            if (_currentState == START) {
                _updatePowerLockDisplay(false);
                if (_animator) ecore_animator_freeze(_animator);
            } else {
                SWLOG_INFO("Current state is not START[Current State = %d]", _currentState);
            }
            break;
        case EventListener::APP_RESUMED:
            if (_currentState == START) _sendReservedMsgToHome(true);
            // _onTimeUpdated is the timer callback, called here directly with this as its data.
            _onTimeUpdated(this);
            if (_currentState == START) {
                // Wakes the display so the running time is visible at once.
                device_display_change_state(DISPLAY_STATE_NORMAL);
                _updatePowerLockDisplay(true);
                // Redraws now instead of waiting for the first frame of the thawed animator.
                _updateTimePanel(_runningTotal());
                if (_animator) ecore_animator_thaw(_animator);
            } else {
                SWLOG_INFO("Current state is not START[Current State = %d]", _currentState);
            }
            // With no laps, or in the digital presentation, the panel stays hidden and disabled.
            if (_panel && (!_isAnalogTheme || _lapIndex == 0)) {
                evas_object_hide(_panel);
                elm_object_disabled_set(_panel, EINA_TRUE);
            }
            break;
        case EventListener::LANGUAGE_CHANGED:
            // A language change reapplies each translated text: the button labels, the lap title,
            // the menu text and the current-time text.
            _updateTextButton();
            _updatePanelLapIndexText();
            _setMoreOptionText();
            _updateCurentTime();
            break;
        default:
            break;
    }
}

// Gives the total to show for the current state: from the clock while running, the frozen total
// while stopped, and zero after a reset. Example: started at uptime 1000.00 with 12.30 s already
// elapsed, at 1005.05 it gives 5.05 + 12.30 = 17.35.
double StopwatchViewController::_runningTotal() const {
    switch (_currentState) {
        case START:
            return stopwatch::runningTotal(StopwatchTimerUtility::getSystemTime(), _startTime,
                                           _elapsedTime);
        case STOP:
            return _elapsedTime;
        default:
            return 0.0;
    }
}

// Emits to the main layout's edje with source "*" and records the emission for _timeSignal. It
// does nothing before a layout exists.
void StopwatchViewController::_signal(const char* emission) {
    if (!_layout) return;
    edje_object_signal_emit(elm_layout_edje_get(_layout), emission, "*");
    _lastSignal = emission;
}

// The dim or bright look of the running time. Each frame asks for it; while nothing else was
// signalled since the same request, the layout already shows it and is spared a program run and
// a recalculation.
void StopwatchViewController::_timeSignal(const char* emission) {
    // Compares the string contents. Any other _signal call in between changes _lastSignal and
    // forces the emission.
    if (_lastSignal != emission) _signal(emission);
}

// Forwards the edje signal to the member handler. data is the this pointer given at registration.
void StopwatchViewController::_onTopTextBtnClickedCb(void* data, Evas_Object* /*obj*/,
                                                     const char* /*emission*/, const char* source) {
    if (data == nullptr) {
        SWLOG_CRITICAL("Data is NULL !!");
        return;
    }
    static_cast<StopwatchViewController*>(data)->_onTopTextBtnClicked(source);
}

void StopwatchViewController::_onBottomTextBtnClickedCb(void* data, Evas_Object* /*obj*/,
                                                        const char* /*emission*/,
                                                        const char* source) {
    if (data == nullptr) {
        SWLOG_CRITICAL("Data is NULL !!");
        return;
    }
    static_cast<StopwatchViewController*>(data)->_onBottomTextBtnClicked(source);
}

// The top button starts from reset, stops while running and resumes while stopped. Feedback plays
// before the source check, so even a rejected tap is felt.
void StopwatchViewController::_onTopTextBtnClicked(const char* source) {
    _playTapFeedback();
    if (source == nullptr || strcmp(source, TOP_SOURCE) != 0) {
        SWLOG_CRITICAL("There is no source!! Please check the source");
        return;
    }
    switch (_currentState) {
        case RESET:
            _onStart();
            break;
        case START:
            // _lapIndex > LAP_LIMIT - 1 means all 99 laps are used.
            if (_lapIndex > LAP_LIMIT - 1) _signal("lap,disable");
            _onStop();
            break;
        case STOP:
            _onStart();
            break;
        default:
            SWLOG_CRITICAL("There is no Stopwatch State!! Please check the State");
            break;
    }
}

// The bottom button does nothing while reset, records a lap while running and resets while
// stopped.
void StopwatchViewController::_onBottomTextBtnClicked(const char* source) {
    _playTapFeedback();
    if (source == nullptr || strcmp(source, BOTTOM_SOURCE) != 0) {
        SWLOG_CRITICAL("There is no source!! Please check the source");
        return;
    }
    switch (_currentState) {
        case RESET:
            break;
        case START:
            // _lapIndex counts laps before the increment in _onLap, so the 99th lap is the last
            // one accepted. After that a tap only sends lap,disable again.
            if (_lapIndex < LAP_LIMIT)
                _onLap();
            else
                _signal("lap,disable");
            break;
        case STOP:
            // With all laps used, start is disabled and reset enabled. _onReset then sends
            // play,enable again through _updateTextButton.
            if (_lapIndex > LAP_LIMIT - 1) {
                _signal("play,disable");
                _signal("reset,enable");
            }
            _onReset();
            break;
        default:
            SWLOG_CRITICAL("There is no Stopwatch State!! Please check the State");
            break;
    }
}

// Serves both the first start and a resume. _elapsedTime keeps the earlier intervals, _startTime
// marks the new one, and _runningTotal adds them. A frozen animator left from an earlier run is
// thawed, otherwise a new one is added, and the usage event's extra text records which happened.
void StopwatchViewController::_onStart() {
    _currentState = START;
    _updatePowerLockDisplay(true);
    _sendReservedMsgToHome(true);
    _startTime = StopwatchTimerUtility::getSystemTime();
    if (_animator) {
        ecore_animator_thaw(_animator);
        _insertUsageLog(_NUMBER_OF_BUTTON_CLICK, "next");
    } else {
        _animator = ecore_animator_add(_onEcoreAnimatorCb, this);
        _insertUsageLog(_NUMBER_OF_BUTTON_CLICK, "start");
    }
    _updateTextButton();
    // Hides the more-options cue while running; _onReset shows it again.
    elm_layout_signal_emit(_moreOptionLayout, "cue,hide", "elm");
    _signal("show,active,time");
}

// Adds the current interval to _elapsedTime and freezes the animator instead of deleting it, so
// _onStart can thaw it on resume.
void StopwatchViewController::_onStop() {
    _updatePowerLockDisplay(false);
    _sendReservedMsgToHome(false);
    // Read while the state is still START, so the total includes the interval that ends here.
    const double total = _runningTotal();
    _currentState = STOP;
    _elapsedTime = total;
    if (_animator) ecore_animator_freeze(_animator);
    _updateTextButton();
    // A total at the limit leaves only reset: resume is disabled.
    if (total >= TIME_LIMIT) {
        _signal("play,disable");
        _signal("reset,enable");
    }
    _insertUsageLog(_NUMBER_OF_BUTTON_CLICK, "stop");
}

// On null data it returns cancel, which ends the animator instead of running it each frame with
// nothing to update.
Eina_Bool StopwatchViewController::_onEcoreAnimatorCb(void* data) {
    if (data == nullptr) {
        SWLOG_CRITICAL("Data is NULL !!");
        return ECORE_CALLBACK_CANCEL;
    }
    return static_cast<StopwatchViewController*>(data)->_onFrame();
}

// Each frame redraws the time from the clock. At 10799.99 s the panel shows 2:59:59.99, then the
// frame stops the stopwatch and returns cancel, which deletes the animator.
Eina_Bool StopwatchViewController::_onFrame() {
    const double showTime = _runningTotal();
    _updateTimePanel(showTime);
    if (showTime >= TIME_LIMIT) {
        _onStop();
        // _animator is cleared so no later freeze, thaw or delete touches the deleted animator,
        // and the next start adds a new one.
        _animator = nullptr;
        return ECORE_CALLBACK_CANCEL;
    }
    return ECORE_CALLBACK_RENEW;
}

void StopwatchViewController::_onLap() {
    _saveLapData();
    // _updateLapIndex gets the index before the increment, so the first lap is passed as 0. The
    // usage event below carries the count after it, 1 to 99.
    _updateLapIndex(_lapIndex);
    _insertLapData();
    if (_isAnalogTheme) elm_object_signal_emit(_layout, "arrow,vi,enable", "*");
    ++_lapIndex;
    // After the 99th lap the lap button is disabled at once.
    if (_lapIndex > LAP_LIMIT - 1) _signal("lap,disable");
    char extra[16];
    snprintf(extra, sizeof(extra), "%d", _lapIndex);
    _insertUsageLog(_NUMBER_OF_RECORD_BUTTON, extra);
}

// Clears the run and lap state and the touch-tracking flags. The presentation, the widgets and a
// frozen animator are kept, and a later start thaws that animator.
void StopwatchViewController::_onReset() {
    _currentState = RESET;
    _updatePowerLockDisplay(false);

    _isHourDisplay = false;
    _isUpCb = false;
    _isUnholdCb = false;
    _isMouseUp = false;
    _isBackBtnCb = false;
    _lapIndex = 0;
    // If a zoom transit is still running, it is deleted here.
    if (_tr) {
        // A zoom still running would leave the layout half scaled; end it (its delete callback
        // clears _tr).
        elm_transit_del(_tr);
    }
    _tr = nullptr;
    _startTime = 0.0;
    _elapsedTime = 0.0;
    _lastLapTime = 0.0;
    _currentDegree = 0.0;

    if (_panel) {
        elm_panel_hidden_set(_panel, EINA_TRUE);
        evas_object_hide(_panel);
        if (_genlist) elm_genlist_clear(_genlist);
        if (_isAnalogTheme) elm_object_signal_emit(_layout, "arrow,vi,disable", "*");
    }

    // Both hands return to 0 degrees. In the digital presentation there are no hands, so only a
    // log line is written.
    if (_secondAnimator && _isAnalogTheme)
        _updateRotationImage(_secondAnimator, 0.0);
    else
        SWLOG_CRITICAL("_secondAnimator is NULL !!");

    if (_markAnimator && _isAnalogTheme) {
        elm_object_signal_emit(_markAnimator, "disable,lap", "unset_lap_mark");
        _updateRotationImage(_markAnimator, 0.0);
    } else {
        SWLOG_CRITICAL("_markAnimator is NULL !!");
    }

    // The time area goes back to its idle look. The lap area depends on the presentation: the
    // analog one resets its count, the digital one hides its two lap lines and empties their text.
    _signal("show,default,time");
    if (_isAnalogTheme) {
        _signal("lap,count,default");
    } else {
        _signal("hide,digital,lap");
        _signal("bottom,button,padding,reset");
        Evas_Object* edje = elm_layout_edje_get(_layout);
        edje_object_part_text_set(edje, "digital.lap.1", "");
        edje_object_part_text_set(edje, "digital.lap.2", "");
    }

    _updateTimePanel(0);
    _updateTextButton();
    elm_layout_signal_emit(_moreOptionLayout, "cue,show", "elm");
    _insertUsageLog(_NUMBER_OF_BUTTON_CLICK, "reset");
}

// Sets the labels and the button looks from _currentState alone, so it can run again after a
// language change. Each state sends its own set of look signals, which replace what the previous
// state left.
void StopwatchViewController::_updateTextButton() {
    char text[512] = {0};
    switch (_currentState) {
        case RESET:
            snprintf(text, sizeof(text), "%s", _STOPWATCH_TEXT(_STRING_SWT_START));
            elm_object_part_text_set(_layout, "top_btn", text);
            _signal("play,enable");
            _signal("lap,default");
            _signal("bottom,button,bg,default");
            _signal("top,button,bg,start");
            // A reset removes the digital lap tap, which is registered at the first digital lap,
            // and drops the stored lap items, so the next run starts a fresh list.
            edje_object_signal_callback_del_full(elm_layout_edje_get(_layout), CLICKED,
                                                 "digital.lap.touch.area", _onDigitalLapTextClicked,
                                                 this);
            _lapItemdataList.clear();
            break;
        case START:
            snprintf(text, sizeof(text), "%s", _STOPWATCH_TEXT(_STRING_SWT_STOP));
            elm_object_part_text_set(_layout, "top_btn", text);
            snprintf(text, sizeof(text), "%s", _STOPWATCH_TEXT(_STRING_SWT_LAP));
            elm_object_part_text_set(_layout, "bottom_btn", text);
            _signal("pause,enable");
            // A run resumed with 99 laps keeps the lap button disabled.
            if (_lapIndex > LAP_LIMIT - 1) {
                _signal("lap,disable");
                _signal("bottom,button,bg,disable");
            } else {
                _signal("lap,enable");
                _signal("bottom,button,bg,lap");
            }
            _signal("top,button,bg,stop");
            break;
        case STOP:
            snprintf(text, sizeof(text), "%s", _STOPWATCH_TEXT(_STRING_SWT_RESUME));
            elm_object_part_text_set(_layout, "top_btn", text);
            snprintf(text, sizeof(text), "%s", _STOPWATCH_TEXT(_STRING_SWT_RESET));
            elm_object_part_text_set(_layout, "bottom_btn", text);
            _signal("play,enable");
            _signal("reset,enable");
            _signal("bottom,button,bg,reset");
            _signal("top,button,bg,resume");
            break;
        default:
            break;
    }
}

// vconf calls this when the TTS setting changes. data is the this pointer registered in
// onCreateView.
void StopwatchViewController::_screenReaderModeChangedCb(keynode_t* /*node*/, void* data) {
    if (data == nullptr) {
        SWLOG_CRITICAL("user_data is NULL !!");
        return;
    }
    static_cast<StopwatchViewController*>(data)->_onScreenReaderModeChanged();
}

// Clears the home-screen message first, because the stopwatch may be running when the application
// exits.
void StopwatchViewController::_onScreenReaderModeChanged() {
    _sendReservedMsgToHome(false);
    elm_exit();
}
