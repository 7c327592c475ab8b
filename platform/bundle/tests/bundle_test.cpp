/*
 * Exercises the bundle container's C API through gtest: each test builds a bundle, adds or deletes
 * entries, then checks getters, error codes and bundle_get_last_result(). makeFull() builds one
 * entry of each of the four value types and expectFull() checks those exact values, so several
 * tests share one fixture. collect() is the bundle_foreach callback; it gathers each visited entry
 * into a Seen record for ordered checks. Bundles are held in BundlePtr, which calls bundle_free
 * when the test ends, including after a failed ASSERT.
 */
#include "bundle.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using BundlePtr = std::unique_ptr<bundle, int (*)(bundle*)>;

// The deleter is bundle_free itself, so a null from bundle_create or bundle_dup is never passed to
// it; unique_ptr skips the deleter for null.
BundlePtr make() { return BundlePtr(bundle_create(), bundle_free); }

// One bundle holding every value type, used by several tests.
BundlePtr makeFull() {
    BundlePtr b = make();
    // The empty middle element checks that a zero-length string survives inside an array.
    const char* arr[] = {"one", "", "three"};
    const unsigned char bytes[] = {0x00, 0xff, 0x10};
    EXPECT_EQ(bundle_add_str(b.get(), "s", "text"), BUNDLE_ERROR_NONE);
    // The count 3 is passed explicitly; the array is not null-terminated.
    EXPECT_EQ(bundle_add_str_array(b.get(), "sa", arr, 3), BUNDLE_ERROR_NONE);
    EXPECT_EQ(bundle_add_byte(b.get(), "b", bytes, sizeof bytes), BUNDLE_ERROR_NONE);
    // The byte array is created with two empty slots, then filled one index at a time. Element 0
    // has length 2 but starts with a zero byte, so its length must come from the size argument and
    // not from strlen. Element 1 is set to null with size 0, which leaves an empty element.
    EXPECT_EQ(bundle_add_byte_array(b.get(), "ba", 2), BUNDLE_ERROR_NONE);
    EXPECT_EQ(bundle_set_byte_array_element(b.get(), "ba", 0, "\0x", 2), BUNDLE_ERROR_NONE);
    EXPECT_EQ(bundle_set_byte_array_element(b.get(), "ba", 1, nullptr, 0), BUNDLE_ERROR_NONE);
    return b;
}

// Checks that b holds exactly the values of makeFull().
void expectFull(bundle* b) {
    // ASSERT in a void helper returns only from the helper; the calling test keeps running with
    // the failure recorded.
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(bundle_get_count(b), 4);
    char* s = nullptr;
    ASSERT_EQ(bundle_get_str(b, "s", &s), BUNDLE_ERROR_NONE);
    EXPECT_STREQ(s, "text");

    // Starting at -1 shows that the getter actually wrote the count.
    int n = -1;
    const char** arr = bundle_get_str_array(b, "sa", &n);
    ASSERT_NE(arr, nullptr);
    ASSERT_EQ(n, 3);
    EXPECT_STREQ(arr[0], "one");
    EXPECT_STREQ(arr[1], "");
    EXPECT_STREQ(arr[2], "three");

    void* bytes = nullptr;
    size_t size = 0;
    ASSERT_EQ(bundle_get_byte(b, "b", &bytes, &size), BUNDLE_ERROR_NONE);
    ASSERT_EQ(size, 3u);
    // memcmp and not string comparison, because the value contains a zero byte.
    EXPECT_EQ(std::memcmp(bytes, "\x00\xff\x10", 3), 0);

    void** elems = nullptr;
    unsigned int len = 0;
    size_t* sizes = nullptr;
    ASSERT_EQ(bundle_get_byte_array(b, "ba", &elems, &len, &sizes), BUNDLE_ERROR_NONE);
    ASSERT_EQ(len, 2u);
    EXPECT_EQ(sizes[0], 2u);
    EXPECT_EQ(std::memcmp(elems[0], "\0x", 2), 0);
    EXPECT_EQ(sizes[1], 0u);
}

TEST(Bundle, StoresEveryValueType) {
    BundlePtr b = makeFull();
    expectFull(b.get());
    EXPECT_EQ(bundle_get_type(b.get(), "s"), BUNDLE_TYPE_STR);
    EXPECT_EQ(bundle_get_type(b.get(), "sa"), BUNDLE_TYPE_STR_ARRAY);
    EXPECT_EQ(bundle_get_type(b.get(), "b"), BUNDLE_TYPE_BYTE);
    EXPECT_EQ(bundle_get_type(b.get(), "ba"), BUNDLE_TYPE_BYTE_ARRAY);
    EXPECT_EQ(bundle_get_type(b.get(), "missing"), BUNDLE_TYPE_NONE);
    // bundle_get_type has no error return besides BUNDLE_TYPE_NONE, so the reason is read from the
    // last result.
    EXPECT_EQ(bundle_get_last_result(), BUNDLE_ERROR_KEY_NOT_AVAILABLE);
}

TEST(Bundle, DuplicateKeyIsRefusedAndKeepsTheFirstValue) {
    BundlePtr b = make();
    ASSERT_EQ(bundle_add_str(b.get(), "k", "first"), BUNDLE_ERROR_NONE);
    EXPECT_EQ(bundle_add_str(b.get(), "k", "second"), BUNDLE_ERROR_KEY_EXISTS);
    // A duplicate is refused whatever the value type, so a byte value cannot replace a string
    // under the same key.
    EXPECT_EQ(bundle_add_byte(b.get(), "k", "x", 1), BUNDLE_ERROR_KEY_EXISTS);
    char* s = nullptr;
    ASSERT_EQ(bundle_get_str(b.get(), "k", &s), BUNDLE_ERROR_NONE);
    EXPECT_STREQ(s, "first");
    EXPECT_EQ(bundle_get_count(b.get()), 1);
}

TEST(Bundle, GettersReportMissingKeysAndTypeMismatches) {
    BundlePtr b = makeFull();
    char* s = nullptr;
    void* bytes = nullptr;
    size_t size = 0;
    void** elems = nullptr;
    unsigned int len = 0;
    int n = 0;
    EXPECT_EQ(bundle_get_str(b.get(), "nope", &s), BUNDLE_ERROR_KEY_NOT_AVAILABLE);
    // A key that exists with another type gives INVALID_PARAMETER, not KEY_NOT_AVAILABLE.
    EXPECT_EQ(bundle_get_str(b.get(), "b", &s), BUNDLE_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(bundle_get_byte(b.get(), "s", &bytes, &size), BUNDLE_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(bundle_get_byte_array(b.get(), "sa", &elems, &len, nullptr),
              BUNDLE_ERROR_INVALID_PARAMETER);
    // bundle_get_str_array returns a pointer, so its error is only visible through
    // bundle_get_last_result(), which the next line checks.
    EXPECT_EQ(bundle_get_str_array(b.get(), "ba", &n), nullptr);
    EXPECT_EQ(bundle_get_last_result(), BUNDLE_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(bundle_get_str_array(b.get(), "nope", &n), nullptr);
    EXPECT_EQ(bundle_get_last_result(), BUNDLE_ERROR_KEY_NOT_AVAILABLE);
    // Every failed getter above left s unwritten.
    EXPECT_EQ(s, nullptr);  // untouched on failure
}

TEST(Bundle, InvalidArgumentsAreErrorsNotCrashes) {
    BundlePtr b = make();
    const char* withNull[] = {"a", nullptr};
    char* s = nullptr;
    EXPECT_EQ(bundle_add_str(nullptr, "k", "v"), BUNDLE_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(bundle_add_str(b.get(), nullptr, "v"), BUNDLE_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(bundle_add_str(b.get(), "", "v"), BUNDLE_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(bundle_add_str(b.get(), "k", nullptr), BUNDLE_ERROR_INVALID_PARAMETER);
    // One null element makes the whole array invalid, even though the other element is a valid
    // string.
    EXPECT_EQ(bundle_add_str_array(b.get(), "k", withNull, 2), BUNDLE_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(bundle_add_str_array(b.get(), "k", nullptr, 1), BUNDLE_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(bundle_add_str_array(b.get(), "k", nullptr, -1), BUNDLE_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(bundle_add_byte(b.get(), "k", nullptr, 3), BUNDLE_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(bundle_get_str(b.get(), "k", nullptr), BUNDLE_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(bundle_get_str(nullptr, "k", &s), BUNDLE_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(bundle_del(b.get(), "k"), BUNDLE_ERROR_KEY_NOT_AVAILABLE);
    EXPECT_EQ(bundle_free(nullptr), BUNDLE_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(bundle_dup(nullptr), nullptr);
    // None of the rejected adds above left a partial entry behind.
    EXPECT_EQ(bundle_get_count(b.get()), 0);  // nothing half-added

    ASSERT_EQ(bundle_add_byte_array(b.get(), "ba", 1), BUNDLE_ERROR_NONE);
    // Index 1 on a one-element array is past the end: valid indices run from 0 to length - 1.
    EXPECT_EQ(bundle_set_byte_array_element(b.get(), "ba", 1, "x", 1),
              BUNDLE_ERROR_INDEX_OUT_OF_BOUNDS);
    EXPECT_EQ(bundle_set_byte_array_element(b.get(), "nope", 0, "x", 1),
              BUNDLE_ERROR_KEY_NOT_AVAILABLE);
}

// One entry as seen by bundle_foreach, with its values copied out as byte strings.
struct Seen {
    std::string key;
    int type;
    bool array;
    std::vector<std::string> values;
};

// bundle_foreach callback; data must point to a std::vector<Seen>. Array entries are read with the
// array getter, and the basic getter is checked to refuse them. Basic entries give exactly one
// value.
void collect(const char* key, const int type, const bundle_keyval_t* kv, void* data) {
    Seen s{key, type, bundle_keyval_type_is_array(kv) == 1, {}};
    EXPECT_EQ(bundle_keyval_get_type(kv), type);
    if (s.array) {
        void** vals = nullptr;
        unsigned int n = 0;
        size_t* sizes = nullptr;
        EXPECT_EQ(bundle_keyval_get_array_val(kv, &vals, &n, &sizes), BUNDLE_ERROR_NONE);
        for (unsigned int i = 0; i < n; ++i)
            s.values.emplace_back(static_cast<char*>(vals[i]), sizes[i]);
        EXPECT_EQ(bundle_keyval_get_basic_val(kv, reinterpret_cast<void**>(&vals), nullptr),
                  BUNDLE_ERROR_INVALID_PARAMETER);
    } else {
        void* val = nullptr;
        size_t size = 0;
        EXPECT_EQ(bundle_keyval_get_basic_val(kv, &val, &size), BUNDLE_ERROR_NONE);
        s.values.emplace_back(static_cast<char*>(val), size);
    }
    static_cast<std::vector<Seen>*>(data)->push_back(s);
}

TEST(Bundle, ForeachVisitsInInsertionOrderWithValues) {
    BundlePtr b = makeFull();
    // Deleting and re-adding "sa" must move it to the end of the visit order, now as a plain
    // string.
    ASSERT_EQ(bundle_del(b.get(), "sa"), BUNDLE_ERROR_NONE);
    ASSERT_EQ(bundle_add_str(b.get(), "sa", "re-added goes last"), BUNDLE_ERROR_NONE);
    std::vector<Seen> seen;
    bundle_foreach(b.get(), collect, &seen);
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].key, "s");
    EXPECT_EQ(seen[0].values, std::vector<std::string>{"text"});
    EXPECT_EQ(seen[1].key, "b");
    EXPECT_EQ(seen[1].values, std::vector<std::string>{std::string("\x00\xff\x10", 3)});
    EXPECT_EQ(seen[2].key, "ba");
    EXPECT_TRUE(seen[2].array);
    EXPECT_EQ(seen[2].values, (std::vector<std::string>{std::string("\0x", 2), ""}));
    EXPECT_EQ(seen[3].key, "sa");
    EXPECT_EQ(seen[3].type, BUNDLE_TYPE_STR);
    EXPECT_EQ(seen[3].values, std::vector<std::string>{"re-added goes last"});
}

TEST(Bundle, DupIsDeepAndIndependent) {
    BundlePtr b = makeFull();
    BundlePtr copy(bundle_dup(b.get()), bundle_free);
    // Freeing the original first means any memory the copy shared with it would show up in
    // expectFull.
    b.reset();  // the copy must not point into the freed original
    expectFull(copy.get());
    ASSERT_EQ(bundle_del(copy.get(), "s"), BUNDLE_ERROR_NONE);
    // Deleting from the copy changes only the copy; the count drops from 4 to 3.
    EXPECT_EQ(bundle_get_count(copy.get()), 3);
}

TEST(Bundle, EmptyValuesAreKept) {
    BundlePtr b = make();
    ASSERT_EQ(bundle_add_str(b.get(), "s", ""), BUNDLE_ERROR_NONE);
    // A null array with count 0 is accepted, unlike the null array with count 1 in the
    // invalid-argument test.
    ASSERT_EQ(bundle_add_str_array(b.get(), "sa", nullptr, 0), BUNDLE_ERROR_NONE);
    ASSERT_EQ(bundle_add_byte(b.get(), "b", nullptr, 0), BUNDLE_ERROR_NONE);
    int n = -1;
    const char** arr = bundle_get_str_array(b.get(), "sa", &n);
    // Zero elements still give a non-null result, so null keeps meaning failure.
    EXPECT_NE(arr, nullptr);
    EXPECT_EQ(n, 0);
    void* bytes = nullptr;
    // Starting at 1 shows that the getter actually wrote the size 0.
    size_t size = 1;
    EXPECT_EQ(bundle_get_byte(b.get(), "b", &bytes, &size), BUNDLE_ERROR_NONE);
    EXPECT_EQ(size, 0u);
}

}  // namespace
