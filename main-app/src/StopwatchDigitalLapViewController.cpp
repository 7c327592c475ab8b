/*
 * Shows a snapshot of the main view's laps and running time. The constructor only stores the
 * snapshot; onCreateView builds the layout, the scroller theme and one genlist row per lap;
 * onCreated writes the clock and arms a one-shot timer for the next minute; onPushed either shows
 * the frozen total or starts a per-frame animator that recomputes the running time. Pause and
 * resume stop and restart the minute timer, and the destructor removes the animator, the timer and
 * the theme.
 */
#include "StopwatchDigitalLapViewController.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "StopwatchClockText.h"
#include "StopwatchLapItem.h"
#include "StopwatchLog.h"
#include "StopwatchStrings.h"
#include "StopwatchTimeText.h"
#include "StopwatchTimerUtility.h"
#include "app_common.h"
#include "uxt_theme.h"

// Nothing visible is made here; the lap list is copied so the view keeps its own rows whatever the
// main view does later.
StopwatchDigitalLapViewController::StopwatchDigitalLapViewController(
    Eext_Circle_Surface* circleSurface, const std::vector<LapItemData>& lapItemDataList,
    double startTime, double elapsedTime, bool isRunning, std::string textTotalTime)
    : _layout(nullptr),
      _genlist(nullptr),
      _confromCircleSurface(circleSurface),
      _circleObjectGenlist(nullptr),
      _lapItemDataList(lapItemDataList),
      _animator(nullptr),
      _startTime(startTime),
      _elapsedTime(elapsedTime),
      _isRunning(isRunning),
      _textTotalTime(std::move(textTotalTime)),
      _scrollerTheme(nullptr),
      _timeUpdater(nullptr) {}

// The animator and the timer carry this object as their data, so they are removed before it goes
// away.
StopwatchDigitalLapViewController::~StopwatchDigitalLapViewController() {
    if (_animator) {
        ecore_animator_del(_animator);
        _animator = nullptr;
    }
    if (_timeUpdater) {
        ecore_timer_del(_timeUpdater);
        _timeUpdater = nullptr;
    }
    if (_scrollerTheme) {
        elm_theme_free(_scrollerTheme);
        _scrollerTheme = nullptr;
    }
}

Evas_Object* StopwatchDigitalLapViewController::onCreateView(Evas_Object* parent,
                                                             void* /*viewParam*/) {
    char* resPath = app_get_resource_path();
    // Without a resource path neither the layout file nor the scroller theme can be found, and no
    // view is returned.
    if (resPath == nullptr) {
        SWLOG_CRITICAL("Resource path is NULL !!");
        return nullptr;
    }
    char edjePath[_PATH_BUFFER_SIZE] = {0};
    char scrollerThemePath[_PATH_BUFFER_SIZE] = {0};
    snprintf(edjePath, sizeof(edjePath), _EDJE_FILE_FORMAT, resPath);
    snprintf(scrollerThemePath, sizeof(scrollerThemePath), _SCROLLER_THEME_FILE_FORMAT, resPath);
    free(resPath);

    // The new theme refers to the default one and adds the scroller theme file on top; it is
    // applied only to the genlist, so other widgets keep the default look.
    _scrollerTheme = elm_theme_new();
    elm_theme_ref_set(_scrollerTheme, nullptr);
    elm_theme_extension_add(_scrollerTheme, scrollerThemePath);

    _layout = elm_layout_add(parent);
    elm_layout_file_set(_layout, edjePath, "laptime_layout");
    evas_object_size_hint_weight_set(_layout, EVAS_HINT_EXPAND, EVAS_HINT_EXPAND);
    _updateLapText(_layout);

    // Sets the frame time of every Ecore animator in the process, not just this view's, to 30
    // frames a second.
    ecore_animator_frametime_set(1.0 / 30.0);

    _genlist = elm_genlist_add(_layout);
    uxt_theme_object_replace_color(_genlist, "B0712", "AO0288");
    elm_object_theme_set(_genlist, _scrollerTheme);
    elm_scroller_bounce_set(_genlist, EINA_FALSE, EINA_FALSE);
    evas_object_size_hint_weight_set(_genlist, EVAS_HINT_EXPAND, EVAS_HINT_EXPAND);
    evas_object_size_hint_align_set(_genlist, EVAS_HINT_FILL, EVAS_HINT_FILL);
    elm_genlist_mode_set(_genlist, ELM_LIST_COMPRESS);
    elm_genlist_homogeneous_set(_genlist, EINA_TRUE);

    // The circle genlist object receives rotary events only once activated, which the next calls
    // do.
    _circleObjectGenlist = eext_circle_object_genlist_add(_genlist, _confromCircleSurface);
    eext_circle_object_genlist_scroller_policy_set(_circleObjectGenlist, ELM_SCROLLER_POLICY_OFF,
                                                   ELM_SCROLLER_POLICY_AUTO);
    eext_rotary_object_event_activated_set(_circleObjectGenlist, EINA_TRUE);
    elm_layout_theme_set(_genlist, "genlist", "base", "focus_bg");
    uxt_genlist_set_bottom_margin_enabled(_genlist, true);

    // Each row is prepended, so the last entry of the list ends on top: laps 01, 02, 03 show as
    // 03, 02, 01.
    for (const LapItemData& lap : _lapItemDataList) {
        auto* item = new StopwatchLapItem(lap.lapIndexString, lap.partLapTime, lap.totalLapTime);
        Elm_Genlist_Item_Class* itc = item->getItemClassNew();
        Elm_Object_Item* row = elm_genlist_item_prepend(_genlist, itc, item, nullptr,
                                                        ELM_GENLIST_ITEM_NONE, nullptr, nullptr);
        // The item class is released once the row holds it; the row item itself is freed by the
        // genlist through the class's delete callback.
        elm_genlist_item_class_free(itc);
        item->setElmObjectItem(row);
        elm_genlist_item_select_mode_set(row, ELM_OBJECT_SELECT_MODE_DISPLAY_ONLY);
    }

    elm_object_part_content_set(_layout, "elm.swallow.content", _genlist);
    return _layout;
}

// The clock is written at once rather than waiting up to a minute for the first timer.
void StopwatchDigitalLapViewController::onCreated() {
    _onTimeUpdated(this);
    _rearmTimeUpdater();
}

void StopwatchDigitalLapViewController::onDestroy() {}

void StopwatchDigitalLapViewController::onPushed(Elm_Object_Item* naviItem) {
    elm_naviframe_item_title_enabled_set(naviItem, EINA_FALSE, EINA_FALSE);
    // The first row is the newest lap, so the list opens scrolled to it.
    elm_object_signal_emit(_layout, "show,time", "*");
    if (_genlist) {
        Elm_Object_Item* first = elm_genlist_first_item_get(_genlist);
        if (first) elm_genlist_item_show(first, ELM_GENLIST_ITEM_SCROLLTO_TOP);
    }
    // A stopped stopwatch shows the total handed over at creation and needs no animator.
    if (!_isRunning) {
        elm_object_part_text_set(_layout, "lap_time", _textTotalTime.c_str());
        return;
    }
    // The check keeps a second push from adding another animator.
    if (_animator == nullptr) _animator = ecore_animator_add(_onEcoreAnimatorCb, this);
}

bool StopwatchDigitalLapViewController::onPop() { return true; }

void StopwatchDigitalLapViewController::onEvent(EventListener::EventType type) {
    switch (type) {
        case EventListener::APP_PAUSED:
            // No clock updates while paused; resuming redraws and rearms at once, since minutes
            // may have passed.
            if (_timeUpdater) ecore_timer_del(_timeUpdater);
            _timeUpdater = nullptr;
            break;
        case EventListener::APP_RESUMED:
            _onTimeUpdated(this);
            _rearmTimeUpdater();
            break;
        case EventListener::LANGUAGE_CHANGED:
            _updateCurentTime();
            break;
        default:
            break;
    }
}

void StopwatchDigitalLapViewController::_updateLapText(Evas_Object* layout) {
    // The title follows the number of laps in the snapshot.
    const std::string title = stopwatch::lapTitle(static_cast<int>(_lapItemDataList.size()));
    elm_object_part_text_set(layout, "lap_title", title.c_str());
}

void StopwatchDigitalLapViewController::_updateTimePanel(double showTime) {
    const std::string text = stopwatch::formatTime(showTime);
    if (_layout) edje_object_part_text_set(elm_layout_edje_get(_layout), "lap_time", text.c_str());
}

void StopwatchDigitalLapViewController::_updateCurentTime() {
    const std::string text = stopwatch::currentTimeText(time(nullptr));
    if (_layout) elm_object_part_text_set(_layout, "current.time", text.c_str());
}

// A one-shot timer aimed at the next minute boundary, replacing any pending one so only one
// exists; at 10:05:42 it fires 18 seconds later.
void StopwatchDigitalLapViewController::_rearmTimeUpdater() {
    if (_timeUpdater) ecore_timer_del(_timeUpdater);
    _timeUpdater =
        ecore_timer_add(stopwatch::secondsToNextMinute(time(nullptr)), _onTimeUpdated, this);
}

// Each firing refreshes the clock and schedules a new timer for the next boundary, so this one
// always ends.
Eina_Bool StopwatchDigitalLapViewController::_onTimeUpdated(void* data) {
    if (data == nullptr) {
        SWLOG_CRITICAL("Data is NULL !!");
        return ECORE_CALLBACK_CANCEL;
    }
    auto* self = static_cast<StopwatchDigitalLapViewController*>(data);
    self->_updateCurentTime();
    self->_rearmTimeUpdater();
    return ECORE_CALLBACK_CANCEL;
}

Eina_Bool StopwatchDigitalLapViewController::_onEcoreAnimatorCb(void* data) {
    if (data == nullptr) {
        SWLOG_CRITICAL("Data is NULL !!");
        return ECORE_CALLBACK_CANCEL;
    }
    return static_cast<StopwatchDigitalLapViewController*>(data)->_onFrame();
}

// Uses the same clock and rule as the main view, so both show the same running time.
Eina_Bool StopwatchDigitalLapViewController::_onFrame() {
    const double showTime =
        stopwatch::runningTotal(StopwatchTimerUtility::getSystemTime(), _startTime, _elapsedTime);
    _updateTimePanel(showTime);
    // Once the limit is reached the animator stops; the pointer is cleared because a cancelled
    // animator is deleted by Ecore, so the destructor must not delete it again.
    if (showTime >= stopwatch::TIME_LIMIT) {
        _animator = nullptr;
        return ECORE_CALLBACK_CANCEL;
    }
    return ECORE_CALLBACK_RENEW;
}
