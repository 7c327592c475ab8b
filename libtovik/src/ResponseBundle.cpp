/*
 * Builds the response bundles sent back to the requester and reads the request id of an incoming
 * request. Both directions carry the id as the 8 raw bytes of a uint64_t.
 */
#include "ResponseBundle.h"

#include <string.h>

namespace tovik {
namespace {

bool addRequestId(bundle* b, uint64_t requestId) {
    unsigned char bytes[sizeof requestId];
    memcpy(bytes, &requestId, sizeof bytes);
    return bundle_add_byte(b, kKeyRequestId, bytes, sizeof bytes) == BUNDLE_ERROR_NONE;
}

}  // namespace

bundle* makeFailureResponse(const char* textKey, const char* statusMsg, uint64_t requestId) {
    bundle* b = bundle_create();
    if (!b) return nullptr;
    // The text key is still added, empty, so a failure has the same keys as a success plus
    // status_msg.
    if (bundle_add_str(b, textKey, "") != BUNDLE_ERROR_NONE ||
        bundle_add_str(b, kKeyStatusCode, kStatusFailure) != BUNDLE_ERROR_NONE ||
        bundle_add_str(b, kKeyStatusMsg, statusMsg) != BUNDLE_ERROR_NONE ||
        !addRequestId(b, requestId)) {
        // Any failed add discards the partial bundle, so callers get either a complete response or
        // nullptr.
        bundle_free(b);
        return nullptr;
    }
    return b;
}

bundle* makeSuccessResponse(const char* textKey, const char* text, uint64_t requestId) {
    bundle* b = bundle_create();
    if (!b) return nullptr;
    if (bundle_add_str(b, kKeyStatusCode, kStatusSuccess) != BUNDLE_ERROR_NONE ||
        bundle_add_str(b, textKey, text) != BUNDLE_ERROR_NONE || !addRequestId(b, requestId)) {
        bundle_free(b);
        return nullptr;
    }
    return b;
}

RequestIdRead readRequestId(bundle* request, uint64_t& id, size_t& size) {
    // Cleared first, so a caller that logs the size after Absent sees 0.
    size = 0;
    if (bundle_get_type(request, kKeyRequestId) == BUNDLE_TYPE_NONE) return RequestIdRead::Absent;
    void* bytes = nullptr;
    if (bundle_get_byte(request, kKeyRequestId, &bytes, &size) != BUNDLE_ERROR_NONE)
        return RequestIdRead::Malformed;
    if (size != sizeof id || !bytes) return RequestIdRead::Malformed;
    // Copied rather than cast, because the bundle's bytes need not be aligned for a uint64_t.
    memcpy(&id, bytes, sizeof id);
    return RequestIdRead::Valid;
}

}  // namespace tovik
