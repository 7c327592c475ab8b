/*
 * LoggingModel: records feature-usage events of the stopwatch through the platform's usage-log
 * client. Each event is one record (a bundle of strings: "app_id", "feature" and, when given,
 * "extra" and "value") sent to the content URI USAGE_LOG_URI.
 *
 * The singleton is created by getInstance() (which also creates the client handle) and released
 * by destroy(). Failures are logged (tag "stopwatch-common") and swallowed. Main loop only.
 */
#ifndef STOPWATCH_LOGGING_MODEL_H
#define STOPWATCH_LOGGING_MODEL_H

#include "vantrel_log_manager.h"

class LoggingModel {
public:
    // The content URI under which records are sent.
    static constexpr const char* USAGE_LOG_URI = VANTREL_LOG_MANAGER_URI_FEATURE_SURVEY;

    // The singleton, created and initialised on first use.
    static LoggingModel* getInstance() {
        if (_pInstance == nullptr) {
            _pInstance = new LoggingModel();
            init();
        }
        return _pInstance;
    }

    // Releases the client handle and the singleton (creating and initialising them first when
    // absent, so create and destroy stay paired).
    static void destroy() {
        getInstance();
        fini();
        delete _pInstance;
        _pInstance = nullptr;
    }

    // Creates the client handle.
    static void init();
    // Releases the client handle; afterwards no handle is held.
    static void fini();

    // Sends one record. appId and feature are required; extra and value are added only when not
    // null. Nothing is sent without a client handle.
    void insertLog(const char* appId, const char* feature, const char* extra, const char* value);

    // The singleton; null when none exists. Owned through getInstance() and destroy().
    static LoggingModel* _pInstance;

private:
    LoggingModel() = default;
    ~LoggingModel() = default;

    static vantrel_log_manager_h _logMgr;
};

#endif
