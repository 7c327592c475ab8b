// The assistant peer: speaks for the voice assistant to an app's "message" port.
#pragma once

#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

#include "bundle.h"

namespace assistant {

// Exit codes.
constexpr int kExitSuccess = 0;   // "ACTION_EXECUTION_SUCCESS"
constexpr int kExitFailure = 1;   // any other answer ("ACTION_EXECUTION_FAILURE")
constexpr int kExitNoAnswer = 2;  // no answer in time, or the connection failed
constexpr int kExitUsage = 64;    // bad command line

// The action id of an app state request.
constexpr const char* kAppStateAction = "getAppContext";

struct Options {
    std::string appId;
    std::string action;
    std::vector<std::pair<std::string, std::string>> params;
    uint64_t requestId = 0;
    bool requestIdGiven = false;
    double timeout = 40.0;  // seconds
    std::string sender;     // our own app id; empty: WATCH_APP_ID or the default
    bool help = false;
};

// Parses argv; on a usage error returns false with a message in error.
bool parseOptions(int argc, char** argv, Options& out, std::string& error);
std::string usage(const char* prog);

// The request bundle: "actionId" (string), "requestId" (8-byte byte value, little-endian) and
// each parameter as a string. NULL on a duplicate key.
bundle* buildRequest(const Options& opts);

// One JSON object of a bundle, keys in bundle order: strings as strings, string arrays as arrays;
// a byte value of 8 bytes (a request id) as an unsigned little-endian number, other byte values
// as lowercase hex strings, byte arrays as arrays of hex strings. Invalid UTF-8 becomes U+FFFD.
std::string bundleToJson(bundle* b);

// The exit code an answer maps to.
int exitCodeFor(bundle* response);

// Connects, registers the response channel, sends the request and waits for the answer, which is
// printed to stdout as JSON. Returns the exit code.
int run(const Options& opts);

}  // namespace assistant
