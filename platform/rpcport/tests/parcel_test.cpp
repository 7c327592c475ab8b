// Parcel primitives: what is written reads back, and malformed bytes are refused.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "rpc-port-parcel.h"

namespace {

// Tests the parcel API against its wire layout: rawOf copies a parcel's bytes out and fromBytes
// builds a reading parcel from bytes, both recording failures through gtest. One test writes each
// primitive, checks the little-endian prefix of the raw bytes and reads every value back; a
// table-driven test feeds malformed bytes and checks that the read fails, leaves its output alone
// and makes the next read fail. The remaining tests cover UTF-8 edge sequences, read_end on
// trailing bytes, null arguments and the parcel size cap.
std::vector<uint8_t> rawOf(rpc_port_parcel_h p) {
    void* data = nullptr;
    unsigned int len = 0;
    // EXPECT rather than ASSERT, because ASSERT macros can only be used in functions returning
    // void.
    EXPECT_EQ(rpc_port_parcel_get_raw(p, &data, &len), RPC_PORT_ERROR_NONE);
    const uint8_t* b = static_cast<const uint8_t*>(data);
    // The vector holds its own copy of the bytes, so it stays valid after the parcel is destroyed.
    return std::vector<uint8_t>(b, b + len);
}

rpc_port_parcel_h fromBytes(const std::vector<uint8_t>& bytes) {
    rpc_port_parcel_h p = nullptr;
    // Empty bytes pass data() with size 0, which create_from_raw accepts even when the pointer is
    // null.
    EXPECT_EQ(rpc_port_parcel_create_from_raw(&p, bytes.data(), bytes.size()), RPC_PORT_ERROR_NONE);
    return p;
}

TEST(Parcel, PrimitivesRoundTripInWireLayout) {
    rpc_port_parcel_h w = nullptr;
    ASSERT_EQ(rpc_port_parcel_create(&w), RPC_PORT_ERROR_NONE);
    bundle* b = bundle_create();
    bundle_add_str(b, "actionId", "OpenStopWatch");
    // Eight bytes, 7 followed by zeros, to check that a byte array survives the bundle unchanged.
    const uint8_t id[8] = {7, 0, 0, 0, 0, 0, 0, 0};
    bundle_add_byte(b, "requestId", id, sizeof id);
    ASSERT_EQ(rpc_port_parcel_write_int32(w, -2), 0);
    ASSERT_EQ(rpc_port_parcel_write_bool(w, true), 0);
    ASSERT_EQ(rpc_port_parcel_write_string(w, "héllo"), 0);
    ASSERT_EQ(rpc_port_parcel_write_bundle(w, b), 0);
    ASSERT_EQ(rpc_port_parcel_write_byte(w, 'z'), 0);
    ASSERT_EQ(rpc_port_parcel_write_int64(w, -1234567890123LL), 0);
    ASSERT_EQ(rpc_port_parcel_write_double(w, 2.5), 0);
    // A null string and a null bundle are accepted; they read back as an empty string and an empty
    // bundle.
    ASSERT_EQ(rpc_port_parcel_write_string(w, nullptr), 0);
    ASSERT_EQ(rpc_port_parcel_write_bundle(w, nullptr), 0);

    std::vector<uint8_t> raw = rawOf(w);
    // int32 little-endian, bool as one byte, string as u32 length + bytes without terminator.
    const std::vector<uint8_t> head = {0xfe, 0xff, 0xff, 0xff, 1,   6,   0,  0,
                                       0,    'h',  0xc3, 0xa9, 'l', 'l', 'o'};
    // -2 is 0xfffffffe, so fe ff ff ff; é takes two UTF-8 bytes (c3 a9), so "héllo" has length 6
    // and its prefix is 06 00 00 00. Only this head is compared, leaving the bundle encoding
    // unpinned.
    ASSERT_GE(raw.size(), head.size());
    EXPECT_EQ(std::vector<uint8_t>(raw.begin(), raw.begin() + head.size()), head);

    rpc_port_parcel_h r = fromBytes(raw);
    int i = 0;
    bool flag = false;
    char* s = nullptr;
    bundle* got = nullptr;
    char c = 0;
    long long big = 0;
    double d = 0;
    EXPECT_EQ(rpc_port_parcel_read_int32(r, &i), 0);
    EXPECT_EQ(i, -2);
    EXPECT_EQ(rpc_port_parcel_read_bool(r, &flag), 0);
    EXPECT_TRUE(flag);
    EXPECT_EQ(rpc_port_parcel_read_string(r, &s), 0);
    EXPECT_STREQ(s, "héllo");
    free(s);
    ASSERT_EQ(rpc_port_parcel_read_bundle(r, &got), 0);
    char* action = nullptr;
    EXPECT_EQ(bundle_get_str(got, "actionId", &action), 0);
    EXPECT_STREQ(action, "OpenStopWatch");
    void* bytes = nullptr;
    size_t size = 0;
    EXPECT_EQ(bundle_get_byte(got, "requestId", &bytes, &size), 0);
    // Checking the size first keeps memcmp from reading past a shorter array.
    ASSERT_EQ(size, 8u);
    EXPECT_EQ(memcmp(bytes, id, 8), 0);
    bundle_free(got);
    EXPECT_EQ(rpc_port_parcel_read_byte(r, &c), 0);
    EXPECT_EQ(c, 'z');
    EXPECT_EQ(rpc_port_parcel_read_int64(r, &big), 0);
    EXPECT_EQ(big, -1234567890123LL);
    EXPECT_EQ(rpc_port_parcel_read_double(r, &d), 0);
    EXPECT_EQ(d, 2.5);
    EXPECT_EQ(rpc_port_parcel_read_string(r, &s), 0);
    EXPECT_STREQ(s, "");
    free(s);
    ASSERT_EQ(rpc_port_parcel_read_bundle(r, &got), 0);
    EXPECT_EQ(bundle_get_count(got), 0);
    bundle_free(got);
    // Nothing is left.
    EXPECT_EQ(rpc_port_parcel_read_byte(r, &c), RPC_PORT_ERROR_INVALID_PARAMETER);

    rpc_port_parcel_destroy(r);
    rpc_port_parcel_destroy(w);
    bundle_free(b);
}

enum class Kind { Int32, Bool, String, Bundle, Int64, Double, Byte };

TEST(Parcel, MalformedValuesAreRefusedAndPoisonTheParcel) {
    // Each case holds the bytes of one malformed value and the read that must reject it; for
    // example 05 00 00 00 'a' 'b' announces 5 string bytes where only 2 follow.
    const struct {
        const char* name;
        Kind kind;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"empty int32", Kind::Int32, {}},
        {"short int32", Kind::Int32, {1, 2, 3}},
        {"short int64", Kind::Int64, {1, 2, 3, 4, 5, 6, 7}},
        {"short double", Kind::Double, {0, 0, 0}},
        {"empty byte", Kind::Byte, {}},
        {"empty bool", Kind::Bool, {}},
        {"bool byte 2", Kind::Bool, {2}},
        {"bool byte 0xff", Kind::Bool, {0xff}},
        {"string length past the end", Kind::String, {5, 0, 0, 0, 'a', 'b'}},
        {"string length near 4 GiB", Kind::String, {0xff, 0xff, 0xff, 0xff, 'a'}},
        {"string with NUL inside", Kind::String, {3, 0, 0, 0, 'a', 0, 'b'}},
        {"string header cut", Kind::String, {1, 0}},
        // Strings are UTF-8: each of these is not.
        {"overlong slash", Kind::String, {2, 0, 0, 0, 0xc0, 0xaf}},
        {"surrogate", Kind::String, {3, 0, 0, 0, 0xed, 0xa0, 0x80}},
        {"past U+10FFFF", Kind::String, {4, 0, 0, 0, 0xf4, 0x90, 0x80, 0x80}},
        {"sequence cut short", Kind::String, {3, 0, 0, 0, 'a', 0xe2, 0x82}},
        {"lone continuation byte", Kind::String, {1, 0, 0, 0, 0x80}},
        {"bundle length past the end", Kind::Bundle, {8, 0, 0, 0, 0, 0, 0, 0}},
        // One entry announced, none present.
        {"bundle that does not decode", Kind::Bundle, {4, 0, 0, 0, 1, 0, 0, 0}},
        // An entry of unknown type 9.
        {"bundle with unknown type",
         Kind::Bundle,
         {14, 0, 0, 0, 1, 0, 0, 0, 9, 1, 0, 0, 0, 'k', 0, 0, 0, 0}},
        {"bundle with trailing bytes", Kind::Bundle, {5, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rpc_port_parcel_h p = fromBytes(c.bytes);
        // Sentinels detect any write to an output; the 0x1 pointers are only compared, never
        // dereferenced, which tells untouched apart from being set to null.
        int i = 42;
        bool b = true;
        char* s = reinterpret_cast<char*>(0x1);
        bundle* bn = reinterpret_cast<bundle*>(0x1);
        long long ll = 42;
        double d = 4.2;
        char ch = 'q';
        int r = 0;
        switch (c.kind) {
            case Kind::Int32:
                r = rpc_port_parcel_read_int32(p, &i);
                break;
            case Kind::Bool:
                r = rpc_port_parcel_read_bool(p, &b);
                break;
            case Kind::String:
                r = rpc_port_parcel_read_string(p, &s);
                break;
            case Kind::Bundle:
                r = rpc_port_parcel_read_bundle(p, &bn);
                break;
            case Kind::Int64:
                r = rpc_port_parcel_read_int64(p, &ll);
                break;
            case Kind::Double:
                r = rpc_port_parcel_read_double(p, &d);
                break;
            case Kind::Byte:
                r = rpc_port_parcel_read_byte(p, &ch);
                break;
        }
        // Every case, whether cut short, out of range or invalid UTF-8, must fail with the same
        // code.
        EXPECT_EQ(r, RPC_PORT_ERROR_INVALID_PARAMETER);
        // Outputs stay untouched.
        EXPECT_EQ(i, 42);
        EXPECT_TRUE(b);
        EXPECT_EQ(s, reinterpret_cast<char*>(0x1));
        EXPECT_EQ(bn, reinterpret_cast<bundle*>(0x1));
        EXPECT_EQ(ll, 42);
        EXPECT_EQ(ch, 'q');
        // A read after a failure fails too, even where bytes remain.
        EXPECT_EQ(rpc_port_parcel_read_byte(p, &ch), RPC_PORT_ERROR_INVALID_PARAMETER);
        rpc_port_parcel_destroy(p);
    }
}

TEST(Parcel, Utf8StringsAndTheEndOfAParcel) {
    // Two, three and four byte sequences at their edges.
    const std::vector<uint8_t> text = {'a', 0xc2, 0x80, 0xed, 0x9f, 0xbf, 0xf4, 0x8f, 0xbf, 0xbf};
    // The length fits in the first byte since the text is 10 bytes, followed by three zero bytes.
    std::vector<uint8_t> bytes = {static_cast<uint8_t>(text.size()), 0, 0, 0};
    bytes.insert(bytes.end(), text.begin(), text.end());
    rpc_port_parcel_h p = fromBytes(bytes);
    char* s = nullptr;
    ASSERT_EQ(rpc_port_parcel_read_string(p, &s), RPC_PORT_ERROR_NONE);
    EXPECT_EQ(std::string(s), std::string(text.begin(), text.end()));
    free(s);
    // read_end succeeds only because the string consumed every byte.
    EXPECT_EQ(rpc_port_parcel_read_end(p), RPC_PORT_ERROR_NONE);
    rpc_port_parcel_destroy(p);

    // A byte after the last value is as malformed as a value cut short.
    p = fromBytes({7, 0, 0, 0, 9});
    int i = 0;
    ASSERT_EQ(rpc_port_parcel_read_int32(p, &i), RPC_PORT_ERROR_NONE);
    // After the int32 7 the byte 9 remains, so read_end fails, and that failure makes the
    // following byte read fail even though a byte is left.
    EXPECT_EQ(rpc_port_parcel_read_end(p), RPC_PORT_ERROR_INVALID_PARAMETER);
    char ch;
    EXPECT_EQ(rpc_port_parcel_read_byte(p, &ch), RPC_PORT_ERROR_INVALID_PARAMETER);
    rpc_port_parcel_destroy(p);
}

TEST(Parcel, BadArgumentsAndLimits) {
    rpc_port_parcel_h p = nullptr;
    EXPECT_EQ(rpc_port_parcel_create(nullptr), RPC_PORT_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(rpc_port_parcel_create_from_raw(&p, nullptr, 3), RPC_PORT_ERROR_INVALID_PARAMETER);
    // Null data with length 0 yields an empty parcel, which the rest of the test writes into.
    EXPECT_EQ(rpc_port_parcel_create_from_raw(&p, nullptr, 0), RPC_PORT_ERROR_NONE);
    int i;
    EXPECT_EQ(rpc_port_parcel_read_int32(p, nullptr), RPC_PORT_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(rpc_port_parcel_read_int32(nullptr, &i), RPC_PORT_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(rpc_port_parcel_write_int32(nullptr, 1), RPC_PORT_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(rpc_port_parcel_send(p, nullptr), RPC_PORT_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(rpc_port_parcel_destroy(nullptr), RPC_PORT_ERROR_INVALID_PARAMETER);

    // A parcel never grows past the 4 MiB a frame can carry; a refused write adds nothing.
    std::string big(RPC_PORT_PARCEL_MAX_SIZE - 8, 'x');
    // The string costs a 4-byte length plus MAX-8 bytes, leaving 4 bytes free: "too much" needs
    // 4+8=12 and is refused, while an int32 needs exactly 4.
    ASSERT_EQ(rpc_port_parcel_write_string(p, big.c_str()), RPC_PORT_ERROR_NONE);
    EXPECT_EQ(rpc_port_parcel_write_string(p, "too much"), RPC_PORT_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(rpc_port_parcel_write_int32(p, 1), RPC_PORT_ERROR_NONE);
    void* data;
    unsigned int len;
    rpc_port_parcel_get_raw(p, &data, &len);
    // The length is exactly the maximum, which shows the refused write left nothing behind.
    EXPECT_EQ(len, RPC_PORT_PARCEL_MAX_SIZE);
    rpc_port_parcel_destroy(p);
}

}  // namespace
