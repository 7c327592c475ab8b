/*
 * StopwatchJsonObject: a wrapper of one json-glib JsonObject with typed getters and adders and
 * serialisation to text. The wrapper holds one reference on its object; copies share the object,
 * each with its own reference.
 *
 * Getters leave their output untouched when the member is missing or holds a value of another
 * kind (a string getter on a number, any getter on null). Adders need a wrapper that holds an
 * object; on an empty wrapper they log the misuse and do nothing.
 */
#ifndef STOPWATCH_JSON_OBJECT_H
#define STOPWATCH_JSON_OBJECT_H

#include <json-glib/json-glib.h>

#include <list>
#include <string>

class StopwatchJsonObject {
public:
    StopwatchJsonObject();
    StopwatchJsonObject(const StopwatchJsonObject& other);
    StopwatchJsonObject& operator=(const StopwatchJsonObject& other);
    virtual ~StopwatchJsonObject();

    // Releases the reference held (if any) and takes one on jsonObject (which may be null).
    void setJsonObject(JsonObject* jsonObject);
    // The wrapped object without a new reference; null when the wrapper is empty.
    JsonObject* getJsonObject() const;

    bool hasMember(const char* memberName) const;
    void getStringValue(const char* memberName, std::string& value) const;
    // Integers (and doubles or booleans, converted by json-glib), cut to int.
    void getIntegerValue(const char* memberName, int& value) const;
    // The 64-bit integer read as signed and stored unsigned.
    void getUnsignedLongLongValue(const char* memberName, unsigned long long& value) const;
    void getBooleanValue(const char* memberName, bool& value) const;
    // value wraps the member's object, sharing it.
    void getObjectValue(const char* memberName, StopwatchJsonObject& value) const;
    // Appends a wrapper of each object element of the array member to values (not cleared
    // first); elements that are not objects are skipped. A member that is not an array is logged
    // and leaves values untouched.
    void getArrayObject(const char* memberName, std::list<StopwatchJsonObject>& values) const;

    void addStringMember(const char* memberName, const std::string& value);
    void addBooleanMember(const char* memberName, bool value);
    void addIntegerMember(const char* memberName, int value);
    // Values above the signed 64-bit range come out negative.
    void addUnsignedLongLongMember(const char* memberName, unsigned long long value);
    // Shares value's object as a member (null when value is empty).
    void addObjectMember(const char* memberName, const StopwatchJsonObject& value);
    // An array of the objects of values, in list order, each shared.
    void addArrayMember(const char* memberName, const std::list<StopwatchJsonObject>& values);
    void removeMember(const char* memberName);

    // Replaces jsonMessage with the compact JSON text of the object; left as it was when no text
    // results (an empty wrapper).
    void getJsonMessage(std::string& jsonMessage);

private:
    bool _canAdd(const char* memberName) const;

    JsonObject* _jsonObject;
};

#endif
