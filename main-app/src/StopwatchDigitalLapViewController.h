// The digital lap view: a page with the lap count as title, every lap of the run (newest on top),
// the running time, which keeps counting while the stopwatch runs, and the clock. It gets a
// snapshot of the main view at creation and computes the running time from the same clock by the
// same rule, so both views agree without talking to each other. The back key returns.
#pragma once

#include <Ecore.h>
#include <Elementary.h>

#include <string>
#include <vector>

#include "EventListener.h"
#include "LapItemData.h"
#include "app_assist/WContentViewController.h"
#include "efl_extension.h"

class StopwatchDigitalLapViewController : public app_assist::WContentViewController,
                                          public EventListener {
public:
    StopwatchDigitalLapViewController(Eext_Circle_Surface* circleSurface,
                                      const std::vector<LapItemData>& lapItemDataList,
                                      double startTime, double elapsedTime, bool isRunning,
                                      std::string textTotalTime);
    ~StopwatchDigitalLapViewController() override;

    void onEvent(EventListener::EventType type) override;

    // Read access for tests.
    Evas_Object* getLayout() const { return _layout; }
    Evas_Object* getGenlist() const { return _genlist; }
    bool hasAnimator() const { return _animator != nullptr; }
    bool hasTimeUpdater() const { return _timeUpdater != nullptr; }

protected:
    Evas_Object* onCreateView(Evas_Object* parent, void* viewParam) override;
    void onCreated() override;
    void onDestroy() override;
    void onPushed(Elm_Object_Item* naviItem) override;
    bool onPop() override;

private:
    void _updateLapText(Evas_Object* layout);
    void _updateTimePanel(double showTime);
    void _updateCurentTime();
    void _rearmTimeUpdater();
    Eina_Bool _onFrame();
    static Eina_Bool _onEcoreAnimatorCb(void* data);
    static Eina_Bool _onTimeUpdated(void* data);

    Evas_Object* _layout;
    Evas_Object* _genlist;
    Eext_Circle_Surface* _confromCircleSurface;
    Evas_Object* _circleObjectGenlist;
    std::vector<LapItemData> _lapItemDataList;
    Ecore_Animator* _animator;
    double _startTime;    // s of uptime
    double _elapsedTime;  // s
    bool _isRunning;
    std::string _textTotalTime;
    Elm_Theme* _scrollerTheme;
    Ecore_Timer* _timeUpdater;
};
