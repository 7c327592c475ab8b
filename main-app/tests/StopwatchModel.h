// A reference model of the main view, written from its state table alone: the three states, the
// running total on the uptime clock with its 2:59:59.99 cap, at most 99 laps with rounded lap
// texts, the button texts and looks of each state, the display lock and the ongoing icon, and the
// digital lap view's snapshot. It knows nothing of the toolkit: translations come in as a function
// and the clock as the value the controller reads. The model test drives it beside the real view.
#pragma once

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace stopwatch_model {

constexpr double kCap = 10799.99;  // s, shown as 2:59:59.99
constexpr int kMaxLaps = 99;
constexpr double kLapRounding = 0.005;  // s, added to lap times before truncation

enum class State { Reset = 0, Start = 1, Stop = 2 };

struct Fields {
    long hour, min, sec, cs;
};

// The fields shown for a time: hundredths truncated, capped at 2:59:59.99. The clock moves in
// whole hundredths, so a total that binary puts a hair below a whole hundredth is that hundredth.
inline Fields timeFields(double seconds) {
    if (seconds >= kCap) return {2, 59, 59, 99};
    const long cs = static_cast<long>(seconds * 100 + 1e-6);
    return {(cs / 360000) % 60, (cs / 6000) % 60, (cs / 100) % 60, cs % 100};
}

// The time text: hours only from one hour on.
inline std::string timeText(double seconds) {
    const Fields f = timeFields(seconds);
    char text[32];
    if (f.hour == 0)
        snprintf(text, sizeof(text), "%.2ld:%.2ld.%.2ld", f.min, f.sec, f.cs);
    else
        snprintf(text, sizeof(text), "%ld:%.2ld:%.2ld.%.2ld", f.hour, f.min, f.sec, f.cs);
    return text;
}

struct Lap {
    std::string index;  // "01".."99"
    std::string split;
    std::string total;
};

// The digital lap view while it is open: a snapshot of the main view at the tap.
struct LapView {
    std::vector<Lap> laps;
    double start = 0, elapsed = 0;
    bool animator = false;            // counting on its own frames
    std::optional<std::string> time;  // "lap_time"; unknown until its first frame
    std::string title;
};

// Look of a button as the theme draws it.
enum class Look { Default, Enabled, Disabled };

class Model {
public:
    // Translation of a message id in the current language.
    using Translate = std::function<std::string(const char*)>;

    // Texts that the view has not written yet show what the theme gives them.
    struct ThemeTexts {
        std::string bottomButton, lapTitle, lapCount, digitalLap1, digitalLap2;
    };

    Model(Translate tr, double clock, const ThemeTexts& theme)
        : clock(clock),
          bottomText(theme.bottomButton),
          lapTitle(theme.lapTitle),
          lapCount(theme.lapCount),
          digitalLap1(theme.digitalLap1),
          digitalLap2(theme.digitalLap2),
          _tr(std::move(tr)) {
        topText = _tr("WDS_SWT_BUTTON_START_ABB");
    }

    // What a person can do now.
    bool canTap() const { return !paused && !lapView; }
    bool canSwitchTheme() const { return canTap() && state == State::Reset; }
    bool lapTextTappable() const { return !analog && !laps.empty(); }

    void topTap() {
        switch (state) {
            case State::Reset:
            case State::Stop:
                _start();
                break;
            case State::Start:
                if (laps.size() >= kMaxLaps) bottomLook = Look::Disabled;
                _stop();
                break;
        }
    }

    void bottomTap() {
        switch (state) {
            case State::Reset:
                break;
            case State::Start:
                if (laps.size() < kMaxLaps)
                    _lap();
                else
                    bottomLook = Look::Disabled;
                break;
            case State::Stop:
                if (laps.size() >= kMaxLaps) topEnabled = false;
                _reset();
                break;
        }
    }

    // One frame of every running animator.
    void frame() {
        if (animator && !frozen) {
            const double total = (clock - start) + elapsed;
            _redraw(total);
            if (total >= kCap) {
                _stop();
                animator = false;
            }
        }
        if (lapView && lapView->animator) {
            const double total = (clock - lapView->start) + lapView->elapsed;
            lapView->time = timeText(total);
            if (total >= kCap) lapView->animator = false;
        }
    }

    void pause() {
        paused = true;
        if (state == State::Start) {
            lock = false;
            frozen = true;
        }
    }

    void resume() {
        paused = false;
        if (state == State::Start) {
            icon = true;
            lock = true;
            _redraw((clock - start) + elapsed);
            frozen = false;
        }
    }

    // After the process language changed.
    void languageChanged() {
        _buttons();
        if (!laps.empty()) lapTitle = _title(laps.size());
    }

    void switchTheme() {
        analog = !analog;
        _redraw(0);
    }

    // A tap on the digital lap lines; opens the lap view where they answer.
    void lapTextTap() {
        if (!lapTextTappable()) return;
        LapView view;
        view.laps = laps;
        view.start = start;
        view.elapsed = elapsed;
        view.animator = state != State::Stop;
        if (!view.animator) view.time = shownText();
        view.title = _title(laps.size());
        lapView = view;
    }

    void closeLapView() { lapView.reset(); }

    std::string shownText() const { return timeText(shown); }
    bool hoursShown() const { return shown >= 3600.0; }
    std::string lapTitleFor(size_t n) const { return _title(n); }

    State state = State::Reset;
    bool paused = false;
    bool analog = true;
    double clock;                   // s, the uptime the controller reads now
    double start = 0, elapsed = 0;  // s
    double lastLap = 0;             // s, running total at the latest lap
    double shown = 0;               // s, running total of the latest redraw
    bool animator = false, frozen = false;
    std::vector<Lap> laps;
    std::string topText, bottomText;
    bool topEnabled = true;
    Look bottomLook = Look::Default;
    std::string lapTitle, lapCount;
    std::string digitalLap1, digitalLap2;  // the two newest laps of the digital presentation
    bool lock = false, icon = false;
    std::optional<LapView> lapView;

private:
    void _start() {
        state = State::Start;
        lock = true;
        icon = true;
        start = clock;
        animator = true;
        frozen = false;
        _buttons();
    }

    void _stop() {
        state = State::Stop;
        lock = false;
        icon = false;
        elapsed = (clock - start) + elapsed;
        frozen = true;
        _buttons();
        if (elapsed >= kCap) topEnabled = false;
    }

    void _lap() {
        const double total = (clock - start) + elapsed;
        const double split = (total - lastLap) + kLapRounding;
        lastLap = total;
        char index[8];
        snprintf(index, sizeof(index), "%.2zu", laps.size() + 1);
        laps.push_back({index, timeText(split), timeText(total + kLapRounding)});
        lapCount = index;
        lapTitle = _title(laps.size());
        if (!analog) {
            digitalLap1 = _lapLine(laps.back());
            if (laps.size() > 1) digitalLap2 = _lapLine(laps[laps.size() - 2]);
        }
        if (laps.size() >= kMaxLaps) bottomLook = Look::Disabled;
    }

    void _reset() {
        state = State::Reset;
        lock = false;
        start = elapsed = lastLap = 0;
        laps.clear();
        if (!analog) digitalLap1 = digitalLap2 = "";
        _redraw(0);
        _buttons();
    }

    void _redraw(double total) { shown = total; }

    // Texts and looks of the buttons for the state, in the current language.
    void _buttons() {
        topEnabled = true;
        switch (state) {
            case State::Reset:
                topText = _tr("WDS_SWT_BUTTON_START_ABB");
                bottomLook = Look::Default;
                break;
            case State::Start:
                topText = _tr("WDS_SWT_BUTTON_STOP_ABB3");
                bottomText = _tr("WDS_SWT_BUTTON_LAP_ABB");
                bottomLook = laps.size() >= kMaxLaps ? Look::Disabled : Look::Enabled;
                break;
            case State::Stop:
                topText = _tr("WDS_SWT_BUTTON_RESUME_ABB");
                bottomText = _tr("WDS_SWT_BUTTON_RESET_ABB");
                bottomLook = Look::Enabled;
                break;
        }
    }

    static std::string _lapLine(const Lap& lap) { return lap.index + "   " + lap.split; }

    std::string _title(size_t n) const {
        if (n == 1) return _tr("WDS_SWT_HEADER_1_LAP_ABB");
        std::string title = _tr("WDS_SWT_HEADER_PS_LAPS_ABB");
        const size_t pos = title.find("%s");
        if (pos != std::string::npos) title.replace(pos, 2, std::to_string(n));
        return title;
    }

    Translate _tr;
};

}  // namespace stopwatch_model
