// Logging of the library. Client lines carry the tag "TOVIK-APPSDK" and read
// "v1.0-beta.2.2:  <line> <function>(): <message>"; the stub's lines carry "RPC_PORT_STUB" and read
// "<file>: <function>(<line>) > <message>". Text that a peer sent (ids, action names) goes into a
// line only through watch::dlogEscape, so that no peer can forge or garble a line.
#pragma once

#include <dlog.h>
#include <peer_text.h>

#define TOVIK_LOG_TAG "TOVIK-APPSDK"
#define TOVIK_LOG_VERSION "v1.0-beta.2.2: "

#define TOVIK_LOG_(prio, fmt, ...)                                                             \
    dlog_print(prio, TOVIK_LOG_TAG, "%s %d %s(): " fmt, TOVIK_LOG_VERSION, __LINE__, __func__, \
               ##__VA_ARGS__)
#define TOVIK_LOGD(fmt, ...) TOVIK_LOG_(DLOG_DEBUG, fmt, ##__VA_ARGS__)
#define TOVIK_LOGI(fmt, ...) TOVIK_LOG_(DLOG_INFO, fmt, ##__VA_ARGS__)
#define TOVIK_LOGE(fmt, ...) TOVIK_LOG_(DLOG_ERROR, fmt, ##__VA_ARGS__)

#define STUB_LOG_TAG "RPC_PORT_STUB"
#define STUB_LOGE(fmt, ...)                                                                      \
    dlog_print(DLOG_ERROR, STUB_LOG_TAG, "%s: %s(%d) > " fmt, __FILE_NAME__, __func__, __LINE__, \
               ##__VA_ARGS__)
