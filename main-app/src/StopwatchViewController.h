// The main view of the stopwatch: a three-state stopwatch (reset, running, stopped) driven by two
// on-screen buttons, the time panel with the analog hands, the lap list on a panel that slides up
// from the bottom, the more-options menu that switches between the analog and the digital
// presentation, and the side effects of a running stopwatch (display lock, ongoing icon on the
// home screen, tap feedback, usage events).
//
// The implementation is split by feature:
//   StopwatchViewController.cpp             construction, lifecycle, state machine, events
//   StopwatchViewControllerTimePanel.cpp    running-time texts, hands, current-time text
//   StopwatchViewControllerLaps.cpp         lap texts, lap list
//   StopwatchViewControllerPanel.cpp        drawer, lap panel, more-options menu, digital lap tap
//   StopwatchViewControllerSideEffects.cpp  display lock, ongoing icon, feedback, usage events
// The running total (_runningTotal) and the texts (time, lap title, current time) follow the rules
// of StopwatchTimeText and StopwatchClockText, which the digital lap view shares.
//
// The tap on the digital lap lines, which opens the digital lap view, is
//   registered  in _updateLapIndex at the first lap of the digital presentation
//               (StopwatchViewControllerLaps.cpp);
//   handled     by _onDigitalLapTextClicked, which calls _onDigitalLapTextTapped
//               (StopwatchViewControllerPanel.cpp);
//   removed     in _updateTextButton on a reset, and in onDestroy (StopwatchViewController.cpp).
#pragma once

#include <Ecore.h>
#include <Elementary.h>

#include <array>
#include <string>
#include <vector>

#include "EventListener.h"
#include "LapItemData.h"
#include "app_assist/WContentViewController.h"
#include "efl_extension.h"
#include "vconf.h"

class StopwatchViewController : public app_assist::WContentViewController, public EventListener {
public:
    enum StopwatchStateType { RESET = 0, START = 1, STOP = 2 };

    explicit StopwatchViewController(Eext_Circle_Surface* circleSurface);
    ~StopwatchViewController() override;

    void onEvent(EventListener::EventType type) override;

    // Read access for tests and for the benchmark.
    StopwatchStateType getState() const { return _currentState; }
    int getLapIndex() const { return _lapIndex; }
    double getElapsedTime() const { return _elapsedTime; }
    double getCurrentDegree() const { return _currentDegree; }
    bool isAnalogTheme() const { return _isAnalogTheme; }
    bool isHourDisplay() const { return _isHourDisplay; }
    bool hasAnimator() const { return _animator != nullptr; }
    bool hasTimeUpdater() const { return _timeUpdater != nullptr; }
    const std::string& getTextTotalTime() const { return _textTotalTime; }
    const std::vector<LapItemData>& getLapItemDataList() const { return _lapItemdataList; }
    Evas_Object* getLayout() const { return _layout; }
    Evas_Object* getPanel() const { return _panel; }
    Evas_Object* getPanelLayout() const { return _panelLayout; }
    Evas_Object* getPanelBG() const { return _panelBG; }
    bool hasZoom() const { return _tr != nullptr; }
    Evas_Object* getGenlist() const { return _genlist; }
    Evas_Object* getSecondAnimator() const { return _secondAnimator; }
    Evas_Object* getMarkAnimator() const { return _markAnimator; }
    Evas_Object* getMoreOptionLayout() const { return _moreOptionLayout; }
    Eext_Object_Item* getMoreOptionChangeThemeItem() const { return _moreOptionChangeThemeItem; }

protected:
    Evas_Object* onCreateView(Evas_Object* parent, void* viewParam) override;
    void onCreated() override;
    void onDestroy() override;
    Elm_Object_Item* onPushToNaviframe(Evas_Object* naviframe) override;
    void onPushed(Elm_Object_Item* naviItem) override;
    bool onPop() override;

private:
    friend class StopwatchFrameProbe;  // the frame benchmark drives the frame callback directly

    // State machine (StopwatchViewController.cpp).
    void _onStart();
    void _onStop();
    void _onReset();
    void _onLap();
    void _updateTextButton();
    void _onTopTextBtnClicked(const char* source);
    void _onBottomTextBtnClicked(const char* source);
    Eina_Bool _onFrame();
    void _onScreenReaderModeChanged();
    void _signal(const char* emission);
    void _timeSignal(const char* emission);
    double _runningTotal() const;

    static void _onTopTextBtnClickedCb(void* data, Evas_Object* obj, const char* emission,
                                       const char* source);
    static void _onBottomTextBtnClickedCb(void* data, Evas_Object* obj, const char* emission,
                                          const char* source);
    static Eina_Bool _onEcoreAnimatorCb(void* data);
    static void _screenReaderModeChangedCb(keynode_t* node, void* data);

    // Time panel and hands (StopwatchViewControllerTimePanel.cpp).
    void _updateTimePanel(double showTime);
    void _updateRotationImage(Evas_Object* obj, double degree);
    Evas_Object* _createSecondAnimator(Evas_Object* animator);
    Evas_Object* _createMarkAnimator(Evas_Object* animator);
    Evas_Object* _createHand(Evas_Object* animator, const char* group, const char* part);
    void _watchHandGeometry();
    void _unwatchHandGeometry();
    std::array<Evas_Object*, 3> _handGeometrySources() const;
    void _onHandGeometryChanged();
    static void _onHandGeometryChangedCb(void* data, Evas* e, Evas_Object* obj, void* eventInfo);
    void _updateCurentTime();
    void _rearmTimeUpdater();
    static Eina_Bool _onTimeUpdated(void* data);

    // Laps (StopwatchViewControllerLaps.cpp).
    void _saveLapData();
    void _updateLapIndex(int lapIndex);
    void _insertLapData();
    void _updatePanelLapIndexText();
    void _setLapTitle(int laps);
    Evas_Object* _createGenlist(Evas_Object* parent);

    // Drawer, panel, more-options menu (StopwatchViewControllerPanel.cpp).
    Evas_Object* _createDrawer(Evas_Object* parent);
    Evas_Object* _createPanel(Evas_Object* parent);
    void _createPanel();
    void _setMoreOptionText();
    void _registerPanelCallback();
    void _deregisterPanelCallback();
    void _zoomLayout(bool shrink, double duration);
    void _onPanelActive();
    void _onPanelInactive();
    void _onPanelHold();
    void _onPanelUnhold();
    void _onPanelScroll(double relY);
    void _onPanelMouseUp();
    void _onZoomDel();
    void _onMoreOptionItemClicked(Eext_Object_Item* item);
    void _onDigitalLapTextTapped();

    static void _onPanelActiveCb(void* data, Evas_Object* obj, const char* emission,
                                 const char* source);
    static void _onPanelInactiveCb(void* data, Evas_Object* obj, const char* emission,
                                   const char* source);
    static void _onPanelHoldCb(void* data, Evas_Object* obj, const char* emission,
                               const char* source);
    static void _onPanelUnholdCb(void* data, Evas_Object* obj, const char* emission,
                                 const char* source);
    static void _onPanelScrollCb(void* data, Evas_Object* obj, void* eventInfo);
    static void _onPanelMouseUpCb(void* data, Evas* e, Evas_Object* obj, void* eventInfo);
    static void _onZoomInDelCb(void* data, Elm_Transit* transit);
    static void _onZoomOutDelCb(void* data, Elm_Transit* transit);
    static void _onMoreOptionOpened(void* data, Evas_Object* obj, void* eventInfo);
    static void _onMoreOptionClosed(void* data, Evas_Object* obj, void* eventInfo);
    static void _onMoreOptionClicked(void* data, Evas_Object* obj, void* eventInfo);
    static void _onDigitalLapTextClicked(void* data, Evas_Object* obj, const char* emission,
                                         const char* source);

    // Run-state side effects (StopwatchViewControllerSideEffects.cpp).
    void _updatePowerLockDisplay(bool isLock);
    void _sendReservedMsgToHome(bool reserved);
    void _playTapFeedback();
    void _initializeFeedback();
    void _insertUsageLog(const char* feature, const char* extra);

    bool _isHourDisplay;
    bool _isUpCb;
    bool _isUnholdCb;
    bool _isMouseUp;
    bool _isBackBtnCb;
    int _lapIndex;             // laps since the last reset, 0..99
    double _startTime;         // clock at the latest start or resume, s
    double _elapsedTime;       // total of the finished run intervals since the last reset, s
    double _lastLapTime;       // running total at the latest lap, s
    double _currentDegree;     // second-hand angle at the latest lap, degrees
    double _secondHandDegree;  // angle the second hand was last turned to, degrees
    double _markHandDegree;    // angle the mark hand was last turned to, degrees
    bool _isTurningHand;       // a hand's map is being set (its geometry events are not a layout)
    Evas_Object* _drawer;
    Evas_Object* _panel;
    Evas_Object* _panelBG;
    Evas_Object* _panelLayout;
    Evas_Object* _genlist;
    Evas_Object* _circleGenlist;
    Evas_Object* _animatorLayout;
    Evas_Object* _secondAnimator;
    Evas_Object* _markAnimator;
    Evas_Object* _layout;
    Evas_Object* _moreOptionLayout;
    Ecore_Animator* _animator;
    Elm_Theme* _scrollerTheme;
    Elm_Theme* _panelTheme;
    Elm_Transit* _tr;
    Eext_Circle_Surface* _circleSurface;
    StopwatchStateType _currentState;
    std::string _edjeFilePath;
    std::string _indexLapString;
    std::string _partLapTime;
    std::string _totalLapTime;
    bool _isAnalogTheme;
    Eext_Object_Item* _moreOptionChangeThemeItem;
    std::vector<LapItemData> _lapItemdataList;
    std::string _textTotalTime;
    Ecore_Timer* _timeUpdater;
    std::string _lastSignal;  // the latest emission of _signal, so a frame need not repeat it
};
