// Recording laps in the main view: the lap texts, the lap counter and title, the lap list of the
// analog presentation and the two lap lines of the digital one.
#include <cstdio>

#include "StopwatchLapItem.h"
#include "StopwatchLog.h"
#include "StopwatchPaddingItem.h"
#include "StopwatchTimeText.h"
#include "StopwatchViewController.h"
#include "uxt_theme.h"

namespace {

// Lap texts are rounded to the nearest hundredth, unlike the running display, which truncates.
constexpr double LAP_ROUNDING = 0.005;

}  // namespace

// Records one lap from the running total: the split is the time since the previous lap mark, and
// the total is the whole running time. Adding LAP_ROUNDING before formatting turns the display's
// truncation into rounding. For example, a split of 12.347 s becomes 12.352 and shows as 12.35.
void StopwatchViewController::_saveLapData() {
    _partLapTime.clear();
    _totalLapTime.clear();
    const double prev = _lastLapTime;
    // The previous mark is read before it is overwritten. The new mark is the unrounded total, so
    // the 0.005 is added to each text only and does not build up from lap to lap.
    _lastLapTime = _runningTotal();
    const double split = (_lastLapTime - prev) + LAP_ROUNDING;
    const double total = _lastLapTime + LAP_ROUNDING;
    _partLapTime = stopwatch::formatTime(split);
    _totalLapTime = stopwatch::formatTime(total);

    // The mark hand goes back to 0° and _currentDegree keeps the second-hand angle at this lap.
    // _updateTimePanel turns the mark by degree - _currentDegree, so the mark starts from the lap
    // point.
    if (_markAnimator) {
        _updateRotationImage(_markAnimator, 0.0);
        _currentDegree = stopwatch::secondHandDegree(stopwatch::splitTime(total));
    } else {
        SWLOG_CRITICAL("_markAnimator is NULL !!");
    }
}

void StopwatchViewController::_setLapTitle(int laps) {
    if (_panelLayout == nullptr) return;
    elm_object_part_text_set(_panelLayout, "lap_title", stopwatch::lapTitle(laps).c_str());
}

// lapIndex counts the laps already recorded. "lap_count" shows lapIndex + 1 and "lap_count_tmp"
// shows lapIndex, each padded to two digits: 4 gives "05" and "04". _indexLapString keeps the
// shown number for _insertLapData.
void StopwatchViewController::_updateLapIndex(int lapIndex) {
    char count[16];
    snprintf(count, sizeof(count), "%.2d", lapIndex + 1);
    elm_object_part_text_set(_layout, "lap_count", count);
    char countTmp[16];
    snprintf(countTmp, sizeof(countTmp), "%.2d", lapIndex);
    elm_object_part_text_set(_layout, "lap_count_tmp", countTmp);
    _indexLapString = count;

    // From the second lap on, only the title and the count signals change. The setup below runs
    // for the first lap alone.
    if (lapIndex >= 1) {
        _setLapTitle(lapIndex + 1);
        if (_isAnalogTheme) {
            _signal("lap,count,vi2");
        } else {
            _signal("show,digital,lap");
            _signal("bottom,button,bg,lap");
        }
        return;
    }

    // On the first analog lap, the panel is shown and enabled. _isUnholdCb is set so that
    // _onPanelUnhold may start the shrink zoom.
    if (_isAnalogTheme && _panel) {
        evas_object_show(_panel);
        elm_object_disabled_set(_panel, EINA_FALSE);
        _isUnholdCb = true;
    }
    _setLapTitle(1);
    if (_isAnalogTheme) {
        if (_markAnimator) elm_object_signal_emit(_markAnimator, "show,lap", "set_lap_mark");
        _signal("lap,count,vi1");
    } else {
        _signal("show,digital,lap");
        // The tap handler is added in the first-lap branch only, so later laps do not add it
        // again.
        edje_object_signal_callback_add(elm_layout_edje_get(_layout), "mouse,clicked,*",
                                        "digital.lap.touch.area", _onDigitalLapTextClicked, this);
        _signal("bottom,button,bg,lap");
    }
}

// Uses _indexLapString, _partLapTime and _totalLapTime, so _saveLapData and _updateLapIndex must
// have run for this lap. Analog laps become genlist rows, newest first. Digital laps are kept in
// _lapItemdataList and shown on two text lines.
void StopwatchViewController::_insertLapData() {
    if (_isAnalogTheme) {
        if (_genlist == nullptr) {
            SWLOG_CRITICAL("Genlist is NULL !!");
            return;
        }
        // On the first lap, a padding row is prepended. Later laps are also prepended, so the
        // padding stays below every lap row.
        if (_lapIndex == 0) {
            _lapItemdataList.clear();
            auto* padding = new StopwatchPaddingItem();
            Elm_Genlist_Item_Class* itc = padding->getItemClassNew();
            Elm_Object_Item* row = elm_genlist_item_prepend(
                _genlist, itc, padding, nullptr, ELM_GENLIST_ITEM_NONE, nullptr, nullptr);
            // The class is released right after the prepend; the row keeps its own reference to
            // it.
            elm_genlist_item_class_free(itc);
            padding->setElmObjectItem(row);
            // Rows only show data and cannot be selected.
            elm_genlist_item_select_mode_set(row, ELM_OBJECT_SELECT_MODE_DISPLAY_ONLY);
        }
        auto* lap = new StopwatchLapItem(_indexLapString, _partLapTime, _totalLapTime);
        Elm_Genlist_Item_Class* itc = lap->getItemClassNew();
        Elm_Object_Item* row = elm_genlist_item_prepend(_genlist, itc, lap, nullptr,
                                                        ELM_GENLIST_ITEM_NONE, nullptr, nullptr);
        elm_genlist_item_class_free(itc);
        lap->setElmObjectItem(row);
        elm_genlist_item_select_mode_set(row, ELM_OBJECT_SELECT_MODE_DISPLAY_ONLY);
        // The newest row is first, so scrolling to the first item brings the new lap into view.
        Elm_Object_Item* first = elm_genlist_first_item_get(_genlist);
        if (first) elm_genlist_item_show(first, ELM_GENLIST_ITEM_SCROLLTO_TOP);
        return;
    }

    // This needs _lapItemdataList to hold exactly _lapIndex entries before the push, so that index
    // _lapIndex is the entry just added.
    _lapItemdataList.push_back({_indexLapString, _partLapTime, _totalLapTime});
    Evas_Object* edje = elm_layout_edje_get(_layout);
    char line[256];
    const LapItemData& newest = _lapItemdataList[_lapIndex];
    snprintf(line, sizeof(line), "%s   %s", newest.lapIndexString.c_str(),
             newest.partLapTime.c_str());
    edje_object_part_text_set(edje, "digital.lap.1", line);
    if (_lapIndex > 0) {
        const LapItemData& previous = _lapItemdataList[_lapIndex - 1];
        snprintf(line, sizeof(line), "%s   %s", previous.lapIndexString.c_str(),
                 previous.partLapTime.c_str());
        edje_object_part_text_set(edje, "digital.lap.2", line);
    }
}

// At _lapIndex 0 the title is left untouched.
void StopwatchViewController::_updatePanelLapIndexText() {
    if (_lapIndex >= 1) _setLapTitle(_lapIndex);
}

// Swallows a genlist into the parent's "elm.swallow.content" and wraps it in a circle genlist for
// the rotary input. Rotary events stay off until _onPanelActive turns them on.
Evas_Object* StopwatchViewController::_createGenlist(Evas_Object* parent) {
    if (parent == nullptr) {
        SWLOG_CRITICAL("parent is NULL !!");
        return nullptr;
    }
    Evas_Object* genlist = elm_genlist_add(parent);
    uxt_theme_object_replace_color(genlist, "B0712", "AO0288");
    elm_object_theme_set(genlist, _scrollerTheme);
    // Homogeneous mode lets the genlist give every row the height of the first one.
    elm_genlist_homogeneous_set(genlist, EINA_TRUE);
    elm_genlist_mode_set(genlist, ELM_LIST_COMPRESS);
    elm_object_style_set(genlist, "transparent");
    evas_object_size_hint_weight_set(genlist, EVAS_HINT_EXPAND, EVAS_HINT_EXPAND);
    evas_object_size_hint_align_set(genlist, EVAS_HINT_FILL, EVAS_HINT_FILL);
    elm_layout_theme_set(genlist, "genlist", "base", "default");
    elm_object_part_content_set(parent, "elm.swallow.content", genlist);
    evas_object_show(genlist);

    // _circleGenlist is the object that _onPanelActive and _onPanelInactive switch rotary events
    // on and off.
    _circleGenlist = eext_circle_object_genlist_add(genlist, _circleSurface);
    eext_circle_object_genlist_scroller_policy_set(_circleGenlist, ELM_SCROLLER_POLICY_OFF,
                                                   ELM_SCROLLER_POLICY_AUTO);
    eext_rotary_object_event_activated_set(_circleGenlist, EINA_FALSE);
    return genlist;
}
