// The common library's log tag and macros.
#pragma once

#define LOG_TAG "stopwatch-common"
#include "StopwatchLog.h"
