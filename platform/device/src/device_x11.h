/* The X screen saver, when running on X11 (DISPLAY set); no-ops elsewhere. */
#ifndef WATCH_DEVICE_X11_H
#define WATCH_DEVICE_X11_H

/* Suspends (1) or resumes (0) the screen saver for as long as this process asks. */
void device_x11_screensaver_suspend(int suspend);
/* Wakes the screen and restarts the saver's idle timer. */
void device_x11_screensaver_reset(void);
/* 1 while this process keeps the saver suspended (for tests). */
int device_x11_screensaver_suspended(void);

#endif
