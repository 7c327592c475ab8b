/*
 * Tests the binary wire codec and the text codec of bundles. Wire writes expected bytes by hand:
 * little-endian 32-bit counts and lengths, with raw bytes after each length. encode() and decode()
 * wrap bundle_encode_wire and bundle_decode_wire, so tests can compare plain std::string byte
 * sequences. The tests cover the exact layout, round trips, a table of malformed inputs, the
 * BUNDLE_WIRE_MAX size limit in both directions, and the base64 text form built on top of the wire
 * form.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "bundle.h"

namespace {

using BundlePtr = std::unique_ptr<bundle, int (*)(bundle*)>;

// Builds wire bytes by hand.
struct Wire {
    // Accumulated output; the builder methods return *this so calls can be chained.
    std::string bytes;
    Wire& u8(uint8_t v) {
        bytes.push_back(static_cast<char>(v));
        return *this;
    }
    Wire& u32(uint32_t v) {
        // Low byte first: u32(0x01020304) appends 04 03 02 01.
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
        return *this;
    }
    // Length prefix then the bytes, with no terminator: str("k") appends 01 00 00 00 followed by
    // 'k'.
    Wire& str(const std::string& s) {
        u32(static_cast<uint32_t>(s.size()));
        bytes += s;
        return *this;
    }
    // Appends bytes without a length, for building truncated or inconsistent input.
    Wire& raw(const std::string& s) {
        bytes += s;
        return *this;
    }
};

// The encoder hands back a malloc'd buffer, so it is copied into a string and released with free.
std::string encode(bundle* b) {
    unsigned char* out = nullptr;
    size_t len = 0;
    EXPECT_EQ(bundle_encode_wire(b, &out, &len), BUNDLE_ERROR_NONE);
    std::string s(reinterpret_cast<char*>(out), len);
    std::free(out);
    return s;
}

// A rejected input gives a null BundlePtr, which tests compare with nullptr.
BundlePtr decode(const std::string& s) {
    return BundlePtr(bundle_decode_wire(reinterpret_cast<const unsigned char*>(s.data()), s.size()),
                     bundle_free);
}

TEST(BundleWire, LayoutIsTheDocumentedOne) {
    BundlePtr b(bundle_create(), bundle_free);
    const char* arr[] = {"x", "yz"};
    ASSERT_EQ(bundle_add_str(b.get(), "k", "v"), BUNDLE_ERROR_NONE);
    ASSERT_EQ(bundle_add_str_array(b.get(), "a", arr, 2), BUNDLE_ERROR_NONE);
    ASSERT_EQ(bundle_add_byte(b.get(), "id", "\x01\x00", 2), BUNDLE_ERROR_NONE);
    ASSERT_EQ(bundle_add_byte_array(b.get(), "ba", 1), BUNDLE_ERROR_NONE);
    ASSERT_EQ(bundle_set_byte_array_element(b.get(), "ba", 0, "\xff", 1), BUNDLE_ERROR_NONE);
    // Entry count first, then for each entry in insertion order: a type byte (1 string, 2 string
    // array, 3 bytes, 4 byte array), the key, then the value. Array values carry an element count
    // before their elements.
    Wire expected;
    // clang-format off
    expected.u32(4)
        .u8(1).str("k").str("v")
        .u8(2).str("a").u32(2).str("x").str("yz")
        .u8(3).str("id").str(std::string("\x01\x00", 2))
        .u8(4).str("ba").u32(1).str("\xff");
    // clang-format on
    EXPECT_EQ(encode(b.get()), expected.bytes);

    BundlePtr empty(bundle_create(), bundle_free);
    // An empty bundle encodes as just a zero entry count.
    EXPECT_EQ(encode(empty.get()), std::string(4, '\0'));
}

TEST(BundleWire, RoundTripKeepsEveryTypeAndTheOrder) {
    BundlePtr b(bundle_create(), bundle_free);
    const char* arr[] = {"", "two", "\xc3\xa9t\xc3\xa9"};
    ASSERT_EQ(bundle_add_str(b.get(), "z-first", "last letter, first entry"), BUNDLE_ERROR_NONE);
    ASSERT_EQ(bundle_add_str_array(b.get(), "arr", arr, 3), BUNDLE_ERROR_NONE);
    ASSERT_EQ(bundle_add_str_array(b.get(), "empty-arr", nullptr, 0), BUNDLE_ERROR_NONE);
    ASSERT_EQ(bundle_add_byte(b.get(), "requestId", "\x08\x07\x06\x05\x04\x03\x02\x00", 8),
              BUNDLE_ERROR_NONE);
    ASSERT_EQ(bundle_add_byte(b.get(), "empty-byte", nullptr, 0), BUNDLE_ERROR_NONE);
    ASSERT_EQ(bundle_add_byte_array(b.get(), "blobs", 2), BUNDLE_ERROR_NONE);
    // Element 1 of "blobs" is never set, so an unset element must also survive the round trip.
    ASSERT_EQ(bundle_set_byte_array_element(b.get(), "blobs", 0, "\0\0\0", 3), BUNDLE_ERROR_NONE);

    const std::string wire = encode(b.get());
    BundlePtr back = decode(wire);
    ASSERT_NE(back, nullptr);
    // Re-encoding the decoded bundle and getting identical bytes shows that every entry, its type
    // and its position survived.
    EXPECT_EQ(encode(back.get()), wire);  // same entries, same order, same bytes

    void* bytes = nullptr;
    size_t size = 0;
    ASSERT_EQ(bundle_get_byte(back.get(), "requestId", &bytes, &size), BUNDLE_ERROR_NONE);
    EXPECT_EQ(std::string(static_cast<char*>(bytes), size),
              std::string("\x08\x07\x06\x05\x04\x03\x02\x00", 8));
    int n = 0;
    const char** strs = bundle_get_str_array(back.get(), "arr", &n);
    ASSERT_EQ(n, 3);
    EXPECT_STREQ(strs[2], "\xc3\xa9t\xc3\xa9");
    EXPECT_EQ(bundle_get_type(back.get(), "blobs"), BUNDLE_TYPE_BYTE_ARRAY);
}

TEST(BundleWire, MalformedInputIsRejected) {
    // A complete valid string entry; most malformed cases below start from it and change one
    // thing.
    const std::string okEntry = Wire().u8(1).str("k").str("v").bytes;
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty input", ""},
        {"count cut short", std::string("\x01\x00\x00", 3)},
        {"count larger than the entries", Wire().u32(2).raw(okEntry).bytes},
        {"huge count", Wire().u32(0xffffffff).raw(okEntry).bytes},
        {"type missing", Wire().u32(1).bytes},
        {"unknown type 0", Wire().u32(1).u8(0).str("k").str("v").bytes},
        {"unknown type 5", Wire().u32(1).u8(5).str("k").str("v").bytes},
        {"key length beyond the buffer", Wire().u32(1).u8(1).u32(100).raw("k").bytes},
        {"key length near 4G", Wire().u32(1).u8(1).u32(0xfffffffe).raw("kkkkkkkk").bytes},
        {"empty key", Wire().u32(1).u8(1).str("").str("v").bytes},
        {"NUL inside the key", Wire().u32(1).u8(1).str(std::string("a\0b", 3)).str("v").bytes},
        {"NUL inside a string", Wire().u32(1).u8(1).str("k").str(std::string("v\0", 2)).bytes},
        {"NUL inside a string array element",
         Wire().u32(1).u8(2).str("k").u32(1).str(std::string("\0", 1)).bytes},
        {"value length beyond the buffer",
         Wire().u32(1).u8(3).str("k").u32(9).raw("12345678").bytes},
        {"value missing", Wire().u32(1).u8(1).str("k").bytes},
        {"array count beyond the buffer",
         Wire().u32(1).u8(4).str("k").u32(3).str("a").str("b").bytes},
        {"array count near 4G", Wire().u32(1).u8(2).str("k").u32(0x40000000).str("a").bytes},
        {"array element cut short", Wire().u32(1).u8(4).str("k").u32(1).u32(4).raw("ab").bytes},
        {"duplicate key", Wire().u32(2).raw(okEntry).u8(3).str("k").str("x").bytes},
        {"trailing byte", Wire().u32(1).raw(okEntry).u8(0).bytes},
        {"trailing entry beyond the count", Wire().u32(1).raw(okEntry).raw(okEntry).bytes},
    };
    // Each case is labelled through SCOPED_TRACE so a failure names it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(decode(c.bytes), nullptr);
        // Every rejection, whatever its cause, reports INVALID_PARAMETER.
        EXPECT_EQ(bundle_get_last_result(), BUNDLE_ERROR_INVALID_PARAMETER);
    }
    EXPECT_EQ(bundle_decode_wire(nullptr, 4), nullptr);
    // The unmodified base decodes, so each case above fails because of its own change.
    EXPECT_NE(decode(Wire().u32(1).raw(okEntry).bytes), nullptr);  // the valid base of the cases
}

TEST(BundleWire, SizeLimitHoldsBothWays) {
    // One byte value that brings the encoding just past 4 MiB.
    const std::string big(BUNDLE_WIRE_MAX - 4 - 1 - 4 - 1 - 4 + 1, 'x');
    BundlePtr b(bundle_create(), bundle_free);
    ASSERT_EQ(bundle_add_byte(b.get(), "k", big.data(), big.size()), BUNDLE_ERROR_NONE);
    unsigned char* out = nullptr;
    size_t len = 0;
    EXPECT_EQ(bundle_encode_wire(b.get(), &out, &len), BUNDLE_ERROR_INVALID_PARAMETER);
    // On failure the output pointer stays null.
    EXPECT_EQ(out, nullptr);
    // The decoder enforces the same limit, so such input cannot be built by hand either.
    EXPECT_EQ(decode(Wire().u32(1).u8(3).str("k").str(big).bytes), nullptr);

    // One byte less fits exactly.
    const std::string fits = big.substr(1);
    // One byte shorter gives an encoding of exactly BUNDLE_WIRE_MAX, which is accepted.
    EXPECT_NE(decode(Wire().u32(1).u8(3).str("k").str(fits).bytes), nullptr);
}

TEST(BundleText, RoundTripThroughBase64) {
    BundlePtr b(bundle_create(), bundle_free);
    ASSERT_EQ(bundle_add_str(b.get(), "actionId", "OpenStopWatch"), BUNDLE_ERROR_NONE);
    ASSERT_EQ(bundle_add_byte(b.get(), "requestId", "\x2a\0\0\0\0\0\0\0", 8), BUNDLE_ERROR_NONE);
    bundle_raw* raw = nullptr;
    int len = 0;
    ASSERT_EQ(bundle_encode(b.get(), &raw, &len), BUNDLE_ERROR_NONE);
    ASSERT_NE(raw, nullptr);
    // The text is NUL-terminated and len does not count the terminator. Its length is a multiple
    // of 4, as padded base64 requires.
    EXPECT_EQ(static_cast<size_t>(len), std::strlen(reinterpret_cast<char*>(raw)));
    EXPECT_EQ(len % 4, 0);
    BundlePtr back(bundle_decode(raw, len), bundle_free);
    // The free call also sets the caller's pointer to null.
    EXPECT_EQ(bundle_free_encoded_rawdata(&raw), BUNDLE_ERROR_NONE);
    EXPECT_EQ(raw, nullptr);
    ASSERT_NE(back, nullptr);
    // Bundles are compared through their wire bytes, which covers keys, types, values and order at
    // once.
    EXPECT_EQ(encode(back.get()), encode(b.get()));
}

TEST(BundleText, MalformedTextIsRejected) {
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"length not a multiple of 4", "AAAAA"},
        {"character outside the alphabet", "AAA*"},
        {"padding in the middle", "AA==AAAA"},
        {"non-zero bits under the padding", "AAAAAB=="},
        {"valid base64 of a truncated bundle", "AQAA"},
        {"empty text", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(bundle_decode(reinterpret_cast<const bundle_raw*>(c.text.data()),
                                static_cast<int>(c.text.size())),
                  nullptr);
    }
    // A negative length is rejected even though the text itself is valid.
    EXPECT_EQ(bundle_decode(reinterpret_cast<const bundle_raw*>("AAAAAA=="), -1), nullptr);
    // The empty bundle: four zero bytes.
    BundlePtr empty(bundle_decode(reinterpret_cast<const bundle_raw*>("AAAAAA=="), 8), bundle_free);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(bundle_get_count(empty.get()), 0);
}

}  // namespace
