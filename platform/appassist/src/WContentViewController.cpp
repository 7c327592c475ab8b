/*
 * Base for pages kept on a WNaviframeController stack. push() fills in _naviframeController and
 * _naviItem, the on* hooks are empty defaults for subclasses, and the destructor unlinks the view
 * from its stack.
 */
#include "app_assist/WContentViewController.h"

#include "app_assist/WNaviframeController.h"
#include "app_assist_log.h"

namespace app_assist {

WContentViewController::WContentViewController() = default;

WContentViewController::~WContentViewController() {
    // Still set only when the view goes while on the stack, e.g. when its object is deleted from
    // outside; popTop, onDestroy and failed pushes clear it first, so the stack never keeps a
    // dangling pointer.
    if (_naviframeController) _naviframeController->_forget(this);
}

const char* WContentViewController::getClassName() const { return "WContentViewController"; }

void WContentViewController::onSetContainerProperties(Evas_Object*) {}

Elm_Object_Item* WContentViewController::onPushToNaviframe(Evas_Object* naviframe) {
    // Pushes the view's own object as page content with no title or buttons and hides the title
    // bar; a null item makes push() fail and destroy the view.
    Elm_Object_Item* item =
        elm_naviframe_item_push(naviframe, nullptr, nullptr, nullptr, getEvasObj(), nullptr);
    if (item) elm_naviframe_item_title_enabled_set(item, EINA_FALSE, EINA_FALSE);
    return item;
}

void WContentViewController::onPushed(Elm_Object_Item*) {}

bool WContentViewController::onPop() { return true; }

void WContentViewController::onBecomeTop() {}

void WContentViewController::onSetAsPageContent(Evas_Object*) {}

void WContentViewController::onSetMoreButton(Elm_Object_Item*) {}

WNaviframeController* WContentViewController::getNaviframeController() const {
    return _naviframeController;
}

Elm_Object_Item* WContentViewController::getNaviItem() const { return _naviItem; }

bool WContentViewController::popOut() {
    // Only the top view may pop itself, and onPop is not consulted.
    if (!_naviframeController || _naviframeController->getTopView() != this) return false;
    return _naviframeController->popTop();
}

}  // namespace app_assist
