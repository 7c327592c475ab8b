/*
 * Drives a seeded soak run against a host app process, acting as an assistant that speaks through
 * three sender ids. Each step first changes registrations at random, then plans a request, tells
 * the app how to treat it, sends it and settles it by waiting for the callback, the completion and
 * the answer the rules give. Reports from the app and answers from the stub arrive through
 * _onReport and _onAnswer, which find the request by index or request id and check it against its
 * expected outcome. The first mismatch is stored with the recent trace and ends the run. Memory
 * and descriptor samples are taken only while nothing is pending, and the first and last windows
 * are compared at the end.
 */
#include "soak.h"

#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <sstream>

#include "soak_loop.h"
#include "soak_protocol.h"
#include "tovik.h"

namespace soak {

namespace {

// Sampling waits for a settled moment, so two samples can be more than this many requests apart.
constexpr int kSampleEvery = 50;     // requests between two samples of memory and descriptors
constexpr double kAnswerWait = 5.0;  // seconds an answer or a report may take under load
// An answer from a real completion check may take this long, which leaves room past the check's
// period below.
constexpr double kRealCheckWait = 45.0;
constexpr double kRealCheckPeriod = 30.0;

// Each sender has its own connection on the assistant; an index into this list is what requests,
// churn and sampling use.
const std::vector<std::string> kSenders = {"org.example.soak-a", "org.example.soak-b",
                                           "org.example.soak-c"};

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool answered(const Request& r) { return !r.answers.empty(); }
bool handedOver(const Request& r) { return r.handed; }

}  // namespace

uint64_t Rng::next() {
    // Advances the state by a fixed odd increment, then mixes it with shifts and multiplies, so
    // the same seed always yields the same run.
    uint64_t z = (_s += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

Soak::Soak(const Options& options)
    : _o(options),
      _rng(options.seed),
      _host([this](const std::string& line) { _onReport(line); }),
      _assistant(kSenders, kAgentId, [this](const Answer& a) { _onAnswer(a); }) {
    // Ids with random high bits, unique for the run.
    _idBase = _rng.next() << 20;
    // Spreads the real checks evenly; with 1000 requests and 2 checks they fall at 333 and 666,
    // and the long cast keeps the product from overflowing int.
    for (int k = 1; k <= _o.realChecks; ++k)
        _realCheckAt.push_back(
            static_cast<int>(static_cast<long>(_o.requests) * k / (_o.realChecks + 1)));
}

// ---- failures ----

void Soak::_trace(const std::string& line) {
    // Keeps only the last 16 steps, which are what a failure report shows.
    _recent.push_back(line);
    if (_recent.size() > 16) _recent.pop_front();
}

void Soak::_fail(const Request* r, const std::string& why) {
    // Only the first failure is kept: once the run counts as stopped, later calls change nothing.
    if (_stopped()) return;
    _failure = why + "\n";
    if (r) _failure += describe(*r);
    _failure += "  last steps:\n";
    for (const auto& line : _recent) _failure += "    " + line + "\n";
    // When the app process has already ended, stopping it returns how it ended, which is added to
    // the report.
    if (!_host.running()) _failure += "  the app has ended: " + _host.stop() + "\n";
}

// ---- what arrives ----

void Soak::_onAnswer(const Answer& a) {
    // Only an 8-byte request id can match one that _send wrote; anything else is treated as an
    // answer to no request.
    auto it = a.hasRequestId && a.requestIdSize == 8 ? _byId.find(a.requestId) : _byId.end();
    if (it == _byId.end()) return _fail(nullptr, "an answer to no request sent: " + a.describe());
    Request& r = _requests[it->second];
    // The answer is stored before the duplicate check, so the report for a second answer shows
    // both.
    r.answers.push_back(a);
    if (r.answers.size() > 1) return _fail(&r, "answered more than once");
    std::string wrong = checkAnswer(r, a, kAgentId);
    if (!wrong.empty()) _fail(&r, "a wrong answer: " + wrong);
}

void Soak::_onReport(const std::string& line) {
    std::istringstream s(line);
    std::string verb, token;
    s >> verb >> token;
    // Report lines are "error ...", "registered <action>", "done <index> <results...>", or "<verb>
    // <index> <action> <slot>" for a handover to the app's callback.
    if (verb == "error") return _fail(nullptr, "the app reports: " + line);
    if (verb == "registered") {
        for (int k = 0; k < kLateActions; ++k)
            if (token == lateAction(k)) _lateRegistered[k] = true;
        return;
    }
    int index = atoi(token.c_str());
    // Comparing the token with the printed index rejects tokens such as "07", "3x" or an empty
    // one, which atoi would read as valid numbers.
    if (index < 0 || index >= static_cast<int>(_requests.size()) || token != std::to_string(index))
        return _fail(nullptr, "the app reports on no request sent: " + line);
    Request& r = _requests[index];
    r.reports.push_back(line);
    if (verb == "done") {
        // Each completion the app makes adds one result code; _release and _checkDone wait for
        // these.
        for (int result; s >> result;) r.done.push_back(result);
        return;
    }
    std::string action;
    int32_t slot = -1;
    s >> action >> slot;
    r.handed = true;
    // The expected slot advances by one on every handover and wraps from 99 back to 0.
    _slot = (_slot + 1) % 100;
    // A request with no callback registered, or one superseded while still deferred, must never
    // reach the app.
    if (r.expect == Outcome::ActionNotRegistered || r.expect == Outcome::StateNotRegistered ||
        (r.expect == Outcome::Nothing && r.noAnswerBecause.rfind("superseded", 0) == 0))
        return _fail(&r, "handed to the app, though the rules say it is not");
    if (action != r.action) return _fail(&r, "the app's callback was given another action");
    if (slot != _slot)
        _fail(&r, "handed over in slot " + std::to_string(slot) + "; the next slot is " +
                      std::to_string(_slot));
}

// ---- one step ----

std::string Soak::_command(const std::string& text, const std::string& reply) {
    // An empty result means the app gave no reply within kAnswerWait.
    std::string got = _host.command(text, reply, kAnswerWait);
    if (got.empty()) _fail(nullptr, "the app did not answer the command \"" + text + "\"");
    return got;
}

void Soak::_churn() {
    // Leaving registrations alone while a request is deferred or held keeps the expectations set
    // for it valid.
    if (_live) return;  // a deferred or held request waits for the next one
    if (_rng.chance(4)) {
        int s = _rng.below(static_cast<int>(_assistant.senders()));
        bool unset = _rng.chance(50);
        // A sender with no connection has nothing to drop, so only a connected one is unset or
        // disconnected.
        if (_assistant.connection(s)) {
            _trace(std::string(unset ? "UnsetCB and disconnect " : "disconnect ") + kSenders[s]);
            if (unset && !_assistant.unsetChannel(s)) return _fail(nullptr, "UnsetCB failed");
            _assistant.disconnect(s);
        }
    }
    if (_rng.chance(3)) {
        _stateOn = !_stateOn;
        _trace(_stateOn ? "app state callback registered" : "app state callback removed");
        // Each registration change is confirmed by the app with "ok" before the next step, so
        // later expectations rest on the new state.
        _command(_stateOn ? "state on" : "state off", "ok");
    }
    if (_rng.chance(4)) {
        int k = _rng.below(kLateActions);
        _lateRegistered[k] = !_lateRegistered[k];
        _trace((_lateRegistered[k] ? "register " : "unregister ") + lateAction(k));
        _command((_lateRegistered[k] ? "set " : "unset ") + lateAction(k), "ok");
    }
    if (_rng.chance(1)) {
        _trace(std::string("register ") + kActionAlways + " again");
        // Registering the always-present action again must not disturb requests that use it.
        _command(std::string("set ") + kActionAlways, "ok");
    }
}

Request& Soak::_plan(int i) {
    _requests.emplace_back();
    Request& r = _requests.back();
    r.index = i;
    r.id = _idBase + static_cast<uint64_t>(i);
    // The id map lets _onAnswer find the request from the id the stub sends back.
    _byId[r.id] = i;
    // A forced sender is used for one request only, so the next request from that sender
    // supersedes the deferred one.
    r.sender = _forcedSender >= 0 ? _forcedSender : _rng.below(static_cast<int>(kSenders.size()));
    _forcedSender = -1;
    r.senderId = kSenders[r.sender];
    auto real = std::find(_realCheckAt.begin(), _realCheckAt.end(), i);
    if (real != _realCheckAt.end()) {
        // Left to the real check, once as an action and once as an app state request, in turn.
        r.action = (real - _realCheckAt.begin()) % 2 ? "getAppContext" : kActionAlways;
        r.mode = "never";
        return r;
    }
    bool appState = _rng.chance(20);
    r.action = appState         ? std::string("getAppContext")
               : _rng.chance(6) ? lateAction(_rng.below(kLateActions))
                                : std::string(kActionAlways);
    int roll = _rng.below(100);
    // Rolls 0-34 give "now", 35-39 "now2", 40-59 "timer" with a delay of 1 to 10, and 60-99
    // "hold".
    r.mode = roll < 35 ? "now" : roll < 40 ? "now2" : roll < 60 ? "timer" : "hold";
    if (r.mode == "timer") r.arg = 1 + _rng.below(10);
    return r;
}

void Soak::_expectHandedOver(Request& r) {
    // A held request expects no answer unless _followUpHeld later decides otherwise.
    if (r.mode == "hold")
        r.supersede("held by the app, not released yet");
    else if (r.mode == "never")
        r.expect = r.appState() ? Outcome::StateTimedOut : Outcome::ActionTimedOut;
    else
        r.expect = Outcome::Success;
}

void Soak::_prepare(Request& r) {
    if (r.appState()) {
        // A real check needs the app state callback, so it is switched on here if churn had
        // removed it.
        if (r.mode == "never" && !_stateOn) {
            _stateOn = true;
            _command("state on", "ok");
        }
        if (!_stateOn) {
            r.expect = Outcome::StateNotRegistered;
            r.route = "no app state callback registered: failed at once";
            return;
        }
        // Tells the app how to handle the coming app state request before it is sent.
        _command("state-next " + r.params(), "ok");
        r.route = "handed to the app state callback";
        return _expectHandedOver(r);
    }
    int late = -1;
    for (int k = 0; k < kLateActions; ++k)
        if (r.action == lateAction(k)) late = k;
    // A registration now would also reach a deferred request that this one is to supersede.
    const bool deferredLive = _live && !_live->handed;
    // Actions other than the late ones are always registered; a late one counts only if churn left
    // it registered.
    if (late < 0 || _lateRegistered[late]) {
        r.route = "handed to the registered callback";
    } else if (_rng.chance(60) && !deferredLive) {
        int ms = _rng.below(51);
        // Asks the app to register the action 0 to 50 ms after this, so the stub defers the
        // request and hands it over on a retry.
        _command("late " + r.action + " " + std::to_string(ms), "ok");
        ++_tally["registered late, handed over on a retry tick"];
        r.route = "registered " + std::to_string(ms) +
                  " ms after the request was announced: " + "handed over on a retry tick";
    } else {
        // With no registration coming, the stub defers the request and then fails it after its
        // retries.
        r.expect = Outcome::ActionNotRegistered;
        r.route = "no callback registered: deferred, failed after the retries";
        return;
    }
    _expectHandedOver(r);
}

void Soak::_send(Request& r) {
    std::string error;
    // The request's connection, delegate and sequence ids are taken after ensuring the sender is
    // connected, so they match the channel the answer must use.
    if (!_assistant.ensure(r.sender, error)) return _fail(&r, error);
    r.connection = _assistant.connection(r.sender);
    r.delegateId = _assistant.delegateId(r.sender);
    r.seqId = _assistant.seqId(r.sender);
    if (_live) {
        // A newer request from any sender ends the live one; only a handed-over one is still held
        // by the app and must later be completed.
        _live->supersede("superseded by request #" + r.token());
        if (_live->handed) _superseded.push_back(_live);
        _live = nullptr;
    }
    bundle* b = bundle_create();
    unsigned char id[8];
    // The id is written least significant byte first; an id of 0x0102 becomes 02 01 followed by
    // six zero bytes.
    for (int k = 0; k < 8; ++k) id[k] = static_cast<unsigned char>(r.id >> (8 * k));
    bundle_add_str(b, "actionId", r.action.c_str());
    bundle_add_str(b, "actionType", "soak");
    bundle_add_str(b, "actionParams", r.params().c_str());
    bundle_add_byte(b, "requestId", id, sizeof id);
    r.sentAt = now();
    _trace("#" + r.token() + " " + r.senderId + " sends " + r.action + " (" + r.mode +
           "): " + r.route);
    if (!_assistant.send(r.sender, b)) _fail(&r, "Send failed");
}

bool Soak::_waitFor(Request& r, bool (*done)(const Request&), double timeout, const char* what) {
    // The wait also ends if the run has stopped or the app process has ended.
    runUntil([&] { return done(r) || _stopped() || !_host.running(); }, timeout);
    // A timeout records a failure, so the result is false both when the run was already stopped
    // and when this wait failed.
    if (!done(r) && !_stopped())
        _fail(&r, std::string("no ") + what + " within " + std::to_string(timeout) + " s" +
                      (_assistant.connectionsLost() ? " (the stub has closed a connection)" : ""));
    return !_stopped();
}

void Soak::_release(Request& r, int expected) {
    const size_t before = r.done.size();
    if (!_host.post("release " + r.token())) return _fail(&r, "the app has ended");
    // Counting results before posting makes sure the result checked is the one from this release,
    // not an earlier completion.
    runUntil([&] { return r.done.size() > before || _stopped() || !_host.running(); }, kAnswerWait);
    if (_stopped()) return;
    if (r.done.size() <= before) return _fail(&r, "the app did not complete it");
    if (r.done.back() != expected)
        _fail(&r, "its completion returned " + resultName(r.done.back()) + "; the rules give " +
                      resultName(expected));
}

// A superseded request that the app still holds is completed once a later request is known to
// have arrived: the completion must find nothing to answer.
void Soak::_releaseSuperseded() {
    std::vector<Request*> held;
    // The list is emptied first, so a failure part way through leaves no request to be released
    // again later.
    held.swap(_superseded);
    for (Request* h : held) {
        _trace("#" + h->token() + " (superseded) completed by the app");
        _release(*h, TOVIK_ERROR_NONE);
    }
}

void Soak::_checkDone(Request& r) {
    // A second completion: an action's entry is gone, an app state's has no check left.
    const int second = r.appState() ? TOVIK_ERROR_INVALID_STATE : TOVIK_ERROR_NONE;
    const size_t want = r.mode == "now2" ? 2 : 1;
    // "now2" completes twice, so two results are needed before checking.
    runUntil([&] { return r.done.size() >= want || _stopped() || !_host.running(); }, kAnswerWait);
    if (_stopped()) return;
    if (r.done.size() < want) return _fail(&r, "the app did not complete it");
    if (r.done[0] != TOVIK_ERROR_NONE)
        _fail(&r, "its completion returned " + resultName(r.done[0]));
    else if (want == 2 && r.done[1] != second)
        _fail(&r, "its second completion returned " + resultName(r.done[1]) + "; the rules give " +
                      resultName(second));
}

void Soak::_settle(Request& r) {
    // The last request cannot be left pending, as no later request would supersede it.
    const bool last = r.index + 1 >= _o.requests;
    if (r.expect == Outcome::StateNotRegistered) {
        // The immediate failure answer proves this request reached the stub, which is when the
        // superseded ones may be completed.
        if (_waitFor(r, answered, kAnswerWait, "answer")) _releaseSuperseded();
        return;
    }
    if (r.expect == Outcome::ActionNotRegistered) {
        if (!last && _rng.chance(25)) {
            r.route += "; the same sender's next request comes while it is deferred";
            _trace("#" + r.token() + " is left deferred");
            ++_tally["superseded while deferred"];
            // The deferred request becomes live, and the same sender must send next so the new
            // request supersedes it.
            _live = &r;
            _forcedSender = r.sender;
            return;
        }
        if (_waitFor(r, answered, kAnswerWait, "answer")) _releaseSuperseded();
        return;
    }
    // Every other outcome first needs the handover to the app's callback.
    if (!_waitFor(r, handedOver, kAnswerWait, "callback")) return;
    _releaseSuperseded();
    if (_stopped()) return;
    if (r.mode == "hold") return _followUpHeld(r);
    if (r.mode == "never") {
        if (!_waitFor(r, answered, kRealCheckWait, "answer")) return;
        const double after = now() - r.sentAt;
        // A real check must run close to its full 30 s period; an answer before 29.5 s fails the
        // run.
        if (after < kRealCheckPeriod - 0.5)
            _fail(&r, "the check answered after " + std::to_string(after) + " s");
        return;
    }
    _checkDone(r);
    _waitFor(r, answered, kAnswerWait, "answer");
}

void Soak::_followUpHeld(Request& r) {
    const bool last = r.index + 1 >= _o.requests;
    const int roll = _rng.below(100);
    // Rolls below 30 complete the request; 30-54 leave it held, except on the last request, where
    // they also complete it; 55-69 make the sender leave, 70-79 make it come back, and the rest
    // make the check fire.
    if (roll < 30 || (last && roll < 55)) {
        r.expect = Outcome::Success;
        r.route += "; completed by the app later";
        _trace("#" + r.token() + " completed by the app");
        _release(r, TOVIK_ERROR_NONE);
        _waitFor(r, answered, kAnswerWait, "answer");
    } else if (roll < 55) {
        r.route += "; still held when the next request comes";
        _trace("#" + r.token() + " is left held");
        ++_tally["superseded while held by the app"];
        _live = &r;
    } else if (roll < 70) {
        _senderLeaves(r);
    } else if (roll < 80) {
        _senderComesBack(r);
    } else {
        _checkFires(r);
    }
}

// The sender goes away before the app answers: the answer cannot be delivered.
void Soak::_senderLeaves(Request& r) {
    const bool unset = _rng.chance(50);
    r.route += unset ? "; its sender unregistered its channel and disconnected"
                     : "; its sender disconnected";
    // With no channel left for the answer, the request expects no answer.
    r.supersede(unset ? "its sender unregistered its channel and left"
                      : "its sender disconnected before the app answered");
    _trace("#" + r.token() + ": " + r.noAnswerBecause + ", then the app completes it");
    if (unset && !_assistant.unsetChannel(r.sender)) return _fail(&r, "UnsetCB failed");
    _assistant.disconnect(r.sender);
    // The completion must fail, as the stub has nowhere to deliver the answer.
    _release(r, TOVIK_ERROR_OPERATION_FAILED);
}

// The sender reconnects and registers a new channel before the app answers: the answer goes to
// the new channel, which replaced the old one under the same sender id.
void Soak::_senderComesBack(Request& r) {
    // The old connection is dropped before the new one is made, so the new channel replaces it
    // under the same sender id.
    _assistant.disconnect(r.sender);
    std::string error;
    if (!_assistant.ensure(r.sender, error)) return _fail(&r, error);
    r.connection = _assistant.connection(r.sender);
    r.delegateId = _assistant.delegateId(r.sender);
    r.seqId = _assistant.seqId(r.sender);
    r.expect = Outcome::Success;
    r.route += "; its sender reconnected (connection " + std::to_string(r.connection) +
               "), then the app completed it";
    _trace("#" + r.token() + ": its sender reconnects, then the app completes it");
    ++_tally["answered on the connection its sender made after sending it"];
    _release(r, TOVIK_ERROR_NONE);
    _waitFor(r, answered, kAnswerWait, "answer");
}

void Soak::_checkFires(Request& r) {
    // Firing the check now gives the same outcome as a real 30 s timeout.
    r.expect = r.appState() ? Outcome::StateTimedOut : Outcome::ActionTimedOut;
    r.route += "; its 30 s check made to fire now, then completed by the app";
    _trace("#" + r.token() + ": its check fires, then the app completes it");
    ++_tally["completion check made to fire early"];
    // The app must reply with the token and 1, meaning exactly one running check was expired.
    if (_command("expire " + r.token(), "expired") != "expired " + r.token() + " 1")
        return _fail(&r, "no completion check was running for it");
    if (!_waitFor(r, answered, kAnswerWait, "answer")) return;
    // The check has ended the request: a completion now sends nothing.
    _release(r, TOVIK_ERROR_NONE);
}

void Soak::_step(int i) {
    // Churn comes first, so the planned request sees the registrations it changed; every later
    // step is skipped once the run has stopped.
    _churn();
    if (_stopped()) return;
    Request& r = _plan(i);
    _prepare(r);
    if (_stopped()) return;
    _send(r);
    if (_stopped()) return;
    _settle(r);
}

// ---- figures ----

void Soak::_sample(int requestsDone) {
    // The same connections at every sample, each closed one reaped by the stub.
    for (size_t s = 0; s < kSenders.size(); ++s) {
        // Reconnecting any dropped sender keeps the number of open connections the same at each
        // sample.
        std::string error;
        if (!_assistant.ensure(static_cast<int>(s), error)) return _fail(nullptr, error);
    }
    // Two round trips to the app come before the figures are read.
    _command("ping", "pong");
    _command("ping", "pong");
    Sample x;
    x.requests = requestsDone;
    x.descriptors = _host.openDescriptors();
    // A connection closed a moment ago may still be on its way out: take the lowest of a few.
    for (int k = 0; k < 10 && _before.descriptors > 0 && x.descriptors > _before.descriptors; ++k) {
        runUntil([] { return false; }, 0.02);
        x.descriptors = std::min(x.descriptors, _host.openDescriptors());
    }
    x.residentKiB = _host.residentKiB();
    _samples.push_back(x);
}

void Soak::_printCounts() const {
    std::map<std::string, int> counts;
    for (const Request& r : _requests) {
        std::string what;
        switch (r.expect) {
            case Outcome::Success:
                what = "answered by the app";
                break;
            case Outcome::ActionNotRegistered:
            case Outcome::StateNotRegistered:
                what = "failed: no callback registered";
                break;
            case Outcome::ActionTimedOut:
            case Outcome::StateTimedOut:
                what = "failed: completion check";
                break;
            case Outcome::Nothing:
                what = r.noAnswerBecause.rfind("superseded", 0) == 0
                           ? "superseded, no answer"
                           : "sender gone before the answer, no answer";
                break;
        }
        ++counts[what + (r.appState() ? " (app state)" : " (action)")];
    }
    for (const auto& c : counts) printf("  %6d %s\n", c.second, c.first.c_str());
    printf("  of these:\n");
    for (const auto& c : _tally) printf("  %6d %s\n", c.second, c.first.c_str());
    printf("  connections made %d, closed by the stub %d\n", _assistant.connectionsMade(),
           _assistant.connectionsLost());
}

bool Soak::_printFigures(double seconds) {
    // The window is a fifth of the run, capped at 1000; with 3000 requests it is 600, comparing
    // samples up to 600 against those after 2400.
    const int window = std::min(1000, _o.requests / 5);
    Sample first, last;
    for (const Sample& x : _samples) {
        if (x.requests <= window) {
            first.residentKiB = std::max(first.residentKiB, x.residentKiB);
            first.descriptors = std::max(first.descriptors, x.descriptors);
        }
        if (x.requests > _o.requests - window) {
            last.residentKiB = std::max(last.residentKiB, x.residentKiB);
            last.descriptors = std::max(last.descriptors, x.descriptors);
        }
    }
    printf("tovik_soak: %d requests in %.1f s (seed %llu, %d real 30 s checks)\n", _o.requests,
           seconds, static_cast<unsigned long long>(_o.seed), _o.realChecks);
    _printCounts();
    printf("  app process %d, before the first request: resident %ld KiB, %d descriptors\n",
           static_cast<int>(_hostPid), _before.residentKiB, _before.descriptors);
    printf(
        "  resident memory, highest sample: first %d requests %ld KiB, last %d requests %ld "
        "KiB (%+ld KiB; allowed %+ld KiB)\n",
        window, first.residentKiB, window, last.residentKiB, last.residentKiB - first.residentKiB,
        _o.rssMarginKiB);
    printf(
        "  open descriptors, highest sample: first %d requests %d, last %d requests %d (%+d; "
        "allowed %+d)\n",
        window, first.descriptors, window, last.descriptors, last.descriptors - first.descriptors,
        _o.fdMargin);
    printf("  (sampled every %d requests, with the same %zu connections open)\n", kSampleEvery,
           kSenders.size());
    // Passing also needs at least one sample in the first window, shown by a non-zero resident
    // size.
    return last.residentKiB - first.residentKiB <= _o.rssMarginKiB &&
           last.descriptors - first.descriptors <= _o.fdMargin && first.residentKiB > 0;
}

int Soak::run() {
    std::string error;
    if (!_host.start(_o.hostProgram, error)) {
        fprintf(stderr, "tovik_soak: %s\n", error.c_str());
        return 1;
    }
    _hostPid = _host.pid();
    // The baseline sample is kept in _before and cleared from the list, so it plays no part in the
    // window comparison.
    _sample(0);
    _before = _samples.back();
    _samples.clear();
    const double start = now();
    int i = 0;
    for (; i < _o.requests && !_stopped(); ++i) {
        _step(i);
        // Sampling waits until no deferred, held or superseded request is pending, and then until
        // at least kSampleEvery requests have passed since the last sample.
        bool settled = !_live && _superseded.empty();
        if (settled && !_stopped() &&
            (_samples.empty() ? i + 1 : i + 1 - _samples.back().requests) >= kSampleEvery)
            _sample(i + 1);
    }
    // Anything that still comes is a second or a forbidden answer.
    if (!_stopped()) runUntil([&] { return _stopped(); }, 0.3);
    const double seconds = now() - start;
    // A final sample at the request count puts the run's end in the last window.
    if (!_stopped()) _sample(i);
    std::string ended = _stopped() ? "" : _host.stop();
    // The app must end with "exit 0"; any other ending fails even a run whose requests all passed.
    if (!_stopped() && ended != "exit 0") _fail(nullptr, "the app ended with " + ended);
    if (_stopped()) {
        // The loop adds one to i after the step that failed, so i - 1 is the request being handled
        // when the run stopped.
        fprintf(stderr, "tovik_soak: FAILED at request #%d (seed %llu): %s  rerun: %s\n", i - 1,
                static_cast<unsigned long long>(_o.seed), _failure.c_str(), _o.commandLine.c_str());
        return 1;
    }
    if (!_printFigures(seconds)) {
        fprintf(stderr, "tovik_soak: FAILED: the app's memory or descriptors grew\n");
        return 1;
    }
    return 0;
}

}  // namespace soak
