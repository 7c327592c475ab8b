// The stack of pages of a window: an elm_naviframe holding WContentViewControllers.
#pragma once

#include <vector>

#include "WContentViewController.h"
#include "WViewController.h"

namespace app_assist {

class WNaviframeController : public WViewController {
public:
    WNaviframeController();
    ~WNaviframeController() override;

    const char* getClassName() const override;
    // Builds the naviframe (its object is getEvasObj()).
    Evas_Object* onCreateView(Evas_Object* parent, void* viewParam) override;
    // Destroys every pushed view, the newest first.
    void onDestroy() override;

    // Pushes a view made with new: create -> onCreate(viewParam) -> onCreateView(naviframe,
    // viewParam) -> onCreated -> onSetContainerProperties -> onPushToNaviframe(naviframe) ->
    // onPushed(item). The controller owns the view from the call on, whatever the result: on
    // failure (naviframe not created, view refused or built nothing, no item) the view is
    // destroyed, an error is logged and false is returned.
    bool push(WContentViewController* view, const char* viewName = nullptr,
              void* viewParam = nullptr);

    // Back key: asks the top view's onPop(); when it says true, pops and destroys it and returns
    // true. Returns false when the view keeps itself or there is no view.
    bool onBackKey();
    // Pops and destroys the top view without asking it; the one below gets onBecomeTop.
    // False when there is no view.
    bool popTop();

    WContentViewController* getTopView() const;
    size_t getViewCount() const;

private:
    friend class WContentViewController;
    void _forget(WContentViewController* view);
    std::vector<WContentViewController*> _views;
};

}  // namespace app_assist
