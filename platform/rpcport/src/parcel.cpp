// Parcels: typed values in a byte buffer, read from the front.
#include <stdlib.h>
#include <string.h>

#include <new>
#include <vector>

#include "dlog.h"
#include "peer_text.h"
#include "rpc-port-parcel.h"
#include "rpc_port_internal.h"

// The parcel's bytes and a read cursor. Writes append at the end and reads advance pos, so
// data.size() - pos is what is left to read.
struct rpc_port_parcel_s {
    std::vector<uint8_t> data;
    size_t pos = 0;
    // Set by the first failed read: the rest of the parcel can no longer be trusted.
    bool poisoned = false;
    // The port the parcel came from: a malformed value closes that connection.
    rpc_port_s* origin = nullptr;
    // Serial of origin when the parcel was made. portAlive(origin, originSerial) fails once that
    // port is unregistered, or once its address belongs to a newly registered port with a new
    // serial, so a different connection is never broken.
    uint64_t originSerial = 0;
};

namespace {

using Parcel = rpc_port_parcel_s;

// Only the first failure logs, poisons and breaks the originating port. Later calls just return
// INVALID_PARAMETER. Parcels made from raw bytes have no origin, so for them only the parcel is
// poisoned.
int fail(Parcel* p, const char* what) {
    if (!p->poisoned) {
        dlog_print(DLOG_ERROR, RPC_PORT_TAG, "malformed parcel: %s at byte %zu of %zu", what,
                   p->pos, p->data.size());
        p->poisoned = true;
        if (p->origin && rpcport::portAlive(p->origin, p->originSerial))
            rpcport::breakPort(p->origin, "malformed value in parcel");
    }
    return RPC_PORT_ERROR_INVALID_PARAMETER;
}

int append(Parcel* p, const void* bytes, size_t len) {
    // The 4 MiB bound covers the whole parcel and is checked before inserting, so a refused write
    // leaves data unchanged.
    if (p->data.size() + len > RPC_PORT_PARCEL_MAX_SIZE) {
        dlog_print(DLOG_ERROR, RPC_PORT_TAG, "parcel would exceed %u bytes",
                   RPC_PORT_PARCEL_MAX_SIZE);
        return RPC_PORT_ERROR_INVALID_PARAMETER;
    }
    try {
        const uint8_t* b = static_cast<const uint8_t*>(bytes);
        p->data.insert(p->data.end(), b, b + len);
    } catch (const std::bad_alloc&) {
        return RPC_PORT_ERROR_OUT_OF_MEMORY;
    }
    return RPC_PORT_ERROR_NONE;
}

int appendLe(Parcel* p, uint64_t v, size_t width) {
    uint8_t b[8];
    // Emits the low width bytes of v, least significant first: 0x01020304 with width 4 gives 04 03
    // 02 01.
    for (size_t i = 0; i < width; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
    return append(p, b, width);
}

// A u32 length followed by the bytes, written as one unit so a failure leaves nothing behind.
int appendBlock(Parcel* p, const void* bytes, size_t len) {
    // The first test keeps 4 + len from wrapping for a huge len. Both tests run before the prefix
    // is written, so an oversize block adds no count.
    if (len > RPC_PORT_PARCEL_MAX_SIZE || p->data.size() + 4 + len > RPC_PORT_PARCEL_MAX_SIZE) {
        dlog_print(DLOG_ERROR, RPC_PORT_TAG, "parcel would exceed %u bytes",
                   RPC_PORT_PARCEL_MAX_SIZE);
        return RPC_PORT_ERROR_INVALID_PARAMETER;
    }
    int r = appendLe(p, len, 4);
    return r ? r : append(p, bytes, len);
}

bool take(Parcel* p, size_t len, const uint8_t** out) {
    // pos never exceeds data.size(), so the subtraction cannot underflow. The pointer returned is
    // into data, not a copy. A poisoned parcel refuses every read.
    if (p->poisoned || p->data.size() - p->pos < len) return false;
    *out = p->data.data() + p->pos;
    p->pos += len;
    return true;
}

bool takeLe(Parcel* p, size_t width, uint64_t* v) {
    const uint8_t* b;
    if (!take(p, width, &b)) return false;
    *v = 0;
    // Rebuilds the little-endian value: the bytes 04 03 02 01 read as 0x01020304.
    for (size_t i = 0; i < width; ++i) *v |= static_cast<uint64_t>(b[i]) << (8 * i);
    return true;
}

// A u32 length and that many bytes, checked against what is left before anything is consumed.
bool takeBlock(Parcel* p, const uint8_t** out, size_t* len) {
    // Remembered so that a count whose bytes are missing rewinds to the prefix, and the logged
    // offset points at it.
    size_t start = p->pos;
    uint64_t n;
    if (!takeLe(p, 4, &n)) return false;
    // n can be as large as 0xFFFFFFFF and is compared against what remains. For example, FF FF FF
    // FF with 10 bytes left fails here without consuming anything.
    if (!take(p, static_cast<size_t>(n), out)) {
        p->pos = start;
        return false;
    }
    *len = static_cast<size_t>(n);
    return true;
}

}  // namespace

extern "C" {

int rpc_port_parcel_create(rpc_port_parcel_h* h) {
    if (!h) return RPC_PORT_ERROR_INVALID_PARAMETER;
    *h = new (std::nothrow) Parcel;
    return *h ? RPC_PORT_ERROR_NONE : RPC_PORT_ERROR_OUT_OF_MEMORY;
}

int rpc_port_parcel_create_from_port(rpc_port_parcel_h* h, rpc_port_h port) {
    if (!h || !port) return RPC_PORT_ERROR_INVALID_PARAMETER;
    // Checked against the registry before the port is dereferenced.
    if (!rpcport::portAlive(port)) {
        dlog_print(DLOG_ERROR, RPC_PORT_TAG, "read from a closed port");
        return RPC_PORT_ERROR_IO_ERROR;
    }
    Parcel* p = new (std::nothrow) Parcel;
    if (!p) return RPC_PORT_ERROR_OUT_OF_MEMORY;
    int r = rpcport::readFrame(port, p->data);
    if (r != RPC_PORT_ERROR_NONE) {
        delete p;
        return r;
    }
    // Recording the port and its serial lets a later malformed read close this very connection and
    // no other.
    p->origin = port;
    p->originSerial = port->serial;
    *h = p;
    return RPC_PORT_ERROR_NONE;
}

// The bytes are copied, so the caller's buffer may be freed afterwards. A len over 4 MiB fails
// append and is reported as INVALID_PARAMETER.
int rpc_port_parcel_create_from_raw(rpc_port_parcel_h* h, const void* data, unsigned int len) {
    if (!h || (!data && len > 0)) return RPC_PORT_ERROR_INVALID_PARAMETER;
    Parcel* p = new (std::nothrow) Parcel;
    if (!p) return RPC_PORT_ERROR_OUT_OF_MEMORY;
    if (len > 0 && append(p, data, len) != RPC_PORT_ERROR_NONE) {
        delete p;
        return RPC_PORT_ERROR_INVALID_PARAMETER;
    }
    *h = p;
    return RPC_PORT_ERROR_NONE;
}

int rpc_port_parcel_send(rpc_port_parcel_h h, rpc_port_h port) {
    if (!h || !port) return RPC_PORT_ERROR_INVALID_PARAMETER;
    if (!rpcport::portAlive(port)) {
        dlog_print(DLOG_ERROR, RPC_PORT_TAG, "send to a closed port");
        return RPC_PORT_ERROR_IO_ERROR;
    }
    // A frame count of 0 is a framing error for the receiver, so an empty parcel is refused here.
    if (h->data.empty()) {
        dlog_print(DLOG_ERROR, RPC_PORT_TAG, "refusing to send an empty parcel");
        return RPC_PORT_ERROR_INVALID_PARAMETER;
    }
    return rpcport::writeFrame(port, h->data.data(), h->data.size());
}

int rpc_port_parcel_destroy(rpc_port_parcel_h h) {
    if (!h) return RPC_PORT_ERROR_INVALID_PARAMETER;
    delete h;
    return RPC_PORT_ERROR_NONE;
}

int rpc_port_parcel_get_raw(rpc_port_parcel_h h, void** data, unsigned int* len) {
    if (!h || !data || !len) return RPC_PORT_ERROR_INVALID_PARAMETER;
    *data = h->data.data();
    *len = static_cast<unsigned int>(h->data.size());
    return RPC_PORT_ERROR_NONE;
}

int rpc_port_parcel_write_byte(rpc_port_parcel_h h, char b) {
    return h ? append(h, &b, 1) : RPC_PORT_ERROR_INVALID_PARAMETER;
}

int rpc_port_parcel_write_int32(rpc_port_parcel_h h, int i) {
    // The cast through uint32_t keeps the two's-complement bits: -1 is written as FF FF FF FF.
    return h ? appendLe(h, static_cast<uint32_t>(i), 4) : RPC_PORT_ERROR_INVALID_PARAMETER;
}

int rpc_port_parcel_write_int64(rpc_port_parcel_h h, long long i) {
    return h ? appendLe(h, static_cast<uint64_t>(i), 8) : RPC_PORT_ERROR_INVALID_PARAMETER;
}

int rpc_port_parcel_write_double(rpc_port_parcel_h h, double d) {
    if (!h) return RPC_PORT_ERROR_INVALID_PARAMETER;
    uint64_t bits;
    // memcpy copies the IEEE-754 bit pattern without violating aliasing rules. The bits then go
    // out little-endian like an int64.
    memcpy(&bits, &d, sizeof bits);
    return appendLe(h, bits, 8);
}

int rpc_port_parcel_write_bool(rpc_port_parcel_h h, bool b) {
    uint8_t v = b ? 1 : 0;
    return h ? append(h, &v, 1) : RPC_PORT_ERROR_INVALID_PARAMETER;
}

int rpc_port_parcel_write_string(rpc_port_parcel_h h, const char* str) {
    if (!h) return RPC_PORT_ERROR_INVALID_PARAMETER;
    // A null string therefore goes out as a zero count with no bytes.
    if (!str) str = "";
    return appendBlock(h, str, strlen(str));
}

int rpc_port_parcel_write_bundle(rpc_port_parcel_h h, bundle* b) {
    if (!h) return RPC_PORT_ERROR_INVALID_PARAMETER;
    if (!b) {
        static const uint8_t kEmpty[4] = {0, 0, 0, 0};
        // The four bytes of kEmpty are framed as a block, so the parcel grows by 8 bytes.
        return appendBlock(h, kEmpty, sizeof kEmpty);
    }
    unsigned char* raw = nullptr;
    size_t len = 0;
    int r = bundle_encode_wire(b, &raw, &len);
    if (r != BUNDLE_ERROR_NONE) {
        dlog_print(DLOG_ERROR, RPC_PORT_TAG, "bundle cannot be encoded (%d)", r);
        // Only an encoder out-of-memory result maps to OUT_OF_MEMORY. Every other encoder error is
        // reported as INVALID_PARAMETER.
        return r == BUNDLE_ERROR_OUT_OF_MEMORY ? RPC_PORT_ERROR_OUT_OF_MEMORY
                                               : RPC_PORT_ERROR_INVALID_PARAMETER;
    }
    r = appendBlock(h, raw, len);
    // raw is freed whether or not the append succeeded.
    free(raw);
    return r;
}

int rpc_port_parcel_read_byte(rpc_port_parcel_h h, char* b) {
    if (!h || !b) return RPC_PORT_ERROR_INVALID_PARAMETER;
    const uint8_t* v;
    if (!take(h, 1, &v)) return fail(h, "byte past the end");
    *b = static_cast<char>(*v);
    return RPC_PORT_ERROR_NONE;
}

int rpc_port_parcel_read_int32(rpc_port_parcel_h h, int* i) {
    if (!h || !i) return RPC_PORT_ERROR_INVALID_PARAMETER;
    uint64_t v;
    if (!takeLe(h, 4, &v)) return fail(h, "int32 past the end");
    *i = static_cast<int>(static_cast<uint32_t>(v));
    return RPC_PORT_ERROR_NONE;
}

int rpc_port_parcel_read_int64(rpc_port_parcel_h h, long long* i) {
    if (!h || !i) return RPC_PORT_ERROR_INVALID_PARAMETER;
    uint64_t v;
    if (!takeLe(h, 8, &v)) return fail(h, "int64 past the end");
    *i = static_cast<long long>(v);
    return RPC_PORT_ERROR_NONE;
}

int rpc_port_parcel_read_double(rpc_port_parcel_h h, double* d) {
    if (!h || !d) return RPC_PORT_ERROR_INVALID_PARAMETER;
    uint64_t v;
    if (!takeLe(h, 8, &v)) return fail(h, "double past the end");
    memcpy(d, &v, sizeof *d);
    return RPC_PORT_ERROR_NONE;
}

int rpc_port_parcel_read_bool(rpc_port_parcel_h h, bool* b) {
    if (!h || !b) return RPC_PORT_ERROR_INVALID_PARAMETER;
    const uint8_t* v;
    if (!take(h, 1, &v)) return fail(h, "bool past the end");
    // Only 0 and 1 are accepted. pos is stepped back so the log reports the offset of the
    // offending byte.
    if (*v > 1) {
        h->pos--;
        return fail(h, "bool byte other than 0 or 1");
    }
    *b = *v == 1;
    return RPC_PORT_ERROR_NONE;
}

int rpc_port_parcel_read_string(rpc_port_parcel_h h, char** str) {
    if (!h || !str) return RPC_PORT_ERROR_INVALID_PARAMETER;
    size_t start = h->pos;
    const uint8_t* bytes;
    size_t len;
    if (!takeBlock(h, &bytes, &len)) return fail(h, "string past the end");
    // The copy is NUL-terminated, so an inner NUL would silently cut the string short. On each
    // failure pos returns to the length prefix and *str is left untouched.
    if (memchr(bytes, 0, len)) {
        h->pos = start;
        return fail(h, "NUL inside a string");
    }
    if (!watch::isUtf8(std::string_view(reinterpret_cast<const char*>(bytes), len))) {
        h->pos = start;
        return fail(h, "string that is not UTF-8");
    }
    char* s = static_cast<char*>(malloc(len + 1));
    // Out of memory does not poison: pos is restored without calling fail, so the same string can
    // be read again.
    if (!s) {
        h->pos = start;
        return RPC_PORT_ERROR_OUT_OF_MEMORY;
    }
    if (len) memcpy(s, bytes, len);
    s[len] = '\0';
    *str = s;
    return RPC_PORT_ERROR_NONE;
}

int rpc_port_parcel_read_bundle(rpc_port_parcel_h h, bundle** b) {
    if (!h || !b) return RPC_PORT_ERROR_INVALID_PARAMETER;
    size_t start = h->pos;
    const uint8_t* bytes;
    size_t len;
    if (!takeBlock(h, &bytes, &len)) return fail(h, "bundle past the end");
    bundle* decoded = bundle_decode_wire(bytes, len);
    if (!decoded) {
        h->pos = start;
        return fail(h, "bundle that does not decode");
    }
    bool utf8 = true;
    // The callback cannot stop the walk, so it only clears the flag. Every key is visited.
    bundle_foreach(
        decoded,
        [](const char* key, const int, const bundle_keyval_t*, void* data) {
            if (!watch::isUtf8(key)) *static_cast<bool*>(data) = false;
        },
        &utf8);
    if (!utf8) {
        bundle_free(decoded);
        h->pos = start;
        return fail(h, "bundle key that is not UTF-8");
    }
    *b = decoded;
    return RPC_PORT_ERROR_NONE;
}

int rpc_port_parcel_read_end(rpc_port_parcel_h h) {
    if (!h) return RPC_PORT_ERROR_INVALID_PARAMETER;
    // A poisoned parcel has already logged and broken its port, so it returns without doing either
    // again.
    if (h->poisoned) return RPC_PORT_ERROR_INVALID_PARAMETER;
    // For example, in a 10-byte parcel where only two int32 values were read, pos is 8, so this
    // fails and poisons the parcel.
    return h->pos == h->data.size() ? RPC_PORT_ERROR_NONE : fail(h, "bytes after the last value");
}

}  // extern "C"
