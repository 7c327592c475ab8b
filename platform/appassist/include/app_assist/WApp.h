// The application object of a UI application: runs the Elementary main loop and calls the hooks.
#pragma once

#include <Elementary.h>
#include <app_control.h>

namespace app_assist {

class WWindowController;

// start(argc, argv) runs the whole life of the application and returns its exit code:
//   elm_init -> onCreate() (false: onTerminate is skipped, start returns 1) -> the instance is
//   claimed under app_get_id() so later launch requests reach it -> the current language key
//   "db/menu_widget/language" is applied -> onAppControl(empty request, true) -> main loop ->
//   onTerminate() -> the window controller is destroyed (with its views, newest first) ->
//   elm_shutdown -> 0.
// Between onCreate and onTerminate:
//   - a launch request delivered to the running instance -> onAppControl(request, false), then the
//     window is raised and activated;
//   - the window shown, raised to normal or focused -> onResume() (only when paused before, and
//     the first showing counts as a resume); the window hidden, iconified or withdrawn ->
//     onPause() (only when running before);
//   - the language key changes -> LANGUAGE and LC_MESSAGES set to it, elm_language_set(""),
//     APP_EVENT_LANGUAGE_CHANGED to every WAppEventHandler registered for it;
//   - Escape or Backspace pressed on the window -> the top view's onPop(): true pops it; popping
//     the last view sends the window to the background (iconified, so the app pauses), as a
//     watch app does on back;
//   - the window closed ("delete,request"), SIGTERM or elm_exit() -> the loop ends.
// Virtual slots, in order: destructor, onStart, onCreate, onTerminate, onPause, onResume,
// onAppControl.
class WApp {
public:
    WApp();
    virtual ~WApp();

    // The framework's body of start(); not meant to be overridden.
    virtual int onStart(int argc, char* argv[]);
    // Hooks. onCreate returns true to go on.
    virtual bool onCreate();
    virtual void onTerminate();
    virtual void onPause();
    virtual void onResume();
    virtual void onAppControl(app_control_h request, bool firstLaunch);

    int start(int argc, char* argv[]);

    // Takes ownership of the window controller (an earlier one is deleted). False on null.
    bool attachWindowController(WWindowController* wc);
    WWindowController* getWindowController() const;

    // The application currently in start(), or null.
    static WApp* getInstance();
    // True between an onPause and the next onResume (and before the first resume).
    bool isPaused() const;
    // The back key as Escape/Backspace would deliver it (also used by tests).
    void handleBackKey();

    WApp(const WApp&) = delete;
    WApp& operator=(const WApp&) = delete;

private:
    struct Impl;
    Impl* _impl;
    friend struct WAppPrivate;
};

}  // namespace app_assist
