/*
 * Defines the usage-log singleton's static state and its operations: init and fini create and
 * release the one client handle that every call shares, and insertLog builds a string bundle per
 * record, hands it to the client and frees it whatever the send returns.
 */
#include "LoggingModel.h"

#include <bundle.h>

#include "CommonLog.h"

LoggingModel* LoggingModel::_pInstance = nullptr;
vantrel_log_manager_h LoggingModel::_logMgr = nullptr;

void LoggingModel::init() {
    SWLOG_CRITICAL("create logmanager instance");
    // A handle still held from an earlier init is released rather than leaked.
    if (_logMgr != nullptr) vantrel_log_manager_destroy(_logMgr);
    _logMgr = nullptr;
    vantrel_log_manager_create(&_logMgr);
}

void LoggingModel::fini() {
    SWLOG_CRITICAL("destroy logmanager instance");
    if (_logMgr != nullptr) vantrel_log_manager_destroy(_logMgr);
    _logMgr = nullptr;
}

void LoggingModel::insertLog(const char* appId, const char* feature, const char* extra,
                             const char* value) {
    // Checked before the arguments, so without a handle even a record missing its feature is
    // dropped with this message alone.
    if (_logMgr == nullptr) {
        SWLOG_CRITICAL("_logMgr is not created!");
        return;
    }
    if (feature == nullptr) {
        SWLOG_CRITICAL("return! feature is not inserted");
        return;
    }
    // Every record names its application; one without it could not be told apart.
    if (appId == nullptr) {
        SWLOG_CRITICAL("return! app_id is not inserted");
        return;
    }

    bundle* data = bundle_create();
    if (data == nullptr) {
        SWLOG_CRITICAL("bundle_create() failed");
        return;
    }
    bundle_add_str(data, "app_id", appId);
    bundle_add_str(data, "feature", feature);
    if (extra != nullptr) bundle_add_str(data, "extra", extra);
    if (value != nullptr) bundle_add_str(data, "value", value);

    unsigned int requestId = 0;
    int ret =
        vantrel_log_manager_insert(_logMgr, USAGE_LOG_URI, data, nullptr, nullptr, &requestId);
    // A nonzero result is only logged; the record is not sent again.
    if (ret != 0) SWLOG_CRITICAL("vantrel_log_manager_insert() .. [%d]", ret);

    // Reached on both outcomes of the insert, so each record's bundle is released exactly once.
    bundle_free(data);
}
