/* Power locks recorded as holder files; the display lock also suspends the X screen saver. */
#define _GNU_SOURCE
#include "device/power.h"

#include <Ecore.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "device_x11.h"
#include "dlog.h"
#include "watch_device_state.h"

#define TAG "DEVICE"

/* Any value outside the three types gives NULL, which both public functions use as their argument
   check. */
static const char* lock_name(power_lock_e type) {
    switch (type) {
        case POWER_LOCK_CPU:
            return "cpu";
        case POWER_LOCK_DISPLAY:
            return "display";
        case POWER_LOCK_DISPLAY_DIM:
            return "display_dim";
    }
    return NULL;
}

/* Per-type state of this process. */
static struct {
    /* Set by a successful request and cleared by a release or a timeout; it reflects only this
       process's own requests. */
    int held;
    /* Non-NULL while an automatic release is pending; each pending timer holds one ecore_init
       reference. */
    Ecore_Timer* timer;
} g_locks[3];

/* For example, POWER_LOCK_CPU in process 1234 gives "cpu_lock/1234", so each process has at most
   one holder file per type. */
static void lock_file(power_lock_e type, char* out, size_t len) {
    snprintf(out, len, "%s_lock/%d", lock_name(type), (int)getpid());
}

/* The saver stays suspended while either display lock is held, so releasing one of them while the
   other is held keeps it suspended. */
static void display_locks_changed(void) {
    device_x11_screensaver_suspend(g_locks[POWER_LOCK_DISPLAY].held ||
                                   g_locks[POWER_LOCK_DISPLAY_DIM].held);
}

/* Cancels a pending timer and gives back the Ecore reference taken when it was added. */
static void drop_timer(power_lock_e type) {
    if (g_locks[type].timer) {
        ecore_timer_del(g_locks[type].timer);
        g_locks[type].timer = NULL;
        ecore_shutdown();
    }
}

/* Runs once per timer. It clears the timer first, because returning ECORE_CALLBACK_CANCEL deletes
   it, then does the release work without argument checks, ignoring a failed file removal, and
   drops the timer's Ecore reference. */
static Eina_Bool on_timeout(void* data) {
    power_lock_e type = (power_lock_e)(intptr_t)data;
    g_locks[type].timer = NULL;
    char rel[64];
    lock_file(type, rel, sizeof rel);
    watch_device_remove_file(rel);
    g_locks[type].held = 0;
    watch_device_event_append("lock_release", lock_name(type));
    display_locks_changed();
    ecore_shutdown();
    return ECORE_CALLBACK_CANCEL;
}

int device_power_request_lock(power_lock_e type, int timeout_ms) {
    const char* name = lock_name(type);
    if (!name || timeout_ms < 0) {
        dlog_print(DLOG_ERROR, TAG, "request_lock: invalid type %d or timeout %d", (int)type,
                   timeout_ms);
        return DEVICE_ERROR_INVALID_PARAMETER;
    }
    long long now = watch_device_now_ms();
    char rel[64], content[128], detail[64];
    lock_file(type, rel, sizeof rel);
    /* An expires value of 0 means no expiry; for example, now=1000 with timeout 50 gives
       expires=1050. */
    snprintf(content, sizeof content, "since=%lld\nexpires=%lld\n", now,
             timeout_ms ? now + timeout_ms : 0LL);
    if (watch_device_write_file(rel, content) < 0) return DEVICE_ERROR_OPERATION_FAILED;
    /* The old timer is dropped only after the write succeeds, so a failed request leaves the
       earlier lock and its timer untouched; a renewal rewrites the same file. */
    g_locks[type].held = 1;
    drop_timer(type);
    if (timeout_ms > 0) {
        /* The lock ends by itself; the timer needs Ecore, which a running app has anyway. */
        ecore_init();
        /* The timeout is given to Ecore in seconds, so 50 ms becomes 0.05. */
        g_locks[type].timer =
            ecore_timer_add(timeout_ms / 1000.0, on_timeout, (void*)(intptr_t)type);
        /* If no timer could be made, the reference goes back and the lock stays held in this
           process until it is released. */
        if (!g_locks[type].timer) ecore_shutdown();
    }
    snprintf(detail, sizeof detail, "%s timeout=%d", name, timeout_ms);
    watch_device_event_append("lock_request", detail);
    display_locks_changed();
    return DEVICE_ERROR_NONE;
}

int device_power_release_lock(power_lock_e type) {
    const char* name = lock_name(type);
    if (!name) {
        dlog_print(DLOG_ERROR, TAG, "release_lock: invalid type %d", (int)type);
        return DEVICE_ERROR_INVALID_PARAMETER;
    }
    char rel[64];
    lock_file(type, rel, sizeof rel);
    /* On a failed removal the flag and the timer stay as they were. */
    if (watch_device_remove_file(rel) < 0) return DEVICE_ERROR_OPERATION_FAILED;
    drop_timer(type);
    char detail[64];
    /* The detail is "display not-held" when this process had no record of holding the lock. */
    snprintf(detail, sizeof detail, "%s%s", name, g_locks[type].held ? "" : " not-held");
    g_locks[type].held = 0;
    watch_device_event_append("lock_release", detail);
    display_locks_changed();
    return DEVICE_ERROR_NONE;
}
