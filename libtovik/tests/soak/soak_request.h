// One request of the voice soak: what was sent, what the rules say must come back, and what did.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "soak_assistant.h"

namespace soak {

// What the rules make of a request.
enum class Outcome {
    Success,              // answered by the app: "ACTION_EXECUTION_SUCCESS" with its text
    ActionNotRegistered,  // no callback after the retry lookups
    ActionTimedOut,       // the 30 s check answered
    StateNotRegistered,   // no app state callback: answered at once
    StateTimedOut,
    Nothing,  // superseded, or its sender is gone: no answer may ever come
};

struct Request {
    int index = 0;
    uint64_t id = 0;
    int sender = 0;
    std::string senderId;
    int connection = 0;  // the sender's connection when it was sent
    int32_t delegateId = 0, seqId = 0;
    std::string action;  // "actionId"
    std::string mode;    // the app's instruction (soak_protocol.h)
    int arg = 0;
    std::string route;  // how the rules route it, in words, for a report
    Outcome expect = Outcome::Success;
    std::string noAnswerBecause;  // for Outcome::Nothing
    double sentAt = 0;            // seconds, steady clock

    bool handed = false;    // the app's callback ran
    std::vector<int> done;  // results of the app's completions, in order
    std::vector<Answer> answers;
    std::vector<std::string> reports;  // the app's reports about it

    std::string token() const { return std::to_string(index); }
    bool appState() const;
    std::string params() const { return token() + " " + mode + " " + std::to_string(arg); }
    void supersede(const std::string& why);
};

// "" when the answer is what the rules say for this request, else what is wrong with it.
std::string checkAnswer(const Request& r, const Answer& a, const std::string& agentId);

// The name of a tovik_error_e value ("TOVIK_ERROR_NONE"), or the number.
std::string resultName(int result);

// Everything about the request: sent, expected, came back, reported by the app.
std::string describe(const Request& r);

}  // namespace soak
