// Identifiers shared by the files of the stopwatch UI: application id, text domain, message ids,
// usage-event feature ids and theme file names.
#pragma once

#include <libintl.h>

#define _PKGNAME "com.vantrel.stopwatch-qx3"
#define _STOPWATCH_APP_DOMAIN "stopwatch-qx3"

// Translation of a message id in the stopwatch's text domain.
#define _STOPWATCH_TEXT(id) dgettext(_STOPWATCH_APP_DOMAIN, id)

#define _STRING_SWT_START "WDS_SWT_BUTTON_START_ABB"
#define _STRING_SWT_STOP "WDS_SWT_BUTTON_STOP_ABB3"
#define _STRING_SWT_LAP "WDS_SWT_BUTTON_LAP_ABB"
#define _STRING_SWT_RESUME "WDS_SWT_BUTTON_RESUME_ABB"
#define _STRING_SWT_RESET "WDS_SWT_BUTTON_RESET_ABB"
#define _STRING_SWT_ONE_LAP "WDS_SWT_HEADER_1_LAP_ABB"
#define _STRING_SWT_LAPS "WDS_SWT_HEADER_PS_LAPS_ABB"
#define _STRING_SWT_CHANGE_THEME "WDS_SWT_TMBODY_CHANGE_THEME_ABB"
#define _STRING_SWT_ANALOG "WDS_SWT_TMBODY_ANALOG_ABB"
#define _STRING_SWT_DIGITAL "WDS_SWT_TMBODY_DIGITAL_ABB"

#define _NUMBER_OF_BUTTON_CLICK "SW02"
#define _NUMBER_OF_SWIPE_UP "SW03"
#define _NUMBER_OF_RECORD_BUTTON "SW04"

#define _EDJE_FILE_FORMAT "%sedje/Stopwatch.edj"
#define _SCROLLER_THEME_FILE_FORMAT "%sedje/StopwatchScrollerTheme.edj"
#define _PANEL_THEME_FILE_FORMAT "%sedje/StopwatchPanelTheme.edj"
#define _PATH_BUFFER_SIZE 4096

#define _TTS_VCONF_KEY "db/setting/accessibility/tts"
#define _TIME_FORMAT_VCONF_KEY "db/menu_widget/regionformat_time1224"
