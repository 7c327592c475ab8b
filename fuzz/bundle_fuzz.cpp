// Feeds arbitrary bytes to both bundle decoders. Whatever decodes must survive every accessor and
// re-encode to exactly the input (the wire encoding has one form per bundle).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "bundle.h"

namespace {

// Callback for bundle_foreach that ignores the key and type arguments and reads each value through
// the accessor that matches its kind, so every decoded entry is read at least once. Any accessor
// failure aborts, which the fuzzer records as a crash.
void touch(const char*, const int, const bundle_keyval_t* kv, void*) {
    if (bundle_keyval_type_is_array(kv) == 1) {
        void** vals = nullptr;
        unsigned int n = 0;
        size_t* sizes = nullptr;
        if (bundle_keyval_get_array_val(kv, &vals, &n, &sizes) != BUNDLE_ERROR_NONE) abort();
        // An array element may have a null pointer only when its size is zero.
        for (unsigned int i = 0; i < n; ++i)
            if (sizes[i] && !vals[i]) abort();
    } else {
        void* val = nullptr;
        size_t size = 0;
        if (bundle_keyval_get_basic_val(kv, &val, &size) != BUNDLE_ERROR_NONE) abort();
    }
}

// A null data pointer skips the byte comparison, so that path only requires the duplicate to
// encode.
void check(bundle* b, const uint8_t* data, size_t size) {
    bundle_foreach(b, touch, nullptr);
    bundle* d = bundle_dup(b);
    unsigned char* out = nullptr;
    size_t len = 0;
    if (bundle_encode_wire(d, &out, &len) != BUNDLE_ERROR_NONE) abort();
    if (data && (len != size || std::memcmp(out, data, size) != 0)) abort();
    std::free(out);
    bundle_free(d);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (bundle* b = bundle_decode_wire(data, size)) {
        check(b, data, size);
        bundle_free(b);
    }
    // bundle_decode takes an int length, so inputs longer than INT32_MAX go only to the wire
    // decoder.
    if (size <= static_cast<size_t>(INT32_MAX)) {
        if (bundle* b = bundle_decode(data, static_cast<int>(size))) {
            check(b, nullptr, 0);
            bundle_free(b);
        }
    }
    return 0;
}
