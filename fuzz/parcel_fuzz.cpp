// The parcel reader over arbitrary bytes. The input's first byte says how many of the following
// bytes are read operations (each picks a type); the rest is the parcel. Every value that reads
// is written to a second parcel and must read back identically.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "rpc-port-parcel.h"

namespace {

// Aborts on false, so libFuzzer reports the input as a crash. It is used both for library results
// and for value comparisons.
void check(bool ok) {
    if (!ok) abort();
}

// Turns a bundle into its wire encoding as a vector, so two bundles read from different parcels
// can be compared with ==.
std::vector<uint8_t> wire(bundle* b) {
    unsigned char* raw = nullptr;
    size_t len = 0;
    check(bundle_encode_wire(b, &raw, &len) == BUNDLE_ERROR_NONE);
    std::vector<uint8_t> v(raw, raw + len);
    free(raw);
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An empty input has no count byte, so there is nothing to run.
    if (size == 0) return 0;
    size_t nops = data[0];
    // The count is clamped to the bytes that follow it. For example, size 5 with data[0] = 200
    // gives nops 4 and an empty body (bodyLen 0).
    if (nops > size - 1) nops = size - 1;
    const uint8_t* ops = data + 1;
    const uint8_t* body = data + 1 + nops;
    size_t bodyLen = size - 1 - nops;

    rpc_port_parcel_h in = nullptr;
    check(rpc_port_parcel_create_from_raw(&in, body, bodyLen) == RPC_PORT_ERROR_NONE);
    rpc_port_parcel_h copy = nullptr;
    check(rpc_port_parcel_create(&copy) == RPC_PORT_ERROR_NONE);
    // What was read, in order, to compare against the copy.
    std::vector<uint8_t> kinds;
    bool failed = false;
    for (size_t i = 0; i < nops; ++i) {
        // The op byte is reduced modulo 7 to pick the type: 0 int32, 1 bool, 2 string, 3 bundle, 4
        // byte, 5 int64, and 6 (the default) double. For example, an op byte of 13 gives 6, a
        // double.
        uint8_t kind = ops[i] % 7;
        int r = RPC_PORT_ERROR_NONE;
        switch (kind) {
            case 0: {
                int v;
                // Only a successful read is written to copy, so copy holds exactly the values that
                // were read, in the order that kinds records.
                if ((r = rpc_port_parcel_read_int32(in, &v)) == 0)
                    rpc_port_parcel_write_int32(copy, v);
                break;
            }
            case 1: {
                bool v;
                if ((r = rpc_port_parcel_read_bool(in, &v)) == 0)
                    rpc_port_parcel_write_bool(copy, v);
                break;
            }
            case 2: {
                char* v = nullptr;
                if ((r = rpc_port_parcel_read_string(in, &v)) == 0) {
                    // A successful string read must hand back an allocated string. It is freed
                    // once it has been written to copy.
                    check(v != nullptr);
                    rpc_port_parcel_write_string(copy, v);
                    free(v);
                }
                break;
            }
            case 3: {
                bundle* v = nullptr;
                if ((r = rpc_port_parcel_read_bundle(in, &v)) == 0) {
                    check(v != nullptr);
                    rpc_port_parcel_write_bundle(copy, v);
                    bundle_free(v);
                }
                break;
            }
            case 4: {
                char v;
                if ((r = rpc_port_parcel_read_byte(in, &v)) == 0)
                    rpc_port_parcel_write_byte(copy, v);
                break;
            }
            case 5: {
                long long v;
                if ((r = rpc_port_parcel_read_int64(in, &v)) == 0)
                    rpc_port_parcel_write_int64(copy, v);
                break;
            }
            default: {
                double v;
                if ((r = rpc_port_parcel_read_double(in, &v)) == 0)
                    rpc_port_parcel_write_double(copy, v);
                break;
            }
        }
        // After the first failure every read fails.
        check(!failed || r != 0);
        // Only these two error codes are accepted for a failed read. The failed flag then stays
        // set, so the check above requires every later read to fail as well.
        if (r != 0) {
            check(r == RPC_PORT_ERROR_INVALID_PARAMETER || r == RPC_PORT_ERROR_OUT_OF_MEMORY);
            failed = true;
        } else {
            // Because failures are latched, kinds is the leading run of ops that read
            // successfully.
            kinds.push_back(kind);
        }
    }

    // The copy reads back the same values, and its bytes are a prefix-equal re-encoding: plain
    // values byte for byte; bundles compare by their canonical wire form.
    void* raw = nullptr;
    unsigned int len = 0;
    // Copy's bytes are parsed into a fresh parcel so that reading starts again from its beginning.
    check(rpc_port_parcel_get_raw(copy, &raw, &len) == 0);
    rpc_port_parcel_h again = nullptr;
    check(rpc_port_parcel_create_from_raw(&again, raw, len) == 0);
    rpc_port_parcel_h first = nullptr;
    // The original body is parsed again, because in has already been consumed by the loop above.
    check(rpc_port_parcel_create_from_raw(&first, body, bodyLen) == 0);
    // Each recorded kind must read successfully from both parcels and give equal values. A
    // mismatch or a failed read aborts.
    for (uint8_t kind : kinds) {
        switch (kind) {
            case 0: {
                int a, b;
                check(rpc_port_parcel_read_int32(first, &a) == 0 &&
                      rpc_port_parcel_read_int32(again, &b) == 0 && a == b);
                break;
            }
            case 1: {
                bool a, b;
                check(rpc_port_parcel_read_bool(first, &a) == 0 &&
                      rpc_port_parcel_read_bool(again, &b) == 0 && a == b);
                break;
            }
            case 2: {
                char *a = nullptr, *b = nullptr;
                check(rpc_port_parcel_read_string(first, &a) == 0 &&
                      rpc_port_parcel_read_string(again, &b) == 0 && strcmp(a, b) == 0);
                free(a);
                free(b);
                break;
            }
            case 3: {
                bundle *a = nullptr, *b = nullptr;
                check(rpc_port_parcel_read_bundle(first, &a) == 0 &&
                      rpc_port_parcel_read_bundle(again, &b) == 0 && wire(a) == wire(b));
                bundle_free(a);
                bundle_free(b);
                break;
            }
            case 4: {
                char a, b;
                check(rpc_port_parcel_read_byte(first, &a) == 0 &&
                      rpc_port_parcel_read_byte(again, &b) == 0 && a == b);
                break;
            }
            case 5: {
                long long a, b;
                check(rpc_port_parcel_read_int64(first, &a) == 0 &&
                      rpc_port_parcel_read_int64(again, &b) == 0 && a == b);
                break;
            }
            default: {
                double a, b;
                check(rpc_port_parcel_read_double(first, &a) == 0 &&
                      rpc_port_parcel_read_double(again, &b) == 0 && memcmp(&a, &b, sizeof a) == 0);
                break;
            }
        }
    }
    rpc_port_parcel_destroy(first);
    rpc_port_parcel_destroy(again);
    rpc_port_parcel_destroy(copy);
    rpc_port_parcel_destroy(in);
    return 0;
}
