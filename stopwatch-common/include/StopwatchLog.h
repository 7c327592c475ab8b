/*
 * Logging macros shared by the stopwatch programs and their common library.
 *
 * Define LOG_TAG before including this header; each program uses its own tag ("stopwatch",
 * "stopwatch-common", "stopwatch-tovik"). Every line goes through dlog with the prefix
 * "<file base name>: <function>(<line>) > " followed by the message:
 *
 *   SWLOG_CRITICAL  DLOG_ERROR, message wrapped in "\e[0;31m* Critical * " ... "\e[0;m"
 *   SWLOG_WARNING   DLOG_WARN,  message wrapped in "\e[0;35m" ... "\e[0;m"
 *   SWLOG_INFO      DLOG_INFO,  message wrapped in "\e[0;32m" ... "\e[0;m"
 *   SWLOG_DEBUG     DLOG_DEBUG, message as it stands
 *
 * The format argument must be a string literal (printf style).
 */
#ifndef STOPWATCH_LOG_H
#define STOPWATCH_LOG_H

#include <string.h>

#include "dlog.h"

#ifndef LOG_TAG
#error "define LOG_TAG before including StopwatchLog.h"
#endif

/* The base name of the current source file; the compiler folds it to a constant. */
#define SWLOG_FILE_NAME (strrchr(__FILE__, '/') ? strrchr(__FILE__, '/') + 1 : __FILE__)

#define SWLOG_PRINT(prio, fmt, ...)                                                       \
    dlog_print((prio), LOG_TAG, "%s: %s(%d) > " fmt, SWLOG_FILE_NAME, __func__, __LINE__, \
               ##__VA_ARGS__)

#define SWLOG_CRITICAL(fmt, ...) \
    SWLOG_PRINT(DLOG_ERROR, "\033[0;31m* Critical * " fmt "\033[0;m", ##__VA_ARGS__)
#define SWLOG_WARNING(fmt, ...) SWLOG_PRINT(DLOG_WARN, "\033[0;35m" fmt "\033[0;m", ##__VA_ARGS__)
#define SWLOG_INFO(fmt, ...) SWLOG_PRINT(DLOG_INFO, "\033[0;32m" fmt "\033[0;m", ##__VA_ARGS__)
#define SWLOG_DEBUG(fmt, ...) SWLOG_PRINT(DLOG_DEBUG, fmt, ##__VA_ARGS__)

#endif
