// The wire encoding of a bundle and its base64 text form. The decoders treat their input as
// hostile: every length is checked against what is left before anything is read or allocated.
#include "bundle_codec.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "bundle.h"
#include "bundle_handle.h"

namespace {

// Ten bytes is the smallest entry that can be valid: the key must be non-empty, and even an empty
// value needs its u32 length or count. Dividing the remaining bytes by this bounds how many
// entries can exist.
constexpr size_t kMinEntryBytes = 1 + 4 + 1 + 4;  // type, key length, one key byte, value length

bool knownType(int t) {
    return t == BUNDLE_TYPE_STR || t == BUNDLE_TYPE_STR_ARRAY || t == BUNDLE_TYPE_BYTE ||
           t == BUNDLE_TYPE_BYTE_ARRAY;
}

// Little-endian. For example, 0x01020304 is appended as 04 03 02 01.
void putU32(std::string& out, uint32_t v) {
    const char b[4] = {static_cast<char>(v & 0xff), static_cast<char>((v >> 8) & 0xff),
                       static_cast<char>((v >> 16) & 0xff), static_cast<char>((v >> 24) & 0xff)};
    out.append(b, 4);
}

// A bounds-checked cursor over the input. Each read first checks _left, and a failed read consumes
// nothing.
class Reader {
public:
    Reader(const unsigned char* data, size_t len) : _p(data), _left(len) {}

    size_t left() const { return _left; }

    bool u8(uint8_t* v) {
        if (_left < 1) return false;
        *v = *_p++;
        --_left;
        return true;
    }
    bool u32(uint32_t* v) {
        if (_left < 4) return false;
        *v = static_cast<uint32_t>(_p[0]) | static_cast<uint32_t>(_p[1]) << 8 |
             static_cast<uint32_t>(_p[2]) << 16 | static_cast<uint32_t>(_p[3]) << 24;
        _p += 4;
        _left -= 4;
        return true;
    }
    // A u32 length then that many bytes. Strings (text = true) must not hold a NUL.
    bool block(std::string* out, bool text) {
        uint32_t n = 0;
        // The length is compared with what is left before anything is read or allocated. A claimed
        // length of 0xFFFFFFFF in a 20-byte buffer fails here.
        if (!u32(&n) || n > _left) return false;
        // Only strings and keys forbid NUL, since their values are later exposed as C strings;
        // byte blocks may contain any byte.
        if (text && std::memchr(_p, 0, n)) return false;
        out->assign(reinterpret_cast<const char*>(_p), n);
        _p += n;
        _left -= n;
        return true;
    }

private:
    const unsigned char* _p;
    size_t _left;
};

bundle* decodeWire(const unsigned char* data, size_t len) {
    // Fewer than 4 bytes cannot hold the entry count, and the size cap applies before anything is
    // parsed.
    if (!data || len < 4 || len > BUNDLE_WIRE_MAX) return nullptr;
    Reader r(data, len);
    uint32_t count = 0;
    // Cannot fail, because len is at least 4.
    r.u32(&count);
    // After the count, 24 bytes are left and 24 / 10 is 2, so a count of 3 or more is rejected
    // without looping.
    if (count > r.left() / kMinEntryBytes) return nullptr;
    // The partial bundle is freed on each early return; release at the end hands it to the caller.
    watch::UniqueBundle b(bundle_create());
    if (!b) return nullptr;
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t type = 0;
        std::string key;
        // An empty key passes block here but is rejected by addDecoded.
        if (!r.u8(&type) || !knownType(type) || !r.block(&key, true)) return nullptr;
        const bool text = type == BUNDLE_TYPE_STR || type == BUNDLE_TYPE_STR_ARRAY;
        std::vector<std::string> elems;
        if (type == BUNDLE_TYPE_STR || type == BUNDLE_TYPE_BYTE) {
            elems.emplace_back();
            if (!r.block(&elems.back(), text)) return nullptr;
        } else {
            uint32_t n = 0;
            // Each element needs at least its 4-byte length, so with 40 bytes left at most 10
            // elements are accepted. resize(n) therefore cannot be driven far beyond the input
            // size.
            if (!r.u32(&n) || n > r.left() / 4) return nullptr;
            elems.resize(n);
            for (auto& e : elems)
                if (!r.block(&e, text)) return nullptr;
        }
        // This also catches a repeated key, so the whole input is rejected rather than one entry
        // being overwritten.
        if (bundle_internal::addDecoded(b.get(), std::move(key), type, std::move(elems)) !=
            BUNDLE_ERROR_NONE)
            return nullptr;
    }
    // Input with trailing bytes after the last entry is rejected even if every entry parsed.
    if (r.left() != 0) return nullptr;
    return b.release();
}

int encodeWire(bundle* b, std::string* out) {
    size_t total = 4;
    size_t count = 0;
    bundle_internal::forEachEntry(
        b, [&](const std::string& key, int, const std::vector<std::string>& elems) {
            ++count;
            total += 1 + 4 + key.size() + 4;
            for (const auto& e : elems) total += 4 + e.size();
        });
    // Each entry adds at least 9 bytes, so the count never wraps before the size limit trips.
    if (total > BUNDLE_WIRE_MAX) return BUNDLE_ERROR_INVALID_PARAMETER;
    out->reserve(total);
    // The count is written before the entries so the decoder can bound them before it reads any.
    putU32(*out, static_cast<uint32_t>(count));
    bundle_internal::forEachEntry(
        b, [&](const std::string& key, int type, const std::vector<std::string>& elems) {
            out->push_back(static_cast<char>(type));
            putU32(*out, static_cast<uint32_t>(key.size()));
            out->append(key);
            // Basic values are written as a single length plus bytes. Arrays add an element count
            // first, which matches decodeWire's branches.
            const bool array = type == BUNDLE_TYPE_STR_ARRAY || type == BUNDLE_TYPE_BYTE_ARRAY;
            if (array) putU32(*out, static_cast<uint32_t>(elems.size()));
            for (const auto& e : elems) {
                putU32(*out, static_cast<uint32_t>(e.size()));
                out->append(e);
            }
        });
    return BUNDLE_ERROR_NONE;
}

const char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Standard base64 with padding. "Man" becomes "TWFu"; a 1-byte tail gives two characters plus
// "==", and a 2-byte tail gives three plus "=".
std::string base64(const std::string& in) {
    std::string out;
    out.reserve((in.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= in.size(); i += 3) {
        uint32_t v = static_cast<uint8_t>(in[i]) << 16 | static_cast<uint8_t>(in[i + 1]) << 8 |
                     static_cast<uint8_t>(in[i + 2]);
        for (int s = 18; s >= 0; s -= 6) out.push_back(kB64[(v >> s) & 63]);
    }
    if (size_t rest = in.size() - i) {
        uint32_t v = static_cast<uint8_t>(in[i]) << 16;
        if (rest == 2) v |= static_cast<uint8_t>(in[i + 1]) << 8;
        out.push_back(kB64[(v >> 18) & 63]);
        out.push_back(kB64[(v >> 12) & 63]);
        out.push_back(rest == 2 ? kB64[(v >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

int b64value(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Strict base64: length a multiple of 4, padding only at the end, unused bits zero.
bool unbase64(const unsigned char* in, size_t len, std::string* out) {
    // Accepts an empty input, which yields an empty buffer that bundle_decode_wire then rejects as
    // too short.
    if (len % 4 != 0) return false;
    out->reserve(len / 4 * 3);
    for (size_t i = 0; i < len; i += 4) {
        const bool last = i + 4 == len;
        int pad = 0;
        // Padding is only recognised in the final quad. An '=' anywhere else makes b64value return
        // -1, which rejects the input, as does "x=y=".
        if (last && in[i + 3] == '=') pad = in[i + 2] == '=' ? 2 : 1;
        int v[4] = {0, 0, 0, 0};
        // Padded positions stay 0 and are not looked up.
        for (int k = 0; k < 4 - pad; ++k)
            if ((v[k] = b64value(in[i + k])) < 0) return false;
        uint32_t bits = static_cast<uint32_t>(v[0] << 18 | v[1] << 12 | v[2] << 6 | v[3]);
        out->push_back(static_cast<char>(bits >> 16));
        if (pad < 2) out->push_back(static_cast<char>((bits >> 8) & 0xff));
        if (pad < 1) out->push_back(static_cast<char>(bits & 0xff));
        // Unused low bits must be zero, so every byte string has only one accepted text. "TQ=="
        // decodes, but "TR==" leaves bit 12 set and is rejected.
        if ((pad == 1 && (bits & 0xff)) || (pad == 2 && (bits & 0xffff))) return false;
    }
    return true;
}

}  // namespace

extern "C" {

int bundle_encode_wire(bundle* b, unsigned char** out, size_t* len) {
    if (!b || !out || !len) return BUNDLE_ERROR_INVALID_PARAMETER;
    try {
        std::string wire;
        int r = encodeWire(b, &wire);
        if (r != BUNDLE_ERROR_NONE) return r;
        // Copied into a malloc'd buffer, since C callers release it with free.
        auto* buf = static_cast<unsigned char*>(std::malloc(wire.size()));
        if (!buf) return BUNDLE_ERROR_OUT_OF_MEMORY;
        std::memcpy(buf, wire.data(), wire.size());
        *out = buf;
        *len = wire.size();
        return BUNDLE_ERROR_NONE;
    } catch (const std::exception&) {
        return BUNDLE_ERROR_OUT_OF_MEMORY;
    }
}

bundle* bundle_decode_wire(const unsigned char* data, size_t len) {
    try {
        bundle* b = decodeWire(data, len);
        // Malformed input of any kind reports INVALID_PARAMETER; only an allocation failure during
        // decoding reports OUT_OF_MEMORY.
        bundle_internal::setLastResult(b ? BUNDLE_ERROR_NONE : BUNDLE_ERROR_INVALID_PARAMETER);
        return b;
    } catch (const std::exception&) {
        bundle_internal::setLastResult(BUNDLE_ERROR_OUT_OF_MEMORY);
        return nullptr;
    }
}

int bundle_encode(bundle* b, bundle_raw** raw, int* len) {
    if (!b || !raw || !len) return BUNDLE_ERROR_INVALID_PARAMETER;
    try {
        std::string wire;
        int r = encodeWire(b, &wire);
        if (r != BUNDLE_ERROR_NONE) return r;
        std::string text = base64(wire);
        auto* buf = static_cast<bundle_raw*>(std::malloc(text.size() + 1));
        if (!buf) return BUNDLE_ERROR_OUT_OF_MEMORY;
        // Copies the terminator as well, so *raw is NUL-terminated while *len excludes the NUL.
        std::memcpy(buf, text.c_str(), text.size() + 1);
        *raw = buf;
        *len = static_cast<int>(text.size());
        return BUNDLE_ERROR_NONE;
    } catch (const std::exception&) {
        return BUNDLE_ERROR_OUT_OF_MEMORY;
    }
}

bundle* bundle_decode(const bundle_raw* raw, const int len) {
    // The bound is the base64 length of a BUNDLE_WIRE_MAX-byte wire buffer. Longer text could only
    // decode to something the wire decoder rejects, so it fails before anything is allocated.
    if (!raw || len < 0 || static_cast<size_t>(len) > (BUNDLE_WIRE_MAX + 2) / 3 * 4) {
        bundle_internal::setLastResult(BUNDLE_ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    try {
        std::string wire;
        if (!unbase64(raw, static_cast<size_t>(len), &wire)) {
            bundle_internal::setLastResult(BUNDLE_ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        // The last result is left to bundle_decode_wire's own report.
        return bundle_decode_wire(reinterpret_cast<const unsigned char*>(wire.data()), wire.size());
    } catch (const std::exception&) {
        bundle_internal::setLastResult(BUNDLE_ERROR_OUT_OF_MEMORY);
        return nullptr;
    }
}

int bundle_free_encoded_rawdata(bundle_raw** raw) {
    // The caller's pointer is cleared, so a second call on it returns INVALID_PARAMETER instead of
    // freeing again.
    if (!raw || !*raw) return BUNDLE_ERROR_INVALID_PARAMETER;
    std::free(*raw);
    *raw = nullptr;
    return BUNDLE_ERROR_NONE;
}

}  // extern "C"
