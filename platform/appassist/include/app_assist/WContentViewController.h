// A view shown as one page of a naviframe.
#pragma once

#include "WViewController.h"

namespace app_assist {

class WNaviframeController;

// Virtual slots, in order: getClassName, create, destroy, onCreate(void*), onCreateView,
// onCreated, onDestroy, destructor (from WViewController), then onSetContainerProperties,
// onPushToNaviframe, onPushed, onPop, onBecomeTop, onSetAsPageContent, onSetMoreButton.
//
// Pushed with WNaviframeController::push, which runs create -> onCreate(viewParam) ->
// onCreateView(naviframe, viewParam) -> onCreated -> onPushToNaviframe(naviframe) ->
// onPushed(item). The naviframe controller owns a pushed view from then on and destroys it when
// it is popped or when the naviframe goes away (onDestroy while the objects exist, then delete).
class WContentViewController : public WViewController {
public:
    WContentViewController();

    const char* getClassName() const override;
    ~WContentViewController() override;

    // Called before onPushToNaviframe with the naviframe; the default does nothing.
    virtual void onSetContainerProperties(Evas_Object* container);
    // Puts getEvasObj() into the naviframe as a new item and returns it. The default pushes it with
    // no title and no buttons.
    virtual Elm_Object_Item* onPushToNaviframe(Evas_Object* naviframe);
    // After the push, with the naviframe item. The default does nothing.
    virtual void onPushed(Elm_Object_Item* naviItem);
    // Back key while this view is on top: true pops (and destroys) the view, false keeps it.
    // The default pops.
    virtual bool onPop();
    // This view became the top view again after the view above it was popped.
    virtual void onBecomeTop();
    // The view was set as the content of a page container (not a naviframe). Default: nothing.
    virtual void onSetAsPageContent(Evas_Object* pageContainer);
    // Gives the view a chance to put a "more" button on its naviframe item. Default: nothing.
    virtual void onSetMoreButton(Elm_Object_Item* naviItem);

    // The naviframe controller holding this view, null when not pushed.
    WNaviframeController* getNaviframeController() const;
    // The naviframe item of this view, null when not pushed.
    Elm_Object_Item* getNaviItem() const;
    // Pops this view when it is the top view of its naviframe (as the back key would after onPop
    // said true). Returns false when it is not pushed or not on top.
    bool popOut();

private:
    friend class WNaviframeController;
    WNaviframeController* _naviframeController = nullptr;
    Elm_Object_Item* _naviItem = nullptr;
};

}  // namespace app_assist
