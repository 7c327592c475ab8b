/*
 * Compares what came back for a soak request with what the rules expect, and turns a request into
 * readable text for failure reports. expectedValues maps a request's Outcome to the exact keys and
 * values an answer must carry. checkAnswer checks the answer's routing fields first and then those
 * values, returning the first mismatch as text. describe and outcomeText use the same expectations
 * to print what was sent, expected and received.
 */
#include "soak_request.h"

#include <map>

#include "tovik.h"

namespace soak {

namespace {

const char* kSuccess = "ACTION_EXECUTION_SUCCESS";
const char* kFailure = "ACTION_EXECUTION_FAILURE";

// The string keys and values an answer must hold, exactly (the request id is checked apart).
std::map<std::string, std::string> expectedValues(const Request& r) {
    // App state answers carry their payload under "appContext", action answers under "result"; the
    // success and failure maps both use this key.
    const std::string key = r.appState() ? "appContext" : "result";
    auto failure = [&](const char* message) -> std::map<std::string, std::string> {
        // Every failure holds exactly three keys, the payload key always empty, e.g. {status_code:
        // failure, status_msg: "...", result: ""}.
        return {{"status_code", kFailure}, {"status_msg", message}, {key, ""}};
    };
    switch (r.expect) {
        case Outcome::Success:
            // The app answers with a prefix and the request's token, so request index 42 expects
            // "T:42" under "result", or "C:42" under "appContext" for getAppContext.
            return {{"status_code", kSuccess}, {key, (r.appState() ? "C:" : "T:") + r.token()}};
        case Outcome::ActionNotRegistered:
            return failure("Action Execution callback not registered");
        case Outcome::ActionTimedOut:
            return failure("Action execution request timed out");
        case Outcome::StateNotRegistered:
            return failure("App state request callback not registered");
        case Outcome::StateTimedOut:
            return failure("App state request execution timed out");
        case Outcome::Nothing:
            break;
    }
    // Outcome::Nothing yields an empty map; checkAnswer rejects any answer for such a request
    // before this is used.
    return {};
}

std::string outcomeText(const Request& r) {
    switch (r.expect) {
        case Outcome::Nothing:
            return "no answer (" + r.noAnswerBecause + ")";
        case Outcome::Success:
            return "one success answer";
        // Each failure outcome is named by its status_msg, taken from the same table that
        // checkAnswer enforces.
        default: {
            auto v = expectedValues(r);
            return "one failure answer \"" + v["status_msg"] + "\"";
        }
    }
}

}  // namespace

// Unlisted codes fall back to the decimal number, so an unexpected value still prints.
std::string resultName(int result) {
    switch (result) {
        case TOVIK_ERROR_NONE:
            return "TOVIK_ERROR_NONE";
        case TOVIK_ERROR_INVALID_PARAMETER:
            return "TOVIK_ERROR_INVALID_PARAMETER";
        case TOVIK_ERROR_OUT_OF_MEMORY:
            return "TOVIK_ERROR_OUT_OF_MEMORY";
        case TOVIK_ERROR_INVALID_STATE:
            return "TOVIK_ERROR_INVALID_STATE";
        case TOVIK_ERROR_OPERATION_FAILED:
            return "TOVIK_ERROR_OPERATION_FAILED";
        default:
            return std::to_string(result);
    }
}

bool Request::appState() const { return action == "getAppContext"; }

void Request::supersede(const std::string& why) {
    expect = Outcome::Nothing;
    noAnswerBecause = why;
}

std::string checkAnswer(const Request& r, const Answer& a, const std::string& agentId) {
    // Checks run in a fixed order and the first mismatch wins, so a report names the earliest
    // broken rule.
    if (r.expect == Outcome::Nothing) return "an answer came, but none may: " + r.noAnswerBecause;
    if (a.connection != r.connection)
        return "it came on connection " + std::to_string(a.connection) + ", not on " +
               std::to_string(r.connection);
    // The answer must use the channel fields recorded when the request was sent, and must not be
    // flagged once.
    if (a.delegateId != r.delegateId || a.seqId != r.seqId || a.once)
        return "its delegate fields are not those the channel was registered with";
    if (a.appId != agentId) return "it names the app " + a.appId;
    // The request id has to be present, be 8 bytes wide and equal the one sent.
    if (!a.hasRequestId || a.requestIdSize != 8 || a.requestId != r.id)
        return "it carries another request id";
    auto want = expectedValues(r);
    // Comparing the counts first makes any extra key a failure; the loop below only finds missing
    // or differing ones. For example, a success answer with a third key fails here.
    if (a.values.size() != want.size()) return "it holds other keys than the rules give";
    for (const auto& kv : want) {
        const std::string* v = a.value(kv.first);
        if (!v) return "\"" + kv.first + "\" is missing";
        if (*v != kv.second)
            return "\"" + kv.first + "\" is \"" + *v + "\", not \"" + kv.second + "\"";
    }
    return "";
}

std::string describe(const Request& r) {
    std::string s = "request #" + r.token() + ", id " + std::to_string(r.id) + "\n";
    s += "  sent:       by " + r.senderId + " on connection " + std::to_string(r.connection) +
         " (channel " + std::to_string(r.delegateId) + "/" + std::to_string(r.seqId) +
         "): Send {actionId: \"" + r.action + "\", actionType: \"soak\", actionParams: \"" +
         r.params() + "\", requestId: " + std::to_string(r.id) + "}\n";
    s += "  route:      " + r.route + "\n";
    s += "  expected:   " + outcomeText(r) + "\n";
    s += "  came back:  ";
    if (r.answers.empty()) s += "nothing";
    // Answers after the first are indented to line up under the text after "came back:".
    for (size_t i = 0; i < r.answers.size(); ++i)
        s += (i ? "\n              " : "") + r.answers[i].describe();
    s += "\n  app:        ";
    if (r.reports.empty()) s += "no callback";
    for (size_t i = 0; i < r.reports.size(); ++i) s += (i ? "; " : "") + r.reports[i];
    return s + "\n";
}

}  // namespace soak
