/*
 * bundle: an ordered key/value container. Values are a string, an array of strings, a byte block
 * or an array of byte blocks. Keys are unique non-empty strings; entries keep their insertion
 * order for bundle_foreach and for both encodings.
 *
 * Two serialised forms:
 * - the text form (bundle_encode / bundle_decode): base64 of the wire encoding, NUL-terminated;
 * - the wire encoding used inside rpc-port parcels (bundle_encode_wire / bundle_decode_wire):
 *   u32 entry count, then per entry u8 type (1 string, 2 string array, 3 byte, 4 byte array),
 *   key (u32 length + bytes), value: string or byte = u32 length + bytes, arrays = u32 element
 *   count + that many (u32 length + bytes). Integers are little-endian; strings carry no
 *   terminator and no NUL. The decoders never trust their input: anything truncated, oversized
 *   (more than 4 MiB), with trailing bytes, unknown types, duplicate keys or NUL inside a string
 *   or key is rejected.
 *
 * Functions returning int give BUNDLE_ERROR_NONE or a negative BUNDLE_ERROR_*. Functions returning
 * a pointer or a type also record their result for bundle_get_last_result().
 *
 * Getters hand out pointers into the bundle: they stay valid until the entry is deleted or the
 * bundle is freed. A getter on a key holding another type than asked returns
 * BUNDLE_ERROR_INVALID_PARAMETER (the key exists, so it is not KEY_NOT_AVAILABLE).
 */
#ifndef WATCH_BUNDLE_H
#define WATCH_BUNDLE_H

#include <errno.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    BUNDLE_ERROR_NONE = 0,
    BUNDLE_ERROR_OUT_OF_MEMORY = -ENOMEM,
    BUNDLE_ERROR_INVALID_PARAMETER = -EINVAL,
    BUNDLE_ERROR_KEY_NOT_AVAILABLE = -ENOKEY,
    BUNDLE_ERROR_KEY_EXISTS = -EEXIST,
    BUNDLE_ERROR_INDEX_OUT_OF_BOUNDS = -EOVERFLOW
} bundle_error_e;

/* Value types; the numbers are the type bytes of the wire encoding. */
enum {
    BUNDLE_TYPE_NONE = -1,
    BUNDLE_TYPE_STR = 1,
    BUNDLE_TYPE_STR_ARRAY = 2,
    BUNDLE_TYPE_BYTE = 3,
    BUNDLE_TYPE_BYTE_ARRAY = 4
};

/* Largest accepted encoded bundle (wire bytes). */
#define BUNDLE_WIRE_MAX (4u * 1024u * 1024u)

typedef struct _bundle_t bundle;
typedef struct keyval_t bundle_keyval_t;
typedef unsigned char bundle_raw;

typedef void (*bundle_iterator_t)(const char* key, const int type, const bundle_keyval_t* kv,
                                  void* user_data);

/* A new empty bundle; NULL when out of memory. */
bundle* bundle_create(void);
int bundle_free(bundle* b);
/* A deep copy; NULL for a NULL bundle or out of memory. */
bundle* bundle_dup(bundle* b);

int bundle_get_count(bundle* b);
/* BUNDLE_TYPE_* of the key, BUNDLE_TYPE_NONE when missing (last result KEY_NOT_AVAILABLE). */
int bundle_get_type(bundle* b, const char* key);
int bundle_del(bundle* b, const char* key);

/* Adding a key that exists gives BUNDLE_ERROR_KEY_EXISTS and leaves the bundle unchanged. */
int bundle_add_str(bundle* b, const char* key, const char* str);
int bundle_get_str(bundle* b, const char* key, char** str);

/* len elements, none NULL; len 0 makes an empty array (str_array may then be NULL). */
int bundle_add_str_array(bundle* b, const char* key, const char** str_array, const int len);
/* The array (owned by the bundle) and its length; NULL on error (see bundle_get_last_result). */
const char** bundle_get_str_array(bundle* b, const char* key, int* len);

/* A copy of size bytes (size may be 0, then bytes may be NULL). */
int bundle_add_byte(bundle* b, const char* key, const void* bytes, const size_t size);
int bundle_get_byte(bundle* b, const char* key, void** bytes, size_t* size);

/* A byte array of len empty elements; fill them with bundle_set_byte_array_element. */
int bundle_add_byte_array(bundle* b, const char* key, const unsigned int len);
/* Replaces element idx with a copy of size bytes (INDEX_OUT_OF_BOUNDS when idx >= len). */
int bundle_set_byte_array_element(bundle* b, const char* key, const unsigned int idx,
                                  const void* bytes, const size_t size);
/* The elements (owned by the bundle), their count and their sizes. */
int bundle_get_byte_array(bundle* b, const char* key, void*** byte_array, unsigned int* len,
                          size_t** array_element_size);

/* Calls iter for every entry in insertion order. The iterator must not add or delete entries. */
void bundle_foreach(bundle* b, bundle_iterator_t iter, void* user_data);

int bundle_keyval_get_type(const bundle_keyval_t* kv);
/* 1 for the array types, 0 for the others, a negative error for a NULL kv. */
int bundle_keyval_type_is_array(const bundle_keyval_t* kv);
/* A string (size without terminator, the value is NUL-terminated) or byte value. */
int bundle_keyval_get_basic_val(const bundle_keyval_t* kv, void** val, size_t* size);
/* A string or byte array: elements, count and sizes (strings: without terminator). */
int bundle_keyval_get_array_val(const bundle_keyval_t* kv, void*** array_val,
                                unsigned int* array_len, size_t** array_element_size);

/* Text form: *raw is a malloc'd NUL-terminated base64 text, *len its length without the NUL.
 * Release it with bundle_free_encoded_rawdata. */
int bundle_encode(bundle* b, bundle_raw** raw, int* len);
/* NULL on malformed input (last result INVALID_PARAMETER). */
bundle* bundle_decode(const bundle_raw* raw, const int len);
int bundle_free_encoded_rawdata(bundle_raw** raw);

/* Wire encoding (see above) into a malloc'd buffer; an empty bundle encodes as 4 zero bytes.
 * INVALID_PARAMETER when the result would exceed BUNDLE_WIRE_MAX. */
int bundle_encode_wire(bundle* b, unsigned char** out, size_t* len);
/* A new bundle, or NULL on any malformed input. */
bundle* bundle_decode_wire(const unsigned char* data, size_t len);

/* The result of the calling thread's last bundle call that returns a pointer or a type. */
int bundle_get_last_result(void);

#ifdef __cplusplus
}
#endif

#endif
