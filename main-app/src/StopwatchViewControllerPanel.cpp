// The frame of the main view: the drawer, the lap panel that slides up from the bottom with the
// zoom of the main layout behind it, the more-options menu with its theme item, and the tap on
// the digital lap lines that opens the digital lap view.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "LoggingModel.h"
#include "StopwatchDigitalLapViewController.h"
#include "StopwatchLog.h"
#include "StopwatchStrings.h"
#include "StopwatchViewController.h"
#include "app_assist/WNaviframeController.h"
#include "app_common.h"
#include "app_preference.h"

namespace {

constexpr float ZOOM_FULL = 1.0f;
constexpr float ZOOM_SHRUNK = 0.9f;
constexpr double ZOOM_DURATION = 0.25;      // s, shrink and fall-back of a released panel
constexpr double ZOOM_BACK_DURATION = 0.6;  // s, grow back after the panel closed without hold
// A panel released at or below this relative scroll position counts as falling back closed.
constexpr double PANEL_FALL_BACK_POSITION = 0.25;
// The dimming alpha is relY × 127, truncated: relY 1.0 gives 127 and relY 0.5 gives 63.
constexpr int PANEL_BG_MAX_ALPHA = 127;

// Preference key under which the chosen theme is stored as a boolean, true for analog.
const char* const THEME_PREFERENCE = ".themeInfo";
const char* const MORE_OPTION_ICON = "edje_res/b_stopwatch_ic_moreoptions.png";

}  // namespace

Evas_Object* StopwatchViewController::_createDrawer(Evas_Object* parent) {
    if (parent == nullptr) {
        SWLOG_CRITICAL("parent is NULL !!");
        return nullptr;
    }
    Evas_Object* drawer = elm_layout_add(parent);
    elm_layout_theme_set(drawer, "layout", "drawer", "panel");
    evas_object_show(drawer);
    return drawer;
}

// Builds a hidden, scrollable panel whose content fills the whole panel. Behind it sits a black
// rectangle in the parent's background swallow; it starts fully transparent and _onPanelScroll
// dims it. The lap layout and its genlist go inside the panel.
Evas_Object* StopwatchViewController::_createPanel(Evas_Object* parent) {
    if (parent == nullptr) {
        SWLOG_CRITICAL("parent is NULL !!");
        return nullptr;
    }
    Evas_Object* panel = elm_panel_add(parent);
    elm_panel_scrollable_set(panel, EINA_TRUE);
    elm_panel_scrollable_content_size_set(panel, 1.0);
    elm_panel_hidden_set(panel, EINA_TRUE);

    _panelBG = evas_object_rectangle_add(evas_object_evas_get(parent));
    evas_object_color_set(_panelBG, 0, 0, 0, 0);
    elm_object_part_content_set(parent, "elm.swallow.bg", _panelBG);

    _panelLayout = elm_layout_add(panel);
    elm_layout_file_set(_panelLayout, _edjeFilePath.c_str(), "laptime_layout");
    elm_object_content_set(panel, _panelLayout);
    evas_object_size_hint_weight_set(_panelLayout, EVAS_HINT_EXPAND, EVAS_HINT_EXPAND);
    evas_object_show(_panelLayout);

    _genlist = _createGenlist(_panelLayout);
    if (_genlist == nullptr) SWLOG_CRITICAL("Genlist is NULL !!");

    // _panel must be set before _registerPanelCallback, which returns at once while _panel is
    // null.
    _panel = panel;
    _registerPanelCallback();
    return panel;
}

// Adds the theme item to the more-options layout with its texts and icon. If the resource path is
// null, the icon path stays empty. The path is freed at the end, null or not.
void StopwatchViewController::_createPanel() {
    char* resPath = app_get_resource_path();
    _moreOptionChangeThemeItem = eext_more_option_item_append(_moreOptionLayout);
    _setMoreOptionText();

    char iconPath[_PATH_BUFFER_SIZE] = {0};
    if (resPath) snprintf(iconPath, sizeof(iconPath), "%s%s", resPath, MORE_OPTION_ICON);
    Evas_Object* icon = elm_image_add(_moreOptionLayout);
    elm_image_file_set(icon, iconPath, nullptr);
    eext_more_option_item_part_content_set(_moreOptionChangeThemeItem, "item,icon", icon);
    eext_more_option_item_style_set(_moreOptionChangeThemeItem, "prod/more_option_item");
    free(resPath);
}

// The sub text names the current theme, so it has to be set again after each theme switch.
void StopwatchViewController::_setMoreOptionText() {
    if (_moreOptionChangeThemeItem == nullptr) return;
    eext_more_option_item_part_text_set(_moreOptionChangeThemeItem, "selector,main_text",
                                        _STOPWATCH_TEXT(_STRING_SWT_CHANGE_THEME));
    eext_more_option_item_part_text_set(
        _moreOptionChangeThemeItem, "selector,sub_text",
        _STOPWATCH_TEXT(_isAnalogTheme ? _STRING_SWT_ANALOG : _STRING_SWT_DIGITAL));
}

// Panel state signals, scrolling and mouse-up drive the zoom of the main layout. The callbacks are
// registered when the panel is created and when the theme switches to analog.
void StopwatchViewController::_registerPanelCallback() {
    if (_panel == nullptr) return;
    SWLOG_CRITICAL("Register Panel CallBack");
    elm_object_signal_callback_add(_panel, "elm,state,active", "elm", _onPanelActiveCb, this);
    elm_object_signal_callback_add(_panel, "elm,state,inactive", "elm", _onPanelInactiveCb, this);
    elm_object_signal_callback_add(_panel, "elm,state,hold", "elm", _onPanelHoldCb, this);
    elm_object_signal_callback_add(_panel, "elm,state,unhold", "elm", _onPanelUnholdCb, this);
    evas_object_smart_callback_add(_panel, "scroll", _onPanelScrollCb, this);
    evas_object_event_callback_add(_panel, EVAS_CALLBACK_MOUSE_UP, _onPanelMouseUpCb, this);
}

// The scroll and mouse-up callbacks are removed by function and data, matching the "this" they
// were added with.
void StopwatchViewController::_deregisterPanelCallback() {
    if (_panel == nullptr) return;
    SWLOG_CRITICAL("De-Register Panel CallBack");
    elm_object_signal_callback_del(_panel, "elm,state,active", "elm", _onPanelActiveCb);
    elm_object_signal_callback_del(_panel, "elm,state,inactive", "elm", _onPanelInactiveCb);
    elm_object_signal_callback_del(_panel, "elm,state,hold", "elm", _onPanelHoldCb);
    elm_object_signal_callback_del(_panel, "elm,state,unhold", "elm", _onPanelUnholdCb);
    evas_object_smart_callback_del_full(_panel, "scroll", _onPanelScrollCb, this);
    evas_object_event_callback_del_full(_panel, EVAS_CALLBACK_MOUSE_UP, _onPanelMouseUpCb, this);
}

// Zooms the main layout between 1.0 and 0.9 with a Bezier tween. Any running transit is deleted
// first, so two zooms never drive the layout at once. The final state is kept, so a shrunk layout
// stays at 0.9 until it is zoomed back.
void StopwatchViewController::_zoomLayout(bool shrink, double duration) {
    if (_layout == nullptr) return;
    Evas_Map* map = evas_map_new(4);
    evas_map_util_points_populate_from_object(map, _layout);
    evas_object_map_set(_layout, map);
    evas_object_map_enable_set(_layout, EINA_TRUE);
    evas_map_free(map);

    if (_tr) {
        elm_transit_del(_tr);
        _tr = nullptr;
    }
    _tr = elm_transit_add();
    if (_tr == nullptr) return;
    if (shrink)
        elm_transit_effect_zoom_add(_tr, ZOOM_FULL, ZOOM_SHRUNK);
    else
        elm_transit_effect_zoom_add(_tr, ZOOM_SHRUNK, ZOOM_FULL);
    elm_transit_object_add(_tr, _layout);
    elm_transit_duration_set(_tr, duration);
    elm_transit_tween_mode_set(_tr, ELM_TRANSIT_TWEEN_MODE_BEZIER_CURVE);
    const double factors[4] = {0.25, 0.46, 0.45, 1.0};
    elm_transit_tween_mode_factor_n_set(_tr, 4, const_cast<double*>(factors));
    elm_transit_objects_final_state_keep_set(_tr, EINA_TRUE);
    // Each transit's delete callback clears _tr when the transit ends.
    elm_transit_del_cb_set(_tr, shrink ? _onZoomInDelCb : _onZoomOutDelCb, this);
    elm_transit_go(_tr);
}

// The panel has opened. _isBackBtnCb stays true unless a hold arrives, and it decides in
// _onPanelInactive whether the layout grows back.
void StopwatchViewController::_onPanelActive() {
    eext_rotary_object_event_activated_set(_circleGenlist, EINA_TRUE);
    elm_object_signal_emit(_panelLayout, "show,time", "*");
    _isBackBtnCb = true;
    LoggingModel::getInstance()->insertLog(_PKGNAME, _NUMBER_OF_SWIPE_UP, nullptr, nullptr);
}

// The panel has closed. The list returns to its newest row and rotary input goes back off. If no
// hold came since the panel opened, the up-state flags are cleared and the layout grows back
// slowly over 0.6 s.
void StopwatchViewController::_onPanelInactive() {
    if (_genlist) {
        Elm_Object_Item* first = elm_genlist_first_item_get(_genlist);
        if (first) elm_genlist_item_show(first, ELM_GENLIST_ITEM_SCROLLTO_TOP);
    }
    eext_rotary_object_event_activated_set(_circleGenlist, EINA_FALSE);
    elm_object_signal_emit(_panelLayout, "hide,time", "*");
    if (_isBackBtnCb) {
        _isUpCb = false;
        _isMouseUp = false;
        _zoomLayout(false, ZOOM_BACK_DURATION);
    }
}

// A finger hold clears the flag, so a dragged panel is handled by the fall-back check in
// _onPanelScroll rather than by _onPanelInactive.
void StopwatchViewController::_onPanelHold() { _isBackBtnCb = false; }

// The shrink runs only in the analog theme after the first lap has set _isUnholdCb. _isUpCb arms
// the next mouse-up.
void StopwatchViewController::_onPanelUnhold() {
    if (_isAnalogTheme && _isUnholdCb) {
        _isUpCb = true;
        _zoomLayout(true, ZOOM_DURATION);
    }
}

void StopwatchViewController::_onPanelScroll(double relY) {
    if (_panelBG)
        evas_object_color_set(_panelBG, 0, 0, 0, static_cast<int>(relY * PANEL_BG_MAX_ALPHA));
    // After a release, once the panel drops to a quarter open or less without having opened, the
    // layout grows back at the short duration.
    if (_isMouseUp && relY <= PANEL_FALL_BACK_POSITION && !_isBackBtnCb) {
        _isUpCb = false;
        _isMouseUp = false;
        _zoomLayout(false, ZOOM_DURATION);
    }
}

// A mouse-up counts only after an unhold has started the shrink.
void StopwatchViewController::_onPanelMouseUp() {
    if (_isUpCb) _isMouseUp = true;
}

// Clears the pointer once a transit has ended, so _zoomLayout does not delete a finished transit.
void StopwatchViewController::_onZoomDel() {
    if (_tr) _tr = nullptr;
}

// Only the change-theme item reacts; it is matched by its localized main text. The click flips the
// theme and its sub text. The panel callbacks are removed for digital and added for analog. The
// choice is stored, the time panel is redrawn at 0.0, and the menu closes.
void StopwatchViewController::_onMoreOptionItemClicked(Eext_Object_Item* item) {
    const char* mainText = eext_more_option_item_part_text_get(item, "selector,main_text");
    if (mainText == nullptr || strcmp(mainText, _STOPWATCH_TEXT(_STRING_SWT_CHANGE_THEME)) != 0)
        return;

    if (_isAnalogTheme) {
        _isAnalogTheme = false;
        eext_more_option_item_part_text_set(item, "selector,sub_text",
                                            _STOPWATCH_TEXT(_STRING_SWT_DIGITAL));
        elm_object_signal_emit(_layout, "set,theme,digital", "*");
        if (_secondAnimator) elm_object_signal_emit(_secondAnimator, "hide,second,hand", "*");
        _deregisterPanelCallback();
    } else {
        _isAnalogTheme = true;
        eext_more_option_item_part_text_set(item, "selector,sub_text",
                                            _STOPWATCH_TEXT(_STRING_SWT_ANALOG));
        elm_object_signal_emit(_layout, "set,theme,analog", "*");
        if (_secondAnimator) elm_object_signal_emit(_secondAnimator, "show,second,hand", "*");
        _registerPanelCallback();
    }
    elm_object_signal_emit(_layout, "show,default,time", "*");
    preference_set_boolean(THEME_PREFERENCE, _isAnalogTheme);
    _updateTimePanel(0.0);
    eext_more_option_opened_set(_layout, EINA_FALSE);
}

// Opens the digital lap view with the lap list, start and elapsed times, whether the state is not
// STOP, and the last total text. The view is deleted here only when there is no naviframe
// controller to push it onto.
void StopwatchViewController::_onDigitalLapTextTapped() {
    _playTapFeedback();
    auto* lapView =
        new StopwatchDigitalLapViewController(_circleSurface, _lapItemdataList, _startTime,
                                              _elapsedTime, _currentState != STOP, _textTotalTime);
    app_assist::WNaviframeController* navi = getNaviframeController();
    if (navi == nullptr) {
        SWLOG_CRITICAL("There is no naviframe controller");
        delete lapView;
        return;
    }
    navi->push(lapView);
}

// Static trampolines: null check, cast, one member call.

void StopwatchViewController::_onPanelActiveCb(void* data, Evas_Object*, const char*, const char*) {
    if (data == nullptr) {
        SWLOG_CRITICAL("data is NULL !!");
        return;
    }
    static_cast<StopwatchViewController*>(data)->_onPanelActive();
}

void StopwatchViewController::_onPanelInactiveCb(void* data, Evas_Object*, const char*,
                                                 const char*) {
    if (data == nullptr) {
        SWLOG_CRITICAL("data is NULL !!");
        return;
    }
    static_cast<StopwatchViewController*>(data)->_onPanelInactive();
}

void StopwatchViewController::_onPanelHoldCb(void* data, Evas_Object*, const char*, const char*) {
    if (data == nullptr) {
        SWLOG_CRITICAL("data is NULL !!");
        return;
    }
    static_cast<StopwatchViewController*>(data)->_onPanelHold();
}

void StopwatchViewController::_onPanelUnholdCb(void* data, Evas_Object*, const char*, const char*) {
    if (data == nullptr) {
        SWLOG_CRITICAL("data is NULL !!");
        return;
    }
    static_cast<StopwatchViewController*>(data)->_onPanelUnhold();
}

// With no scroll info, relY is 0.0: the background becomes fully transparent and the fall-back
// check may run.
void StopwatchViewController::_onPanelScrollCb(void* data, Evas_Object*, void* eventInfo) {
    if (data == nullptr) {
        SWLOG_CRITICAL("data is NULL !!");
        return;
    }
    const auto* info = static_cast<Elm_Panel_Scroll_Info*>(eventInfo);
    static_cast<StopwatchViewController*>(data)->_onPanelScroll(info ? info->rel_y : 0.0);
}

void StopwatchViewController::_onPanelMouseUpCb(void* data, Evas*, Evas_Object*, void*) {
    if (data == nullptr) {
        SWLOG_CRITICAL("data is NULL !!");
        return;
    }
    static_cast<StopwatchViewController*>(data)->_onPanelMouseUp();
}

void StopwatchViewController::_onZoomInDelCb(void* data, Elm_Transit*) {
    if (data == nullptr) {
        SWLOG_CRITICAL("data is NULL !!");
        return;
    }
    static_cast<StopwatchViewController*>(data)->_onZoomDel();
}

void StopwatchViewController::_onZoomOutDelCb(void* data, Elm_Transit*) {
    if (data == nullptr) {
        SWLOG_CRITICAL("data is NULL !!");
        return;
    }
    static_cast<StopwatchViewController*>(data)->_onZoomDel();
}

// Opening and closing the more-options menu do nothing.
void StopwatchViewController::_onMoreOptionOpened(void*, Evas_Object*, void*) {}

void StopwatchViewController::_onMoreOptionClosed(void*, Evas_Object*, void*) {}

// eventInfo is the more-options item that was clicked.
void StopwatchViewController::_onMoreOptionClicked(void* data, Evas_Object*, void* eventInfo) {
    if (data == nullptr) {
        SWLOG_CRITICAL("data is NULL !!");
        return;
    }
    static_cast<StopwatchViewController*>(data)->_onMoreOptionItemClicked(
        static_cast<Eext_Object_Item*>(eventInfo));
}

void StopwatchViewController::_onDigitalLapTextClicked(void* data, Evas_Object*, const char*,
                                                       const char*) {
    if (data == nullptr) {
        SWLOG_CRITICAL("Data is NULL !!");
        return;
    }
    static_cast<StopwatchViewController*>(data)->_onDigitalLapTextTapped();
}
