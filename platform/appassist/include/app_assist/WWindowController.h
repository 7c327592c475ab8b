// The application window: a 360x360 elm window with a background and a conformant that holds
// the base view controller (usually a WNaviframeController).
#pragma once

#include <Elementary.h>

namespace app_assist {

class WViewController;

class WWindowController {
public:
    // Creates the window (title and name `name`, type `winType`), its background and its
    // conformant (the window's resize object). Needs elm_init (WApp::start does it).
    WWindowController(const char* name, Elm_Win_Type winType);
    virtual ~WWindowController();

    virtual Evas_Object* getWindowObj() const;
    virtual Evas_Object* getConformantObj() const;
    virtual WViewController* getBaseViewController() const;

    // Creates the controller's view on the conformant and makes it the conformant's content.
    // Takes ownership (also on failure, when the controller is destroyed and false returned).
    // An earlier base view controller is destroyed.
    bool attachBaseViewController(WViewController* vc);

    const char* getName() const;

    // Whether the accelerated engine ("opengl_x11") can really run on this process's X display:
    // the machine has a GPU render node (/dev/dri/renderD*) and the display offers direct
    // rendering (DRI3 or DRI2). Elsewhere (no GPU, a virtual or remote X server) GL could only
    // be a software rasteriser, which the toolkit loads and then rejects, keeping tens of
    // megabytes of it mapped for nothing. Asks the display, so it needs elm_init.
    static bool canRenderWithGl();

    WWindowController(const WWindowController&) = delete;
    WWindowController& operator=(const WWindowController&) = delete;

private:
    static void _onWinDel(void* data, Evas* e, Evas_Object* obj, void* info);
    char* _name = nullptr;
    Evas_Object* _win = nullptr;
    Evas_Object* _conformant = nullptr;
    WViewController* _baseVc = nullptr;
};

}  // namespace app_assist
