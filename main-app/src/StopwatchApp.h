// The application object of the stopwatch UI: prepares the window, naviframe, circle surface,
// colour and font tables, haptic feedback and the usage-log client; creates and pushes the main
// view on the first launch request; relays pause, resume and language change to the event bus.
#pragma once

#include <Elementary.h>

#include "app_assist/WApp.h"
#include "app_assist/WAppEventHandler.h"
#include "efl_extension.h"

class StopwatchViewController;

class StopwatchApp : public app_assist::WApp {
public:
    StopwatchApp();
    ~StopwatchApp() override;

protected:
    bool onCreate() override;
    void onTerminate() override;
    void onPause() override;
    void onResume() override;
    void onAppControl(app_control_h request, bool firstLaunch) override;

private:
    app_assist::WAppEventHandler _languageChangedHandler;
    Eina_List* _colorTable;
    Eina_List* _fontTable;
    Eext_Circle_Surface* _circleSurface;
    StopwatchViewController* _stopwatchViewController;  // owned by the naviframe once pushed
};
