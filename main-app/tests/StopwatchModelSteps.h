// The steps of the model test (what a person does to the main view, and time passing) and the
// generator that picks them at random from what can be done in the model's state.
#pragma once

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "StopwatchModel.h"

namespace stopwatch_model {

const char* const kLanguages[] = {"en", "de", "ko", "ar"};

enum class Kind { Top, Bottom, LapText, Advance, Frame, Pause, Resume, Language, Theme, Back };

struct Step {
    Kind kind;
    long value = 0;  // hundredths of a second for Advance, index into kLanguages for Language
};

inline std::string describe(const Step& s) {
    switch (s.kind) {
        case Kind::Top:
            return "top";
        case Kind::Bottom:
            return "bottom";
        case Kind::LapText:
            return "lap-text";
        case Kind::Advance: {
            char text[32];
            snprintf(text, sizeof(text), "+%.2fs", s.value / 100.0);
            return text;
        }
        case Kind::Frame:
            return "frame";
        case Kind::Pause:
            return "pause";
        case Kind::Resume:
            return "resume";
        case Kind::Language:
            return std::string("lang-") + kLanguages[s.value];
        case Kind::Theme:
            return "theme";
        case Kind::Back:
            return "back";
    }
    return "?";
}

// Picks the next steps from what a person could do now, so that long runs, bursts of taps inside
// one frame, 99 laps, hour mode and the cap all happen within a few thousand steps.
class Generator {
public:
    explicit Generator(unsigned seed) : _rng(seed) {}

    void next(const Model& m, std::vector<Step>* out) {
        const double r = _uniform();
        if (m.paused) {
            if (r < 0.4) return out->push_back(_advance(m));
            if (r < 0.7) return out->push_back({Kind::Frame});
            if (r < 0.9) return out->push_back({Kind::Resume});
            return out->push_back(_language());
        }
        if (m.lapView) {
            if (r < 0.35) return out->push_back(_advance(m));
            if (r < 0.7) return out->push_back({Kind::Frame});
            if (r < 0.85) return out->push_back({Kind::Back});
            if (r < 0.95) return out->push_back({Kind::Pause});
            return out->push_back(_language());
        }
        if (r < 0.25) return _taps(m, out);
        if (r < 0.26 && m.state == State::Start) return _lapRun(out);
        if (r < 0.31) return out->push_back({Kind::LapText});
        if (r < 0.56) return out->push_back(_advance(m));
        if (r < 0.87) return out->push_back({Kind::Frame});
        if (r < 0.91) return out->push_back({Kind::Pause});
        if (r < 0.93) return out->push_back(_language());
        if (m.state == State::Reset) return out->push_back({Kind::Theme});
        out->push_back({Kind::Frame});
    }

private:
    double _uniform() { return std::uniform_real_distribution<double>(0.0, 1.0)(_rng); }
    long _between(long lo, long hi) { return std::uniform_int_distribution<long>(lo, hi)(_rng); }

    // One tap, or a burst of up to six taps with no frame between them.
    void _taps(const Model& m, std::vector<Step>* out) {
        const int n = _uniform() < 0.7 ? 1 : static_cast<int>(_between(2, 6));
        const double bottomShare = m.state == State::Start ? 0.75 : 0.45;
        for (int i = 0; i < n; ++i)
            out->push_back({_uniform() < bottomShare ? Kind::Bottom : Kind::Top});
    }

    // Many laps in a row, some of them a little time apart, often up to the 99-lap limit.
    void _lapRun(std::vector<Step>* out) {
        const int n = static_cast<int>(_between(20, 110));
        for (int i = 0; i < n; ++i) {
            if (_uniform() < 0.3) out->push_back({Kind::Advance, _between(1, 500)});
            out->push_back({Kind::Bottom});
        }
    }

    // Time passes: mostly a moment, sometimes minutes, across an hour, or up to the cap.
    Step _advance(const Model& m) {
        const double r = _uniform();
        if (r < 0.55) return {Kind::Advance, _between(0, 200)};
        if (r < 0.80) return {Kind::Advance, _between(200, 12000)};
        if (r < 0.92) return {Kind::Advance, _between(12000, 180000)};
        if (r < 0.97) return {Kind::Advance, _between(180000, 370000)};
        if (m.state != State::Start) return {Kind::Advance, _between(0, 1100000)};
        const double total = (m.clock - m.start) + m.elapsed;
        const long toCap = static_cast<long>((kCap - total) * 100) + _between(-150, 150);
        return {Kind::Advance, toCap > 0 ? toCap : _between(0, 100)};
    }

    Step _language() { return {Kind::Language, _between(0, 3)}; }

    std::mt19937 _rng;
};

}  // namespace stopwatch_model
