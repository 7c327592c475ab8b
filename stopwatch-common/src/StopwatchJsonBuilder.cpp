/*
 * Builds a JSON object for reply messages. The constructor creates an empty object that is held
 * both by `_jsonNode` and by the `StopwatchJsonObject` wrapper. Each add method forwards to that
 * wrapper, and `getJsonMessage` serializes the same object.
 */
#include "StopwatchJsonBuilder.h"

StopwatchJsonBuilder::StopwatchJsonBuilder() : _jsonNode(json_node_new(JSON_NODE_OBJECT)) {
    // The new object starts with one reference. `json_node_set_object` and `setJsonObject` each
    // add one, and the unref below drops the starting one, leaving exactly one reference per
    // holder.
    JsonObject* object = json_object_new();
    json_node_set_object(_jsonNode, object);
    _jsonObject.setJsonObject(object);
    // The node and the wrapper now hold the object.
    json_object_unref(object);
}

StopwatchJsonBuilder::~StopwatchJsonBuilder() {
    // The wrapper member releases the last reference after this body.
    json_node_free(_jsonNode);
}

void StopwatchJsonBuilder::addStringMember(const char* memberName, const std::string& value) {
    _jsonObject.addStringMember(memberName, value);
}

void StopwatchJsonBuilder::addBooleanMember(const char* memberName, bool value) {
    _jsonObject.addBooleanMember(memberName, value);
}

void StopwatchJsonBuilder::addIntegerMember(const char* memberName, int value) {
    _jsonObject.addIntegerMember(memberName, value);
}

void StopwatchJsonBuilder::addUnsignedLongLongMember(const char* memberName,
                                                     unsigned long long value) {
    _jsonObject.addUnsignedLongLongMember(memberName, value);
}

void StopwatchJsonBuilder::getJsonMessage(std::string& jsonMessage) {
    _jsonObject.getJsonMessage(jsonMessage);
}

void StopwatchJsonBuilder::openStopwatchByTovik(bool result, const std::string& msg) {
    // A true result is written as "result": "success" and a false one as "failure", next to the
    // free-text "description". Calling this again replaces both members, because json-glib's set
    // functions overwrite a member of the same name.
    _jsonObject.addStringMember("result", result ? "success" : "failure");
    _jsonObject.addStringMember("description", msg);
}
