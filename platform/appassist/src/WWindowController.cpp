/*
 * Builds a window holding a background and a conformant, and keeps one base view controller as the
 * conformant's content. When the window is deleted first, its DEL callback nulls the stored
 * pointers. Otherwise the destructor destroys the base controller and then the window.
 */
#include "app_assist/WWindowController.h"

#include <stdlib.h>
#include <string.h>

#include "app_assist/WViewController.h"
#include "app_assist_log.h"

namespace app_assist {

WWindowController::WWindowController(const char* name, Elm_Win_Type winType) {
    // A null name becomes the empty string.
    _name = strdup(name ? name : "");
    _win = elm_win_add(nullptr, _name, winType);
    if (!_win) {
        AA_LOG_E("cannot create the window %s", _name);
        // Leaves _conformant unset, so attachBaseViewController refuses every controller on this
        // window.
        return;
    }
    elm_win_title_set(_win, _name);
    elm_win_autodel_set(_win, EINA_FALSE);  // closing ends the application loop instead
    // Lets this object notice when the window is deleted from outside.
    evas_object_event_callback_add(_win, EVAS_CALLBACK_DEL, _onWinDel, this);

    Evas_Object* bg = elm_bg_add(_win);
    evas_object_size_hint_weight_set(bg, EVAS_HINT_EXPAND, EVAS_HINT_EXPAND);
    elm_win_resize_object_add(_win, bg);
    evas_object_show(bg);

    _conformant = elm_conformant_add(_win);
    evas_object_size_hint_weight_set(_conformant, EVAS_HINT_EXPAND, EVAS_HINT_EXPAND);
    elm_win_resize_object_add(_win, _conformant);
    elm_win_conformant_set(_win, EINA_TRUE);
    evas_object_show(_conformant);

    // The round watch screen.
    evas_object_resize(_win, 360, 360);
    elm_win_size_base_set(_win, 360, 360);
}

WWindowController::~WWindowController() {
    if (_baseVc) {
        WViewController* vc = _baseVc;
        // Cleared before destroy() so getBaseViewController never hands out the controller being
        // destroyed.
        _baseVc = nullptr;
        vc->destroy();
    }
    if (_win) {
        // Unhooked so deleting the window does not call back into this object during destruction.
        evas_object_event_callback_del_full(_win, EVAS_CALLBACK_DEL, _onWinDel, this);
        evas_object_del(_win);
    }
    free(_name);
}

void WWindowController::_onWinDel(void* data, Evas*, Evas_Object*, void*) {
    auto* wc = static_cast<WWindowController*>(data);
    // The window went first (e.g. at toolkit shutdown): its children, the views, go with it.
    wc->_win = nullptr;
    wc->_conformant = nullptr;
    wc->_baseVc = nullptr;
}

Evas_Object* WWindowController::getWindowObj() const { return _win; }

Evas_Object* WWindowController::getConformantObj() const { return _conformant; }

WViewController* WWindowController::getBaseViewController() const { return _baseVc; }

bool WWindowController::attachBaseViewController(WViewController* vc) {
    // From here on the controller is owned: each failure below destroys it, and a replaced base
    // controller is destroyed before the new one is created.
    if (!vc) {
        AA_LOG_E("attachBaseViewController: no controller");
        return false;
    }
    if (!_conformant) {
        AA_LOG_E("attachBaseViewController: the window has no conformant");
        vc->destroy();
        return false;
    }
    if (_baseVc) {
        WViewController* old = _baseVc;
        _baseVc = nullptr;
        old->destroy();
    }
    if (!vc->create(_conformant, nullptr)) {
        AA_LOG_E("attachBaseViewController: %s was not created", vc->getClassName());
        vc->destroy();
        return false;
    }
    // Created under the conformant, then set as its content; e.g. a WNaviframeController attached
    // here gets its naviframe and can accept pushes.
    elm_object_content_set(_conformant, vc->getEvasObj());
    _baseVc = vc;
    return true;
}

const char* WWindowController::getName() const { return _name; }

}  // namespace app_assist
