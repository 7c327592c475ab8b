/*
 * Owns a stack of WContentViewController pages shown in one naviframe, with the newest at the back
 * of _views. push() creates a view and adds its page, popTop() and onBackKey() remove the top one,
 * and onDestroy() removes them all. Each view's back-pointer is set while it is on the stack and
 * cleared before it is destroyed. The naviframe object must exist before any push.
 */
#include "app_assist/WNaviframeController.h"

#include <algorithm>

#include "app_assist_log.h"

namespace app_assist {

WNaviframeController::WNaviframeController() = default;

WNaviframeController::~WNaviframeController() {
    // Deleted directly rather than through destroy(): the views still go, newest first.
    onDestroy();
}

const char* WNaviframeController::getClassName() const { return "WNaviframeController"; }

// Pages get no automatic back button, and the naviframe expands to fill its parent.
Evas_Object* WNaviframeController::onCreateView(Evas_Object* parent, void*) {
    Evas_Object* nf = elm_naviframe_add(parent);
    if (!nf) return nullptr;
    elm_naviframe_prev_btn_auto_pushed_set(nf, EINA_FALSE);
    evas_object_size_hint_weight_set(nf, EVAS_HINT_EXPAND, EVAS_HINT_EXPAND);
    evas_object_size_hint_align_set(nf, EVAS_HINT_FILL, EVAS_HINT_FILL);
    evas_object_show(nf);
    return nf;
}

void WNaviframeController::onDestroy() {
    while (!_views.empty()) {
        // Clearing the back-pointer first keeps the view's destructor from calling _forget on this
        // stack.
        WContentViewController* v = _views.back();
        _views.pop_back();
        v->_naviframeController = nullptr;
        v->destroy();
    }
}

bool WNaviframeController::push(WContentViewController* view, const char* viewName,
                                void* viewParam) {
    // push takes ownership of a non-null view: every failure below destroys it, e.g. a view whose
    // onCreateView returns null.
    if (!view) {
        AA_LOG_E("push: no view");
        return false;
    }
    Evas_Object* nf = getEvasObj();
    if (!nf) {
        AA_LOG_E("push %s: the naviframe is not created (attach the controller to a window first)",
                 view->getClassName());
        view->destroy();
        return false;
    }
    if (viewName) view->setName(viewName);
    // Set before create() so the view's creation hooks can already reach their controller.
    view->_naviframeController = this;
    if (!view->create(nf, viewParam)) {
        AA_LOG_E("push %s: the view was not created", view->getClassName());
        view->_naviframeController = nullptr;
        view->destroy();
        return false;
    }
    view->onSetContainerProperties(nf);
    Elm_Object_Item* item = view->onPushToNaviframe(nf);
    if (!item) {
        AA_LOG_E("push %s: onPushToNaviframe gave no item", view->getClassName());
        view->_naviframeController = nullptr;
        view->destroy();
        return false;
    }
    // Recorded before onPushed, so getNaviItem() inside the hook returns the pushed item.
    view->_naviItem = item;
    _views.push_back(view);
    view->onPushed(item);
    return true;
}

bool WNaviframeController::onBackKey() {
    WContentViewController* top = getTopView();
    if (!top) return false;
    // A view that refuses in onPop stays, and false is returned just as for an empty stack.
    if (!top->onPop()) return false;
    return popTop();
}

bool WNaviframeController::popTop() {
    if (_views.empty()) return false;
    WContentViewController* v = _views.back();
    _views.pop_back();
    v->_naviframeController = nullptr;
    v->destroy();
    // The uncovered view is told it is on top only after the old one is gone.
    if (!_views.empty()) _views.back()->onBecomeTop();
    return true;
}

WContentViewController* WNaviframeController::getTopView() const {
    return _views.empty() ? nullptr : _views.back();
}

size_t WNaviframeController::getViewCount() const { return _views.size(); }

void WNaviframeController::_forget(WContentViewController* view) {
    _views.erase(std::remove(_views.begin(), _views.end(), view), _views.end());
}

}  // namespace app_assist
