/*
 * StopwatchJsonBuilder: owns a fresh JSON object and builds the result document of the
 * "OpenStopWatch" voice action:
 *
 *   {"result":"success","description":"Stopwatch opened successfully !"}
 *   {"result":"failure","description":"OpenStopWatch action failed due to error : <code>"}
 *
 * exactly two string members, "result" first, serialised compactly.
 */
#ifndef STOPWATCH_JSON_BUILDER_H
#define STOPWATCH_JSON_BUILDER_H

#include <json-glib/json-glib.h>

#include <string>

#include "StopwatchJsonObject.h"

class StopwatchJsonBuilder {
public:
    StopwatchJsonBuilder();
    virtual ~StopwatchJsonBuilder();
    // The builder owns its node; it is not copied.
    StopwatchJsonBuilder(const StopwatchJsonBuilder&) = delete;
    StopwatchJsonBuilder& operator=(const StopwatchJsonBuilder&) = delete;

    void addStringMember(const char* memberName, const std::string& value);
    void addBooleanMember(const char* memberName, bool value);
    void addIntegerMember(const char* memberName, int value);
    void addUnsignedLongLongMember(const char* memberName, unsigned long long value);
    void getJsonMessage(std::string& jsonMessage);

    // Sets "result" to "success" (result true) or "failure", then "description" to msg. Calling
    // it again replaces both values.
    void openStopwatchByTovik(bool result, const std::string& msg);

private:
    JsonNode* _jsonNode;
    StopwatchJsonObject _jsonObject;
};

#endif
