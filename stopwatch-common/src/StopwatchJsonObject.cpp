/*
 * Wraps a json-glib `JsonObject` pointer in a reference count. The copy constructor, assignment
 * and `setJsonObject` take a reference, and the destructor drops one, so several wrappers and
 * nodes can share one object. Getters look a member up, check its node and value type, and leave
 * the out-parameter untouched when the member is missing or of another type, so callers preset
 * defaults. Add methods need both a held object and a name, which `_canAdd` checks and logs.
 * Nested objects and array elements share references with their source wrappers. `getJsonMessage`
 * wraps the object in a temporary node to serialize it.
 */
#include "StopwatchJsonObject.h"

#include "CommonLog.h"

namespace {
// The member's node when it holds a plain value (not null, object or array).
JsonNode* valueMember(JsonObject* object, const char* memberName) {
    if (object == nullptr || memberName == nullptr) return nullptr;
    JsonNode* node = json_object_get_member(object, memberName);
    if (node == nullptr || JSON_NODE_TYPE(node) != JSON_NODE_VALUE) return nullptr;
    return node;
}

// json-glib converts between integers, doubles and booleans; strings are not converted.
bool holdsScalar(JsonNode* node) {
    GType type = json_node_get_value_type(node);
    return type == G_TYPE_INT64 || type == G_TYPE_DOUBLE || type == G_TYPE_BOOLEAN;
}
}  // namespace

// Until `setJsonObject` gives it an object, every getter returns without writing and every add is
// refused with a log line.
StopwatchJsonObject::StopwatchJsonObject() : _jsonObject(nullptr) {}

StopwatchJsonObject::StopwatchJsonObject(const StopwatchJsonObject& other)
    : _jsonObject(other._jsonObject ? json_object_ref(other._jsonObject) : nullptr) {}

StopwatchJsonObject& StopwatchJsonObject::operator=(const StopwatchJsonObject& other) {
    // `setJsonObject` references before it unreferences, so assigning from a different wrapper
    // that shares the same object still keeps it alive.
    if (this != &other) setJsonObject(other._jsonObject);
    return *this;
}

StopwatchJsonObject::~StopwatchJsonObject() {
    if (_jsonObject != nullptr) json_object_unref(_jsonObject);
}

void StopwatchJsonObject::setJsonObject(JsonObject* jsonObject) {
    // Reference the new object first: it may be the one held now.
    if (jsonObject != nullptr) json_object_ref(jsonObject);
    if (_jsonObject != nullptr) json_object_unref(_jsonObject);
    _jsonObject = jsonObject;
}

// The pointer is borrowed: no reference is taken, so it stays valid only while some holder keeps
// the object.
JsonObject* StopwatchJsonObject::getJsonObject() const { return _jsonObject; }

// True for a member of any kind, including null, object and array members.
bool StopwatchJsonObject::hasMember(const char* memberName) const {
    return _jsonObject != nullptr && memberName != nullptr &&
           json_object_has_member(_jsonObject, memberName);
}

void StopwatchJsonObject::getStringValue(const char* memberName, std::string& value) const {
    JsonNode* node = valueMember(_jsonObject, memberName);
    if (node == nullptr || json_node_get_value_type(node) != G_TYPE_STRING) return;
    const char* text = json_node_get_string(node);
    if (text != nullptr) value = text;
}

// Because `holdsScalar` admits doubles and booleans, json-glib's integer getter converts them: a
// member holding true reads as 1.
void StopwatchJsonObject::getIntegerValue(const char* memberName, int& value) const {
    JsonNode* node = valueMember(_jsonObject, memberName);
    if (node == nullptr || !holdsScalar(node)) return;
    value = static_cast<int>(json_node_get_int(node));
}

void StopwatchJsonObject::getUnsignedLongLongValue(const char* memberName,
                                                   unsigned long long& value) const {
    JsonNode* node = valueMember(_jsonObject, memberName);
    if (node == nullptr || !holdsScalar(node)) return;
    value = static_cast<unsigned long long>(json_node_get_int(node));
}

// An integer member also passes the scalar check, so 0 reads as false and any other integer as
// true.
void StopwatchJsonObject::getBooleanValue(const char* memberName, bool& value) const {
    JsonNode* node = valueMember(_jsonObject, memberName);
    if (node == nullptr || !holdsScalar(node)) return;
    value = json_node_get_boolean(node);
}

// Unlike the scalar getters, any member kind passes the first check, and the node type then
// filters out everything but objects.
void StopwatchJsonObject::getObjectValue(const char* memberName, StopwatchJsonObject& value) const {
    if (!hasMember(memberName)) return;
    JsonNode* node = json_object_get_member(_jsonObject, memberName);
    if (JSON_NODE_TYPE(node) != JSON_NODE_OBJECT) return;
    // The object is shared, not copied: members later added through `value` also appear inside
    // this object.
    value.setJsonObject(json_node_get_object(node));
}

// A missing member returns silently, but a present member that is not an array is logged as
// critical. Entries are appended to whatever `values` already holds.
void StopwatchJsonObject::getArrayObject(const char* memberName,
                                         std::list<StopwatchJsonObject>& values) const {
    if (!hasMember(memberName)) return;
    JsonNode* node = json_object_get_member(_jsonObject, memberName);
    JsonArray* array =
        JSON_NODE_TYPE(node) == JSON_NODE_ARRAY ? json_node_get_array(node) : nullptr;
    if (array == nullptr) {
        SWLOG_CRITICAL("json_object_get_array_member(%s) failed.", memberName);
        return;
    }
    guint length = json_array_get_length(array);
    for (guint i = 0; i < length; ++i) {
        JsonNode* element = json_array_get_element(array, i);
        // Non-object elements are skipped, so an array such as [{"a":1}, 3, null] yields a single
        // entry.
        if (JSON_NODE_TYPE(element) != JSON_NODE_OBJECT) continue;
        StopwatchJsonObject item;
        item.setJsonObject(json_node_get_object(element));
        values.push_back(item);
    }
}

// The log names whichever precondition failed, and `memberName` is printed as "(null)" when
// absent.
bool StopwatchJsonObject::_canAdd(const char* memberName) const {
    if (_jsonObject == nullptr || memberName == nullptr) {
        SWLOG_CRITICAL("cannot add member %s: %s", memberName ? memberName : "(null)",
                       _jsonObject ? "no member name" : "no JSON object");
        return false;
    }
    return true;
}

void StopwatchJsonObject::addStringMember(const char* memberName, const std::string& value) {
    if (_canAdd(memberName)) json_object_set_string_member(_jsonObject, memberName, value.c_str());
}

void StopwatchJsonObject::addBooleanMember(const char* memberName, bool value) {
    if (_canAdd(memberName)) json_object_set_boolean_member(_jsonObject, memberName, value);
}

void StopwatchJsonObject::addIntegerMember(const char* memberName, int value) {
    if (_canAdd(memberName)) json_object_set_int_member(_jsonObject, memberName, value);
}

void StopwatchJsonObject::addUnsignedLongLongMember(const char* memberName,
                                                    unsigned long long value) {
    // Stored as a signed 64-bit JSON integer, the only integer width json-glib keeps.
    if (_canAdd(memberName))
        json_object_set_int_member(_jsonObject, memberName, static_cast<gint64>(value));
}

void StopwatchJsonObject::addObjectMember(const char* memberName,
                                          const StopwatchJsonObject& value) {
    if (!_canAdd(memberName)) return;
    // A wrapper holding no object is written as JSON null instead of being refused, so the member
    // name still appears.
    if (value._jsonObject == nullptr) {
        json_object_set_null_member(_jsonObject, memberName);
        return;
    }
    // The member takes over the new reference.
    json_object_set_object_member(_jsonObject, memberName, json_object_ref(value._jsonObject));
}

void StopwatchJsonObject::addArrayMember(const char* memberName,
                                         const std::list<StopwatchJsonObject>& values) {
    if (!_canAdd(memberName)) return;
    // The array is handed to `json_object_set_array_member` below, which takes ownership of it.
    // Each element reference is likewise taken over by the array.
    JsonArray* array = json_array_new();
    for (const StopwatchJsonObject& item : values) {
        if (item._jsonObject != nullptr)
            json_array_add_object_element(array, json_object_ref(item._jsonObject));
        else
            json_array_add_null_element(array);
    }
    json_object_set_array_member(_jsonObject, memberName, array);
}

void StopwatchJsonObject::removeMember(const char* memberName) {
    if (_jsonObject != nullptr && memberName != nullptr)
        json_object_remove_member(_jsonObject, memberName);
}

void StopwatchJsonObject::getJsonMessage(std::string& jsonMessage) {
    // With no object, `jsonMessage` keeps its previous content.
    if (_jsonObject == nullptr) return;
    JsonGenerator* generator = json_generator_new();
    JsonNode* root = json_node_new(JSON_NODE_OBJECT);
    // The node takes its own reference, and `json_node_free` below drops exactly that one, leaving
    // the wrapper's reference as it was.
    json_node_set_object(root, _jsonObject);
    json_generator_set_root(generator, root);

    // The generator is not set to pretty-print, so the text is compact. Passing `nullptr` means
    // the length is not reported.
    gchar* text = json_generator_to_data(generator, nullptr);
    if (text != nullptr) {
        jsonMessage = text;
        g_free(text);
    }
    json_node_free(root);
    g_object_unref(generator);
}
