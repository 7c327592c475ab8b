// Response bundles sent back to the assistant, and the request id of a request bundle.
#pragma once

#include <bundle.h>
#include <stdint.h>

namespace tovik {

// Keys and texts of the message format.
inline constexpr const char* kKeyActionId = "actionId";
inline constexpr const char* kKeyActionType = "actionType";
inline constexpr const char* kKeyActionParams = "actionParams";
inline constexpr const char* kKeyRequestId = "requestId";
inline constexpr const char* kKeyStatusCode = "status_code";
inline constexpr const char* kKeyStatusMsg = "status_msg";
inline constexpr const char* kKeyResult = "result";
inline constexpr const char* kKeyAppContext = "appContext";
inline constexpr const char* kStatusSuccess = "ACTION_EXECUTION_SUCCESS";
inline constexpr const char* kStatusFailure = "ACTION_EXECUTION_FAILURE";
inline constexpr const char* kAppStateActionId = "getAppContext";

// "<textKey>" = "", "status_code" = failure, "status_msg" = message, "requestId" = 8 bytes.
// nullptr when the bundle cannot be built.
bundle* makeFailureResponse(const char* textKey, const char* statusMsg, uint64_t requestId);
// "status_code" = success, "<textKey>" = text, "requestId" = 8 bytes. nullptr on failure.
bundle* makeSuccessResponse(const char* textKey, const char* text, uint64_t requestId);

enum class RequestIdRead { Absent, Valid, Malformed };
// Reads "requestId": an 8-byte byte value in native (little-endian) order. Any other size or
// type is Malformed; the caller drops such a request rather than guess its id.
RequestIdRead readRequestId(bundle* request, uint64_t& id, size_t& size);

}  // namespace tovik
