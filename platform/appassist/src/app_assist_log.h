// Log lines of the application framework (tag "APP_ASSIST").
#pragma once

#include "dlog.h"

#define AA_TAG "APP_ASSIST"
#define AA_LOG_E(...) dlog_print(DLOG_ERROR, AA_TAG, __VA_ARGS__)
#define AA_LOG_W(...) dlog_print(DLOG_WARN, AA_TAG, __VA_ARGS__)
#define AA_LOG_I(...) dlog_print(DLOG_INFO, AA_TAG, __VA_ARGS__)
#define AA_LOG_D(...) dlog_print(DLOG_DEBUG, AA_TAG, __VA_ARGS__)
