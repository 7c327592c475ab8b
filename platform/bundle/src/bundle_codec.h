// What the encoders need from the container, kept out of the public header.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "bundle.h"

namespace bundle_internal {

// Appends a decoded entry: INVALID_PARAMETER for an empty key, KEY_EXISTS for a duplicate.
// May throw std::bad_alloc.
int addDecoded(bundle* b, std::string key, int type, std::vector<std::string> elems);

// Records the result reported by bundle_get_last_result().
void setLastResult(int result);

// Visits every entry in insertion order: key, type, elements (one for the basic types).
void forEachEntry(
    const bundle* b,
    const std::function<void(const std::string&, int, const std::vector<std::string>&)>& f);

}  // namespace bundle_internal
