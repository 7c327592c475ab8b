/* X screen saver control through the XScreenSaver extension. */
#include "device_x11.h"

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>
#include <stdlib.h>

#include "dlog.h"

/* The connection kept open while the saver is suspended, NULL otherwise; only the suspend function
   opens and closes it, and the reset function borrows it when it is set. */
static Display* g_dpy;
/* Set to 1 only after the extension call is sent, so a failed suspend (no DISPLAY, no connection,
   no extension) leaves it 0 and a later call tries again. */
static int g_suspended;

void device_x11_screensaver_suspend(int suspend) {
    /* Callers pass 0 or 1, so a repeated request of the current state does nothing. */
    if (suspend == g_suspended) return;
    if (suspend) {
        const char* d = getenv("DISPLAY");
        if (!d || !*d) return;
        /* The suspension lasts as long as this connection, so keep it open while locked. */
        g_dpy = XOpenDisplay(d);
        if (!g_dpy) {
            dlog_print(DLOG_WARN, "DEVICE", "cannot open display %s; screen saver not suspended",
                       d);
            return;
        }
        int ev, err;
        if (!XScreenSaverQueryExtension(g_dpy, &ev, &err)) {
            dlog_print(DLOG_WARN, "DEVICE", "no screen saver extension on %s", d);
            XCloseDisplay(g_dpy);
            g_dpy = NULL;
            return;
        }
        XScreenSaverSuspend(g_dpy, True);
        XFlush(g_dpy);
        g_suspended = 1;
    } else {
        /* A resume after a failed suspend has no connection to close and only clears the flag. */
        if (g_dpy) {
            XScreenSaverSuspend(g_dpy, False);
            XCloseDisplay(g_dpy);
            g_dpy = NULL;
        }
        g_suspended = 0;
    }
}

void device_x11_screensaver_reset(void) {
    const char* d = getenv("DISPLAY");
    if (!d || !*d) return;
    /* Reuses the suspend connection when there is one; otherwise it opens a connection that is
       closed again at the end. */
    Display* dpy = g_dpy ? g_dpy : XOpenDisplay(d);
    if (!dpy) return;
    XResetScreenSaver(dpy);
    XForceScreenSaver(dpy, ScreenSaverReset);
    XFlush(dpy);
    if (dpy != g_dpy) XCloseDisplay(dpy);
}

int device_x11_screensaver_suspended(void) { return g_suspended; }
