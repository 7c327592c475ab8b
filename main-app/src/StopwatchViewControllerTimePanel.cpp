// The time panel of the main view: running-time texts, hour mode, the two analog hands and the
// current wall-clock time with its minute timer.
#include <array>
#include <ctime>

#include "StopwatchClockText.h"
#include "StopwatchLog.h"
#include "StopwatchPartText.h"
#include "StopwatchTimeText.h"
#include "StopwatchViewController.h"

using stopwatch::TimeFields;

namespace {

// The centre of the dial that holds a hand: the hand objects only cover their needle, so they
// turn about the centre of the dial layout they are swallowed in, not about their own centre.
void dialCentre(Evas_Object* hand, Evas_Coord* cx, Evas_Coord* cy) {
    Evas_Object* dial = evas_object_smart_parent_get(hand);
    Evas_Coord x, y, w, h;
    evas_object_geometry_get(dial ? dial : hand, &x, &y, &w, &h);
    *cx = x + w / 2;
    *cy = y + h / 2;
}

// The object that carries a hand's rotation: the hand layout's own edje object. The dial switches
// the map of the objects swallowed in it off at every recalculation (a language change, a resize,
// a theme reload), stopped or not; the object inside the swallowed layout keeps its map.
Evas_Object* rotatedObject(Evas_Object* hand) {
    Evas_Object* edje = elm_layout_edje_get(hand);
    return edje ? edje : hand;
}

}  // namespace

void StopwatchViewController::_updateTimePanel(double showTime) {
    const TimeFields f = stopwatch::splitTime(showTime);
    const stopwatch::TimeTexts text = stopwatch::timeTexts(f);

    Evas_Object* edje = _layout ? elm_layout_edje_get(_layout) : nullptr;
    if (f.hour == 0) {
        _timeSignal(_currentState != RESET ? "show,active,time" : "show,default,time");
    } else {
        if (edje)
            stopwatch::setPartText(edje, _isAnalogTheme ? "hour" : "hour.digital",
                                   text.hour.c_str());
        if (!_isHourDisplay) {
            SWLOG_CRITICAL("Change Time Display (Hour Mode) >>>>");
            _signal("show,hour,time");
            _isHourDisplay = true;
        }
    }

    if (edje) {
        stopwatch::setPartText(edje, _isAnalogTheme ? "minute" : "minute.digital",
                               text.min.c_str());
        stopwatch::setPartText(edje, _isAnalogTheme ? "second" : "second.digital",
                               text.sec.c_str());
        stopwatch::setPartText(edje, _isAnalogTheme ? "msecond" : "msecond.digital",
                               text.msec.c_str());
    }

    _textTotalTime = text.total;

    if (_panel && _panelLayout)
        stopwatch::setPartText(elm_layout_edje_get(_panelLayout), "lap_time", text.total.c_str());

    if (_isAnalogTheme) {
        const double degree = stopwatch::secondHandDegree(f);
        if (_secondAnimator) _updateRotationImage(_secondAnimator, degree);
        if (_markAnimator) _updateRotationImage(_markAnimator, degree - _currentDegree);
    }
}

void StopwatchViewController::_updateRotationImage(Evas_Object* obj, double degree) {
    if (obj == nullptr) {
        SWLOG_CRITICAL("obj is NULL !!");
        return;
    }
    if (obj == _secondAnimator) _secondHandDegree = degree;
    if (obj == _markAnimator) _markHandDegree = degree;
    Evas_Object* rotated = rotatedObject(obj);
    Evas_Map* map = evas_map_new(4);
    evas_map_util_points_populate_from_object(map, rotated);
    Evas_Coord cx, cy;
    dialCentre(obj, &cx, &cy);
    evas_map_util_rotate(map, degree, cx, cy);
    // Setting a map reports a move and a resize of the object: not a new layout to follow.
    _isTurningHand = true;
    evas_object_map_set(rotated, map);
    evas_object_map_enable_set(rotated, EINA_TRUE);
    _isTurningHand = false;
    evas_map_free(map);
}

// A map holds absolute points, so both hands are turned again to their angles whenever the dial
// or a hand is laid out anew (first layout, a resize, a move). The dial itself is watched because
// while it moves, its hands move before its own geometry does: only the dial's own move event
// sees both in their new places.
void StopwatchViewController::_watchHandGeometry() {
    for (Evas_Object* obj : _handGeometrySources()) {
        if (obj == nullptr) continue;
        evas_object_event_callback_add(obj, EVAS_CALLBACK_MOVE, _onHandGeometryChangedCb, this);
        evas_object_event_callback_add(obj, EVAS_CALLBACK_RESIZE, _onHandGeometryChangedCb, this);
    }
}

void StopwatchViewController::_unwatchHandGeometry() {
    for (Evas_Object* obj : _handGeometrySources()) {
        if (obj == nullptr) continue;
        evas_object_event_callback_del_full(obj, EVAS_CALLBACK_MOVE, _onHandGeometryChangedCb,
                                            this);
        evas_object_event_callback_del_full(obj, EVAS_CALLBACK_RESIZE, _onHandGeometryChangedCb,
                                            this);
    }
}

std::array<Evas_Object*, 3> StopwatchViewController::_handGeometrySources() const {
    return {_animatorLayout ? elm_layout_edje_get(_animatorLayout) : nullptr,
            _secondAnimator ? rotatedObject(_secondAnimator) : nullptr,
            _markAnimator ? rotatedObject(_markAnimator) : nullptr};
}

void StopwatchViewController::_onHandGeometryChangedCb(void* data, Evas*, Evas_Object*, void*) {
    if (data == nullptr) return;
    static_cast<StopwatchViewController*>(data)->_onHandGeometryChanged();
}

void StopwatchViewController::_onHandGeometryChanged() {
    if (_isTurningHand) return;
    if (_secondAnimator) _updateRotationImage(_secondAnimator, _secondHandDegree);
    if (_markAnimator) _updateRotationImage(_markAnimator, _markHandDegree);
}

Evas_Object* StopwatchViewController::_createSecondAnimator(Evas_Object* animator) {
    return _createHand(animator, "second_hand", "second_body");
}

Evas_Object* StopwatchViewController::_createMarkAnimator(Evas_Object* animator) {
    return _createHand(animator, "mark_hand", "mark_body");
}

Evas_Object* StopwatchViewController::_createHand(Evas_Object* animator, const char* group,
                                                  const char* part) {
    if (animator == nullptr) {
        SWLOG_CRITICAL("animator is NULL !!");
        return nullptr;
    }
    // The hand is only as large as its needle (the dial's swallow gives its box), so a frame
    // repaints the needle's surroundings rather than the whole dial.
    Evas_Object* hand = elm_layout_add(animator);
    elm_layout_file_set(hand, _edjeFilePath.c_str(), group);
    elm_object_part_content_set(animator, part, hand);
    evas_object_size_hint_weight_set(hand, EVAS_HINT_EXPAND, EVAS_HINT_EXPAND);
    evas_object_show(hand);
    return hand;
}

void StopwatchViewController::_updateCurentTime() {
    const std::string text = stopwatch::currentTimeText(time(nullptr));
    if (_layout) elm_object_part_text_set(_layout, "current.time", text.c_str());
    if (_panelLayout) elm_object_part_text_set(_panelLayout, "current.time", text.c_str());
}

void StopwatchViewController::_rearmTimeUpdater() {
    if (_timeUpdater) ecore_timer_del(_timeUpdater);
    _timeUpdater =
        ecore_timer_add(stopwatch::secondsToNextMinute(time(nullptr)), _onTimeUpdated, this);
}

Eina_Bool StopwatchViewController::_onTimeUpdated(void* data) {
    if (data == nullptr) {
        SWLOG_CRITICAL("Data is NULL !!");
        return ECORE_CALLBACK_CANCEL;
    }
    auto* self = static_cast<StopwatchViewController*>(data);
    self->_updateCurentTime();
    self->_rearmTimeUpdater();
    return ECORE_CALLBACK_CANCEL;
}
