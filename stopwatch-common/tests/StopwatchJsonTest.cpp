/*
 * Tests the json-glib wrappers StopwatchJsonBuilder and StopwatchJsonObject against serialised
 * text. parse() wraps the root object of a document, and the message() overloads serialise either
 * type, so each case compares whole documents, member order included. The object tests check that
 * typed getters write only when the member can be read as that type. They also check that copies
 * and nested members share one underlying object, and that a wrapper without an object ignores
 * every call. DlogCapture counts the wrappers' log lines under the library's tag.
 */
#include <gtest/gtest.h>
#include <json-glib/json-glib.h>

#include <climits>
#include <cstdio>
#include <list>
#include <string>

#include "StopwatchJsonBuilder.h"
#include "StopwatchJsonObject.h"
#include "watch_test.h"

namespace {

// The wrappers log under this tag; the tests count lines by it.
constexpr const char* TAG = "stopwatch-common";

// A wrapper around the object parsed from text.
StopwatchJsonObject parse(const char* text) {
    // The tests use the returned object after the parser is released, so they depend on the
    // wrapper keeping the root object alive.
    JsonParser* parser = json_parser_new();
    EXPECT_TRUE(json_parser_load_from_data(parser, text, -1, nullptr));
    StopwatchJsonObject object;
    object.setJsonObject(json_node_get_object(json_parser_get_root(parser)));
    g_object_unref(parser);
    return object;
}

// Serialises through the wrapper so tests compare one string against the expected document.
std::string message(StopwatchJsonObject& object) {
    std::string text;
    object.getJsonMessage(text);
    return text;
}

std::string message(StopwatchJsonBuilder& builder) {
    std::string text;
    builder.getJsonMessage(text);
    return text;
}

// openStopwatchByTovik writes "result" as "success" or "failure" and then "description". A builder
// with no call serialises as "{}".
TEST(StopwatchJsonBuilder, ResultDocuments) {
    {
        StopwatchJsonBuilder builder;
        builder.openStopwatchByTovik(true, "Stopwatch opened successfully !");
        EXPECT_EQ(message(builder),
                  R"({"result":"success","description":"Stopwatch opened successfully !"})");
    }
    {
        char description[128];
        snprintf(description, sizeof(description), "OpenStopWatch action failed due to error : %d",
                 -17825759);
        const std::string msg = description;
        StopwatchJsonBuilder builder;
        builder.openStopwatchByTovik(false, msg);
        EXPECT_EQ(
            message(builder),
            R"({"result":"failure","description":"OpenStopWatch action failed due to error : -17825759"})");
        // The description is passed in and comes back unchanged, so the call does not alter its
        // argument.
        EXPECT_EQ(msg, description);
    }
    {
        StopwatchJsonBuilder builder;
        EXPECT_EQ(message(builder), "{}");
    }
    {
        // A second call replaces both values and keeps the order.
        StopwatchJsonBuilder builder;
        builder.openStopwatchByTovik(true, "first");
        // The embedded quotes must come out escaped, and the keys stay in their first order.
        builder.openStopwatchByTovik(false, "second \"quoted\"");
        EXPECT_EQ(message(builder), R"({"result":"failure","description":"second \"quoted\""})");
    }
}

// ULLONG_MAX comes out as -1 because the value is stored as a signed 64-bit integer; 1<<40
// (1099511627776) fits and is kept as is.
TEST(StopwatchJsonBuilder, ForwardsTypedMembers) {
    StopwatchJsonBuilder builder;
    builder.addStringMember("s", "x");
    builder.addBooleanMember("b", false);
    builder.addIntegerMember("i", INT_MIN);
    builder.addUnsignedLongLongMember("u", ULLONG_MAX);  // beyond the signed range: negative
    builder.addUnsignedLongLongMember("v", 1ULL << 40);
    EXPECT_EQ(message(builder), R"({"s":"x","b":false,"i":-2147483648,"u":-1,"v":1099511627776})");
}

// Each row gives what the getters leave after reading one member. Numbers and booleans convert:
// 4294967297 is 2^32+1, which becomes 1 as an int, and 2.5 becomes 2. Only a string member changes
// the text. Null, object, array and missing members leave all four outputs untouched.
TEST(StopwatchJsonObject, TypedGettersLeaveOutputUntouchedUnlessTheMemberFits) {
    StopwatchJsonObject o = parse(
        R"({"s":"text","i":42,"wide":4294967297,"neg":-1,"d":2.5,"b":true,"n":null,
            "o":{"k":"v"},"a":[1]})");
    EXPECT_TRUE(o.hasMember("s"));
    EXPECT_TRUE(o.hasMember("n"));
    EXPECT_FALSE(o.hasMember("missing"));
    // A null name gives false rather than a lookup.
    EXPECT_FALSE(o.hasMember(nullptr));

    const struct {
        const char* member;
        const char* text;         // expected string, untouched value "keep"
        int integer;              // untouched value 99
        unsigned long long wide;  // untouched value 7
        bool boolean;             // untouched value false
    } cases[] = {
        {"s", "text", 99, 7, false},
        {"i", "keep", 42, 42, true},
        {"wide", "keep", 1, 4294967297ULL, true},  // cut to int
        {"neg", "keep", -1, ULLONG_MAX, true},     // read signed, stored unsigned
        {"d", "keep", 2, 2, true},
        {"b", "keep", 1, 1, true},
        {"n", "keep", 99, 7, false},
        {"o", "keep", 99, 7, false},
        {"a", "keep", 99, 7, false},
        {"missing", "keep", 99, 7, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.member);
        std::string text = "keep";
        int integer = 99;
        unsigned long long wide = 7;
        bool boolean = false;
        o.getStringValue(c.member, text);
        o.getIntegerValue(c.member, integer);
        o.getUnsignedLongLongValue(c.member, wide);
        o.getBooleanValue(c.member, boolean);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(integer, c.integer);
        EXPECT_EQ(wide, c.wide);
        EXPECT_EQ(boolean, c.boolean);
    }

    // A non-object member leaves the output wrapper without an object.
    StopwatchJsonObject inner;
    o.getObjectValue("s", inner);
    EXPECT_EQ(inner.getJsonObject(), nullptr);
    o.getObjectValue("o", inner);
    std::string k;
    inner.getStringValue("k", k);
    EXPECT_EQ(k, "v");
}

// Only object elements are added, after what the list already holds, so the values read 0, 1, 2. A
// member that is not an array logs a critical line, while a missing member logs nothing, giving
// exactly two lines.
TEST(StopwatchJsonObject, GetArrayObjectAppends) {
    StopwatchJsonObject o = parse(R"({"a":[{"n":1},7,{"n":2}],"s":"x","o":{}})");
    std::list<StopwatchJsonObject> values(1, parse(R"({"n":0})"));

    o.getArrayObject("a", values);  // the number element is skipped
    ASSERT_EQ(values.size(), 3u);
    int expected = 0;
    for (const auto& v : values) {
        int n = -1;
        v.getIntegerValue("n", n);
        EXPECT_EQ(n, expected++);
    }

    watch::test::DlogCapture logs;
    o.getArrayObject("s", values);
    o.getArrayObject("o", values);
    o.getArrayObject("missing", values);
    EXPECT_EQ(values.size(), 3u);
    EXPECT_TRUE(logs.contains(TAG, "json_object_get_array_member(s) failed."));
    EXPECT_TRUE(logs.contains(TAG, "json_object_get_array_member(o) failed."));
    EXPECT_EQ(logs.count(TAG, "json_object_get_array_member"), 2);
    EXPECT_TRUE(logs.contains(TAG, "* Critical * "));
}

// Copies and assignments share one underlying object: deleting the first wrapper keeps it
// readable, and a member added through one copy shows in the others. Clearing one wrapper with
// setJsonObject(nullptr) leaves the others' object in place.
TEST(StopwatchJsonObject, CopiesShareTheObject) {
    auto* first = new StopwatchJsonObject(parse(R"({"k":"v"})"));
    StopwatchJsonObject copy(*first);
    StopwatchJsonObject assigned;
    assigned = *first;
    StopwatchJsonObject& alias = assigned;
    assigned = alias;  // self-assignment keeps the object
    EXPECT_EQ(copy.getJsonObject(), first->getJsonObject());
    delete first;  // the copies keep the object alive

    std::string v;
    copy.getStringValue("k", v);
    EXPECT_EQ(v, "v");
    assigned.addIntegerMember("n", 1);
    EXPECT_EQ(message(copy), R"({"k":"v","n":1})");

    assigned.setJsonObject(assigned.getJsonObject());  // re-wrapping the held object is safe
    assigned.setJsonObject(nullptr);
    EXPECT_EQ(assigned.getJsonObject(), nullptr);
    EXPECT_EQ(message(copy), R"({"k":"v","n":1})");
}

// addObjectMember stores the same object, so later changes to child appear in root. An empty
// wrapper becomes null, both as a member and as an array element. Removing a missing member does
// nothing, and replacing "none" keeps its place ahead of "empty".
TEST(StopwatchJsonObject, AddersBuildNestedDocuments) {
    StopwatchJsonObject root = parse("{}");
    StopwatchJsonObject child = parse(R"({"x":1})");
    root.addObjectMember("child", child);
    child.addStringMember("y", "shared");  // the member is the same object
    root.addObjectMember("none", StopwatchJsonObject());
    root.addArrayMember("list", {parse(R"({"i":0})"), StopwatchJsonObject(), child});
    root.addArrayMember("empty", {});
    EXPECT_EQ(
        message(root),
        R"({"child":{"x":1,"y":"shared"},"none":null,"list":[{"i":0},null,{"x":1,"y":"shared"}],"empty":[]})");

    root.removeMember("child");
    root.removeMember("list");
    root.removeMember("missing");
    root.addStringMember("none", "replaced");
    EXPECT_EQ(message(root), R"({"none":"replaced","empty":[]})");

    std::list<StopwatchJsonObject> back;
    root.addArrayMember("list", {child});
    root.getArrayObject("list", back);
    ASSERT_EQ(back.size(), 1u);
    // Reading the array back gives the stored object itself, not a new one.
    EXPECT_EQ(back.front().getJsonObject(), child.getJsonObject());
}

// Every call on a wrapper without an object leaves it and its outputs as they were; exactly two of
// these calls log "no JSON object".
TEST(StopwatchJsonObject, EmptyWrapperIsHarmless) {
    watch::test::DlogCapture logs;
    StopwatchJsonObject empty;
    std::string text = "before";
    empty.getJsonMessage(text);
    EXPECT_EQ(text, "before");
    empty.getStringValue("k", text);
    EXPECT_EQ(text, "before");
    EXPECT_FALSE(empty.hasMember("k"));
    empty.addStringMember("k", "v");
    empty.addArrayMember("a", {});
    empty.removeMember("k");
    EXPECT_EQ(empty.getJsonObject(), nullptr);
    EXPECT_EQ(logs.count(TAG, "no JSON object"), 2);
}

}  // namespace
