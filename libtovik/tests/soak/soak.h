// The voice soak: thousands of requests from one assistant process through the real libtovik
// stub of an app process, mixed with disconnects, requests that supersede the live one, late
// registrations and app state requests. Every request must be answered exactly once as the rules
// say, or never when it was superseded or its sender left; the app's resident memory and open
// descriptors must stay flat from the first requests to the last.
#pragma once

#include <stdint.h>
#include <sys/types.h>

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "soak_assistant.h"
#include "soak_host_process.h"
#include "soak_request.h"

namespace soak {

struct Options {
    int requests = 10000;
    uint64_t seed = 1;
    int realChecks = 0;      // requests left to the real 30 s check (each takes 30 s)
    long rssMarginKiB = 64;  // allowed growth of resident memory, first window to last
    int fdMargin = 0;        // allowed growth of open descriptors
    std::string hostProgram;
    std::string commandLine;  // for the rerun hint
};

// A small deterministic generator (splitmix64): the same seed gives the same run everywhere.
class Rng {
public:
    explicit Rng(uint64_t seed) : _s(seed) {}
    uint64_t next();
    int below(int n) { return static_cast<int>(next() % static_cast<uint64_t>(n)); }
    bool chance(int percent) { return below(100) < percent; }

private:
    uint64_t _s;
};

// The app's resident memory and descriptors after some number of requests.
struct Sample {
    int requests = 0;
    long residentKiB = 0;
    int descriptors = 0;
};

class Soak {
public:
    explicit Soak(const Options& options);
    // Runs the whole soak, prints the figures; 0 when every rule held and the figures are flat.
    int run();

private:
    void _step(int i);
    void _churn();
    Request& _plan(int i);
    void _prepare(Request& r);
    void _expectHandedOver(Request& r);
    void _send(Request& r);
    void _settle(Request& r);
    void _followUpHeld(Request& r);
    void _senderLeaves(Request& r);
    void _senderComesBack(Request& r);
    void _checkFires(Request& r);
    void _release(Request& r, int expected);
    void _releaseSuperseded();
    void _checkDone(Request& r);
    bool _waitFor(Request& r, bool (*done)(const Request&), double timeout, const char* what);
    std::string _command(const std::string& text, const std::string& reply);

    void _onAnswer(const Answer& a);
    void _onReport(const std::string& line);
    void _fail(const Request* r, const std::string& why);
    bool _stopped() const { return !_failure.empty(); }
    void _trace(const std::string& line);

    void _sample(int requestsDone);
    bool _printFigures(double seconds);
    void _printCounts() const;

    Options _o;
    Rng _rng;
    HostProcess _host;
    Assistant _assistant;
    uint64_t _idBase = 0;
    std::deque<Request> _requests;
    std::map<uint64_t, int> _byId;
    std::vector<int> _realCheckAt;

    // What the app has registered, as the driver told it to.
    bool _stateOn = false;
    bool _lateRegistered[8] = {};
    int32_t _slot = 1;  // the library's current slot; the first hand-over gets slot 2

    Request* _live = nullptr;           // held or deferred: the next request supersedes it
    std::vector<Request*> _superseded;  // held ones, released once a later request arrived
    int _forcedSender = -1;             // a deferred request is superseded on its own connection

    std::string _failure;
    std::deque<std::string> _recent;    // the last steps, for a failure report
    std::map<std::string, int> _tally;  // requests by the path they took, for the figures
    std::vector<Sample> _samples;
    Sample _before;
    pid_t _hostPid = -1;
};

}  // namespace soak
