// The bundle container: entries in insertion order, a hash index by key, and the two encodings.
#include "bundle.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "bundle_codec.h"

// One entry of a bundle. It lives on the heap behind a unique_ptr that is never re-seated, so its
// key and element buffers keep their addresses while it exists; both the index's string_view keys
// and the pointers handed out by getters rely on this.
struct keyval_t {
    std::string key;
    // Always one of the four known types once the entry is in a bundle; NONE only exists between
    // construction and the first assignment.
    int type = BUNDLE_TYPE_NONE;
    // One element for the basic types, the elements for the arrays. Strings keep their implicit
    // terminator, so c_str() serves string values directly.
    std::vector<std::string> elems;
    // Views handed out by the array getters, each with a trailing NULL so they are never empty.
    std::vector<void*> ptrs;
    // Parallel to ptrs: byte length of each element, plus a trailing 0 entry matching the trailing
    // NULL.
    std::vector<size_t> sizes;
    // NUL-terminated element strings ending with a NULL entry, so a string array of length 0 still
    // yields a non-NULL array holding only the NULL.
    std::vector<const char*> strs;  // string arrays only

    // Rebuilds every view from elems. Call it whenever elems are replaced wholesale, because a
    // reallocated element buffer leaves old pointers dangling. The reserves happen before the
    // pushes, so the push_back calls in the loops do not reallocate.
    void refreshViews() {
        ptrs.clear();
        sizes.clear();
        strs.clear();
        ptrs.reserve(elems.size() + 1);
        sizes.reserve(elems.size() + 1);
        for (auto& e : elems) {
            ptrs.push_back(e.data());
            sizes.push_back(e.size());
        }
        ptrs.push_back(nullptr);
        sizes.push_back(0);
        if (type == BUNDLE_TYPE_STR_ARRAY) {
            strs.reserve(elems.size() + 1);
            for (auto& e : elems) strs.push_back(e.c_str());
            strs.push_back(nullptr);
        }
    }
    // Decides which keyval accessors apply: basic_val rejects arrays and array_val rejects the
    // basic types.
    bool isArray() const { return type == BUNDLE_TYPE_STR_ARRAY || type == BUNDLE_TYPE_BYTE_ARRAY; }
};

struct _bundle_t {
    // Owns the entries in insertion order, which bundle_foreach and both encodings follow.
    std::vector<std::unique_ptr<keyval_t>> order;
    std::unordered_map<std::string_view, keyval_t*> index;  // views into keyval_t::key
};

namespace {

// Per thread, so one thread's calls never overwrite the result another thread reads through
// bundle_get_last_result.
thread_local int t_lastResult = BUNDLE_ERROR_NONE;

int setResult(int r) {
    t_lastResult = r;
    return r;
}

// Rejects NULL and the empty string. Keys are non-empty everywhere, including in decoded input.
bool validKey(const char* key) { return key && *key; }

// The key must be non-NULL, because string_view measures it with strlen; every caller checks
// validKey first.
keyval_t* find(bundle* b, const char* key) {
    auto it = b->index.find(std::string_view(key));
    return it == b->index.end() ? nullptr : it->second;
}

// Adds an entry built by fill(); the bundle is unchanged on any error.
template <typename Fill>
int addEntry(bundle* b, const char* key, int type, Fill fill) {
    if (!b || !validKey(key)) return BUNDLE_ERROR_INVALID_PARAMETER;
    try {
        // Inside the try because the lookup builds a string_view, and a failure in fill must also
        // fall through to the catch.
        if (find(b, key)) return BUNDLE_ERROR_KEY_EXISTS;
        auto kv = std::make_unique<keyval_t>();
        kv->key = key;
        kv->type = type;
        fill(*kv);
        kv->refreshViews();
        // The slot is reserved before the index insert. If emplace then throws, kv is destroyed
        // with nothing linked. Once emplace succeeds, the push_back cannot fail, so the index
        // never points to an entry that order does not own.
        b->order.reserve(b->order.size() + 1);
        b->index.emplace(std::string_view(kv->key), kv.get());
        b->order.push_back(std::move(kv));  // cannot throw after the reserve
        return BUNDLE_ERROR_NONE;
    } catch (const std::exception&) {
        // Every failure after the duplicate check is treated as allocation failure; bad arguments
        // were rejected before the try.
        return BUNDLE_ERROR_OUT_OF_MEMORY;
    }
}

// Finds key with the wanted type: KEY_NOT_AVAILABLE when missing, INVALID_PARAMETER on a type
// mismatch.
int lookup(bundle* b, const char* key, int type, keyval_t** out) {
    if (!b || !validKey(key)) return BUNDLE_ERROR_INVALID_PARAMETER;
    keyval_t* kv = find(b, key);
    if (!kv) return BUNDLE_ERROR_KEY_NOT_AVAILABLE;
    // A key that exists with another type is reported as a bad parameter, not as a missing key.
    if (kv->type != type) return BUNDLE_ERROR_INVALID_PARAMETER;
    *out = kv;
    return BUNDLE_ERROR_NONE;
}

}  // namespace

// ---- internal access for the codec ----

namespace bundle_internal {

void setLastResult(int result) { setResult(result); }

// Used by the decoder and by bundle_dup. It does not catch exceptions, so allocation failures
// reach the callers' catch blocks. A duplicate key gives KEY_EXISTS, which the decoder turns into
// a rejection.
int addDecoded(bundle* b, std::string key, int type, std::vector<std::string> elems) {
    if (key.empty()) return BUNDLE_ERROR_INVALID_PARAMETER;
    // Looks up the std::string itself, because key is moved into the entry only after this check.
    if (b->index.count(std::string_view(key))) return BUNDLE_ERROR_KEY_EXISTS;
    auto kv = std::make_unique<keyval_t>();
    kv->key = std::move(key);
    kv->type = type;
    kv->elems = std::move(elems);
    kv->refreshViews();
    b->order.reserve(b->order.size() + 1);
    b->index.emplace(std::string_view(kv->key), kv.get());
    b->order.push_back(std::move(kv));
    return BUNDLE_ERROR_NONE;
}

// Read-only walk in insertion order that exposes the raw elements. The encoder calls it twice and
// relies on both passes seeing the same order.
void forEachEntry(
    const bundle* b,
    const std::function<void(const std::string&, int, const std::vector<std::string>&)>& f) {
    for (const auto& kv : b->order) f(kv->key, kv->type, kv->elems);
}

}  // namespace bundle_internal

// ---- container ----

extern "C" {

bundle* bundle_create(void) {
    // nothrow new, so allocation failure is reported through the last result instead of an
    // exception crossing the C boundary.
    bundle* b = new (std::nothrow) bundle();
    setResult(b ? BUNDLE_ERROR_NONE : BUNDLE_ERROR_OUT_OF_MEMORY);
    return b;
}

int bundle_free(bundle* b) {
    if (!b) return BUNDLE_ERROR_INVALID_PARAMETER;
    delete b;
    return BUNDLE_ERROR_NONE;
}

bundle* bundle_dup(bundle* b) {
    if (!b) {
        setResult(BUNDLE_ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    try {
        // The copy is owned by a unique_ptr until it is complete, so every early return or throw
        // frees a partial copy.
        auto copy = std::make_unique<bundle>();
        for (const auto& kv : b->order) {
            // Copies the key and elements by value. The new entries rebuild their own views and
            // share no pointers with the source.
            int r = bundle_internal::addDecoded(copy.get(), kv->key, kv->type, kv->elems);
            if (r != BUNDLE_ERROR_NONE) {
                setResult(r);
                return nullptr;
            }
        }
        setResult(BUNDLE_ERROR_NONE);
        return copy.release();
    } catch (const std::exception&) {
        setResult(BUNDLE_ERROR_OUT_OF_MEMORY);
        return nullptr;
    }
}

// Returns 0 for a NULL bundle, which looks like an empty bundle; only the last result tells the
// two apart.
int bundle_get_count(bundle* b) {
    if (!b) {
        setResult(BUNDLE_ERROR_INVALID_PARAMETER);
        return 0;
    }
    setResult(BUNDLE_ERROR_NONE);
    return static_cast<int>(b->order.size());
}

int bundle_get_type(bundle* b, const char* key) {
    if (!b || !validKey(key)) {
        setResult(BUNDLE_ERROR_INVALID_PARAMETER);
        return BUNDLE_TYPE_NONE;
    }
    keyval_t* kv = find(b, key);
    setResult(kv ? BUNDLE_ERROR_NONE : BUNDLE_ERROR_KEY_NOT_AVAILABLE);
    return kv ? kv->type : BUNDLE_TYPE_NONE;
}

// Deleting invalidates every pointer previously handed out for this entry. Other entries are
// unaffected because each lives in its own heap block.
int bundle_del(bundle* b, const char* key) {
    if (!b || !validKey(key)) return BUNDLE_ERROR_INVALID_PARAMETER;
    keyval_t* kv = find(b, key);
    if (!kv) return BUNDLE_ERROR_KEY_NOT_AVAILABLE;
    // The index entry must go first: its key is a view into kv->key, which erasing from order
    // destroys.
    b->index.erase(std::string_view(kv->key));
    for (auto it = b->order.begin(); it != b->order.end(); ++it) {
        if (it->get() == kv) {
            b->order.erase(it);
            break;
        }
    }
    return BUNDLE_ERROR_NONE;
}

int bundle_add_str(bundle* b, const char* key, const char* str) {
    // str is checked here, while the key and the bundle are checked inside addEntry.
    if (!str) return BUNDLE_ERROR_INVALID_PARAMETER;
    return addEntry(b, key, BUNDLE_TYPE_STR, [&](keyval_t& kv) { kv.elems.emplace_back(str); });
}

int bundle_get_str(bundle* b, const char* key, char** str) {
    if (!str) return BUNDLE_ERROR_INVALID_PARAMETER;
    keyval_t* kv = nullptr;
    int r = lookup(b, key, BUNDLE_TYPE_STR, &kv);
    // Points into the bundle; it is NUL-terminated because std::string keeps a terminator.
    if (r == BUNDLE_ERROR_NONE) *str = kv->elems[0].data();
    return r;
}

int bundle_add_str_array(bundle* b, const char* key, const char** str_array, const int len) {
    // Every element is validated before anything is added, so a NULL in the middle leaves the
    // bundle unchanged.
    if (len < 0 || (len > 0 && !str_array)) return BUNDLE_ERROR_INVALID_PARAMETER;
    for (int i = 0; i < len; ++i)
        if (!str_array[i]) return BUNDLE_ERROR_INVALID_PARAMETER;
    return addEntry(b, key, BUNDLE_TYPE_STR_ARRAY, [&](keyval_t& kv) {
        kv.elems.reserve(static_cast<size_t>(len));
        for (int i = 0; i < len; ++i) kv.elems.emplace_back(str_array[i]);
    });
}

// Unlike the other getters, this sets the last result, because it returns a pointer; on error *len
// is also zeroed.
const char** bundle_get_str_array(bundle* b, const char* key, int* len) {
    keyval_t* kv = nullptr;
    int r = lookup(b, key, BUNDLE_TYPE_STR_ARRAY, &kv);
    setResult(r);
    if (r != BUNDLE_ERROR_NONE) {
        if (len) *len = 0;
        return nullptr;
    }
    if (len) *len = static_cast<int>(kv->elems.size());
    return kv->strs.data();
}

int bundle_add_byte(bundle* b, const char* key, const void* bytes, const size_t size) {
    if (size > 0 && !bytes) return BUNDLE_ERROR_INVALID_PARAMETER;
    return addEntry(b, key, BUNDLE_TYPE_BYTE, [&](keyval_t& kv) {
        // A size of 0 builds an empty element from "", so a NULL bytes pointer never reaches the
        // string constructor.
        kv.elems.emplace_back(size ? static_cast<const char*>(bytes) : "", size);
    });
}

int bundle_get_byte(bundle* b, const char* key, void** bytes, size_t* size) {
    if (!bytes) return BUNDLE_ERROR_INVALID_PARAMETER;
    keyval_t* kv = nullptr;
    int r = lookup(b, key, BUNDLE_TYPE_BYTE, &kv);
    if (r == BUNDLE_ERROR_NONE) {
        *bytes = kv->elems[0].data();
        if (size) *size = kv->elems[0].size();
    }
    return r;
}

int bundle_add_byte_array(bundle* b, const char* key, const unsigned int len) {
    // Creates len empty elements. Until set, each element's pointer is a valid empty buffer, not
    // NULL, and its size is 0.
    return addEntry(b, key, BUNDLE_TYPE_BYTE_ARRAY, [&](keyval_t& kv) { kv.elems.resize(len); });
}

int bundle_set_byte_array_element(bundle* b, const char* key, const unsigned int idx,
                                  const void* bytes, const size_t size) {
    if (size > 0 && !bytes) return BUNDLE_ERROR_INVALID_PARAMETER;
    keyval_t* kv = nullptr;
    int r = lookup(b, key, BUNDLE_TYPE_BYTE_ARRAY, &kv);
    if (r != BUNDLE_ERROR_NONE) return r;
    // For an array created with len 3, idx 3 fails here; idx 0 to 2 are valid.
    if (idx >= kv->elems.size()) return BUNDLE_ERROR_INDEX_OUT_OF_BOUNDS;
    try {
        // assign may move the element to a new buffer, so only after it succeeds are the cached
        // views patched. If it throws, the old element and views remain valid.
        kv->elems[idx].assign(size ? static_cast<const char*>(bytes) : "", size);
    } catch (const std::exception&) {
        return BUNDLE_ERROR_OUT_OF_MEMORY;
    }
    // Only this element's view changes; the other elements and the trailing NULL keep their slots.
    kv->ptrs[idx] = kv->elems[idx].data();
    kv->sizes[idx] = size;
    return BUNDLE_ERROR_NONE;
}

int bundle_get_byte_array(bundle* b, const char* key, void*** byte_array, unsigned int* len,
                          size_t** array_element_size) {
    // Unlike the string getters, len is required here.
    if (!byte_array || !len) return BUNDLE_ERROR_INVALID_PARAMETER;
    keyval_t* kv = nullptr;
    int r = lookup(b, key, BUNDLE_TYPE_BYTE_ARRAY, &kv);
    if (r != BUNDLE_ERROR_NONE) return r;
    *byte_array = kv->ptrs.data();
    *len = static_cast<unsigned int>(kv->elems.size());
    if (array_element_size) *array_element_size = kv->sizes.data();
    return BUNDLE_ERROR_NONE;
}

void bundle_foreach(bundle* b, bundle_iterator_t iter, void* user_data) {
    if (!b || !iter) {
        setResult(BUNDLE_ERROR_INVALID_PARAMETER);
        return;
    }
    setResult(BUNDLE_ERROR_NONE);
    // Iterates over the live vector, so adding or deleting inside iter could invalidate the loop.
    for (const auto& kv : b->order) iter(kv->key.c_str(), kv->type, kv.get(), user_data);
}

int bundle_keyval_get_type(const bundle_keyval_t* kv) {
    if (!kv) {
        setResult(BUNDLE_ERROR_INVALID_PARAMETER);
        return BUNDLE_TYPE_NONE;
    }
    setResult(BUNDLE_ERROR_NONE);
    return kv->type;
}

// Not recorded as the last result; callers must test for a negative return.
int bundle_keyval_type_is_array(const bundle_keyval_t* kv) {
    if (!kv) return BUNDLE_ERROR_INVALID_PARAMETER;
    return kv->isArray() ? 1 : 0;
}

int bundle_keyval_get_basic_val(const bundle_keyval_t* kv, void** val, size_t* size) {
    if (!kv || !val || kv->isArray()) return BUNDLE_ERROR_INVALID_PARAMETER;
    // Basic entries always hold exactly one element. The const_cast exists only because the C API
    // hands out a mutable void*.
    auto& e = const_cast<std::string&>(kv->elems[0]);
    *val = e.data();
    if (size) *size = e.size();
    return BUNDLE_ERROR_NONE;
}

int bundle_keyval_get_array_val(const bundle_keyval_t* kv, void*** array_val,
                                unsigned int* array_len, size_t** array_element_size) {
    if (!kv || !array_val || !array_len || !kv->isArray()) return BUNDLE_ERROR_INVALID_PARAMETER;
    // Same const_cast reason: the view arrays are exposed as void** and size_t*.
    auto* mkv = const_cast<bundle_keyval_t*>(kv);
    *array_val = mkv->ptrs.data();
    *array_len = static_cast<unsigned int>(mkv->elems.size());
    if (array_element_size) *array_element_size = mkv->sizes.data();
    return BUNDLE_ERROR_NONE;
}

// Reflects only calls that record a result; int-returning mutators leave it as it was.
int bundle_get_last_result(void) { return t_lastResult; }

}  // extern "C"
