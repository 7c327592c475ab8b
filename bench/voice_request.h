// The voice request that the benchmarks carry: action id, 8-byte request id and a few parameters,
// about 300 bytes encoded.
#pragma once

#include <stdint.h>

#include "bundle.h"

inline bundle* makeVoiceRequest() {
    bundle* b = bundle_create();
    const uint64_t requestId = 0x0102030405060708ull;
    bundle_add_str(b, "actionId", "OpenStopWatch");
    bundle_add_byte(b, "requestId", &requestId, sizeof requestId);
    bundle_add_str(b, "actionType", "execute");
    bundle_add_str(
        b, "actionParams",
        "{\"utterance\":\"open the stopwatch\",\"confidence\":0.97,\"source\":\"voice\"}");
    bundle_add_str(b, "appId", "com.vantrel.stopwatch-tovik");
    bundle_add_str(b, "locale", "en_US");
    bundle_add_str(b, "sessionId", "5f2c9a71-3b8e-4d2a-9c4f-8e1a6b7d0c35");
    return b;
}
