/*
 * Ties a controller object to the Evas object it builds. create() runs onCreate, onCreateView and
 * onCreated. The controller then lives until destroy() or until its parent deletes its object,
 * which is tracked with a DEL callback. Either path runs onDestroy and deletes the controller.
 */
#include "app_assist/WViewController.h"

#include <stdlib.h>
#include <string.h>

#include "app_assist/WContentViewController.h"
#include "app_assist_log.h"

namespace app_assist {

WViewController::WViewController() = default;

WViewController::~WViewController() {
    if (_evasObj) {
        // Deleted without destroy(): let the objects go with the controller.
        evas_object_event_callback_del_full(_evasObj, EVAS_CALLBACK_DEL, _onEvasObjDel, this);
        evas_object_del(_evasObj);
        _evasObj = nullptr;
    }
    free(_name);
}

const char* WViewController::getClassName() const { return "WViewController"; }

bool WViewController::create(Evas_Object* parent, void* viewParam) {
    // create() never deletes the controller on failure; callers such as push() call destroy()
    // themselves.
    if (_evasObj) {
        AA_LOG_E("%s: already created", getClassName());
        return false;
    }
    if (!onCreate(viewParam)) {
        AA_LOG_E("%s: onCreate refused", getClassName());
        return false;
    }
    Evas_Object* obj = onCreateView(parent, viewParam);
    if (!obj) {
        AA_LOG_E("%s: onCreateView made no object", getClassName());
        return false;
    }
    _evasObj = obj;
    evas_object_event_callback_add(obj, EVAS_CALLBACK_DEL, _onEvasObjDel, this);
    onCreated();
    return true;
}

void WViewController::destroy() {
    // Guards against re-entry, e.g. destroy() reached again from onDestroy.
    if (_destroying) return;
    _destroying = true;
    if (_evasObj) {
        onDestroy();
        Evas_Object* obj = _evasObj;
        _evasObj = nullptr;
        // Unhooked before deletion so _onEvasObjDel neither runs onDestroy again nor deletes the
        // controller a second time.
        evas_object_event_callback_del_full(obj, EVAS_CALLBACK_DEL, _onEvasObjDel, this);
        auto* content = dynamic_cast<WContentViewController*>(this);
        Elm_Object_Item* item = content ? content->getNaviItem() : nullptr;
        if (item)
            elm_object_item_del(item);  // deletes the content with its page
        else
            evas_object_del(obj);
    }
    // The controller is gone after this, even when it was never created, so callers must not touch
    // it again.
    delete this;
}

void WViewController::_onEvasObjDel(void* data, Evas*, Evas_Object* obj, void*) {
    auto* vc = static_cast<WViewController*>(data);
    // Ignores deletions during destroy() and objects other than the current one.
    if (vc->_destroying || vc->_evasObj != obj) return;
    // The view went with its parent: finish the controller the same way destroy() does.
    vc->_destroying = true;
    vc->onDestroy();
    vc->_evasObj = nullptr;
    delete vc;
}

bool WViewController::onCreate(void*) { return true; }

void WViewController::onCreated() {}

void WViewController::onDestroy() {}

Evas_Object* WViewController::getEvasObj() const { return _evasObj; }

void WViewController::setName(const char* name) {
    free(_name);
    _name = name ? strdup(name) : nullptr;
}

const char* WViewController::getName() const { return _name; }

bool WViewController::isCreated() const { return _evasObj != nullptr; }

}  // namespace app_assist
