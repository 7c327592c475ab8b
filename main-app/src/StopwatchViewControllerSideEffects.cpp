// Side effects of a running stopwatch: the display lock, the ongoing icon on the home screen, the
// tap feedback of the buttons and the usage events.
#include "LoggingModel.h"
#include "StopwatchLog.h"
#include "StopwatchStrings.h"
#include "StopwatchViewController.h"
#include "device/power.h"
#include "feedback.h"
#include "reserved_screen.h"

namespace {

const char* const ONGOING_ICON = "ongoing_icon_stopwatch.json";

}  // namespace

// In this API, a timeout of 0 holds the display lock until it is released.
void StopwatchViewController::_updatePowerLockDisplay(bool isLock) {
    if (isLock)
        device_power_request_lock(POWER_LOCK_DISPLAY, 0);
    else
        device_power_release_lock(POWER_LOCK_DISPLAY);
}

// The ongoing icon has to be set before the reserved screen is requested; if setting it fails, no
// request is made. All failures are only logged.
void StopwatchViewController::_sendReservedMsgToHome(bool reserved) {
    if (reserved) {
        SWLOG_CRITICAL("Reserved Mode On >>>");
        int ret = reserved_screen_set_icon(ONGOING_ICON);
        if (ret != 0) {
            SWLOG_CRITICAL("reserved_screen_set_icon is failed[%d]", ret);
            return;
        }
        ret = reserved_screen_request();
        if (ret != 0) SWLOG_CRITICAL("reserved_screen_request is failed[%d]", ret);
    } else {
        SWLOG_CRITICAL("Reserved Mode Off >>>");
        const int ret = reserved_screen_release();
        if (ret != 0) SWLOG_CRITICAL("reserved_screen_release is failed[%d]", ret);
    }
}

// Works only after _initializeFeedback; a failed play is logged and otherwise ignored.
void StopwatchViewController::_playTapFeedback() {
    const int ret = feedback_play(FEEDBACK_PATTERN_TAP);
    if (ret != 0) SWLOG_CRITICAL("feedback_play failed : %d", ret);
}

void StopwatchViewController::_initializeFeedback() {
    const int ret = feedback_initialize();
    if (ret != 0) SWLOG_CRITICAL("Feedback initialize failed : %d", ret);
}

// The feature and extra strings go to the shared logging model under this package name.
void StopwatchViewController::_insertUsageLog(const char* feature, const char* extra) {
    LoggingModel::getInstance()->insertLog(_PKGNAME, feature, extra, nullptr);
}
