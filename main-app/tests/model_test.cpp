// Model-based test of the main view: random step sequences (fixed seeds) drive the real controller
// and its theme, and after every step the view must agree with the reference model. On a
// divergence the test prints the seed and the shortest failing prefix it finds by cutting steps.
//
// Frames come from a custom animator source, so a frame happens exactly where a step says and no
// canvas is rendered. Seeds and length: STOPWATCH_MODEL_SEEDS (20), STOPWATCH_MODEL_STEPS (2000),
// STOPWATCH_MODEL_FIRST_SEED (1).
#include <Ecore.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <sstream>

#include "EventManager.h"
#include "StopwatchDigitalLapViewController.h"
#include "StopwatchLapItem.h"
#include "StopwatchModelSteps.h"
#include "StopwatchTimerUtility.h"
#include "UiFixture.h"

using namespace stopwatch_model;

namespace {

// Every tap writes device state (haptic count, display lock, ongoing icon, usage log); over tens of
// thousands of steps the disk would set the pace, so the device roots of this test live in memory.
const bool kRootsInMemory = [] {
    if (access("/dev/shm", W_OK) == 0) setenv("WATCH_TEST_TMPDIR", "/dev/shm", 0);
    return true;
}();

constexpr long kStartUptimeCs = 10000;  // the fixture's clock, 100 s
long envOr(const char* name, long fallback) {
    const char* v = getenv(name);
    return v && *v ? strtol(v, nullptr, 10) : fallback;
}

const char* lookName(Look look) {
    switch (look) {
        case Look::Default:
            return "default";
        case Look::Enabled:
            return "enabled";
        case Look::Disabled:
            return "disabled";
    }
    return "?";
}

}  // namespace

class StopwatchUiModel : public StopwatchUiTest {
protected:
    void SetUp() override {
        StopwatchUiTest::SetUp();
        ecore_animator_source_set(ECORE_ANIMATOR_SOURCE_CUSTOM);
    }

    void TearDown() override {
        _setLanguage("en");
        ecore_animator_source_set(ECORE_ANIMATOR_SOURCE_TIMER);
        StopwatchUiTest::TearDown();
    }

    // A fresh main view at the starting clock, in English, and a model beside it.
    void freshWorld() {
        while (_navi->getViewCount() > 0) _navi->popTop();
        _setLanguage("en");
        _uptimeCs = kStartUptimeCs;
        setUptime(_uptimeCs / 100.0);
        pushMainView();
        const Model::ThemeTexts theme{partText("bottom_btn"), panelText("lap_title"),
                                      partText("lap_count"), partText("digital.lap.1"),
                                      partText("digital.lap.2")};
        _model.emplace([](const char* id) { return tr(id); },
                       StopwatchTimerUtility::getSystemTime(), theme);
        _language = 0;
    }

    // Plays one step on the view and the model; a step that a person could not take now is
    // skipped, so any cut of a sequence still runs.
    void apply(const Step& s) {
        Model& m = *_model;
        switch (s.kind) {
            case Kind::Top:
                if (!m.canTap()) return;
                clickTop();
                m.topTap();
                break;
            case Kind::Bottom:
                if (!m.canTap()) return;
                clickBottom();
                m.bottomTap();
                break;
            case Kind::LapText:
                if (!m.canTap()) return;
                click("digital.lap.touch.area");
                m.lapTextTap();
                break;
            case Kind::Advance:
                _uptimeCs += s.value;
                setUptime(_uptimeCs / 100.0);
                m.clock = StopwatchTimerUtility::getSystemTime();
                break;
            case Kind::Frame:
                // The theme's transitions run on loop time, which only the loop moves on.
                ecore_loop_time_set(ecore_time_get());
                ecore_animator_custom_tick();
                m.frame();
                break;
            case Kind::Pause:
                if (m.paused) return;
                EventManager::getInstance()->propagateEvent(EventListener::APP_PAUSED);
                m.pause();
                break;
            case Kind::Resume:
                if (!m.paused) return;
                EventManager::getInstance()->propagateEvent(EventListener::APP_RESUMED);
                m.resume();
                break;
            case Kind::Language:
                if (s.value == _language) return;
                _language = s.value;
                _setLanguage(kLanguages[s.value]);
                EventManager::getInstance()->propagateEvent(EventListener::LANGUAGE_CHANGED);
                m.languageChanged();
                break;
            case Kind::Theme:
                if (!m.canSwitchTheme()) return;
                evas_object_smart_callback_call(_vc->getMoreOptionLayout(), "item,clicked",
                                                _vc->getMoreOptionChangeThemeItem());
                m.switchTheme();
                break;
            case Kind::Back:
                if (!m.lapView || m.paused) return;
                _navi->onBackKey();
                m.closeLapView();
                break;
        }
        // Signals and messages to every edje object, not only the main layout: the loop, which
        // would deliver them, does not run between steps.
        edje_message_signal_process();
        flush();
        // Deleted objects leave the canvas only when it renders; collect them now and then,
        // without drawing.
        if (++_steps % 32 == 0) evas_norender(evas_object_evas_get(_vc->getLayout()));
    }

    // The first disagreement between the view and the model, or "" when they agree.
    std::string divergence() {
        std::ostringstream out;
        const Model& m = *_model;
        auto expect = [&](const char* what, const auto& actual, const auto& expected) {
            if (out.tellp() == 0 && !(actual == expected))
                out << what << ": view has \"" << actual << "\", model expects \"" << expected
                    << "\"";
        };
        expect("state", static_cast<int>(_vc->getState()), static_cast<int>(m.state));
        expect("elapsed time", _vc->getElapsedTime(), m.elapsed);
        _compareTime(expect);
        expect("top_btn", partText("top_btn"), m.topText);
        expect("bottom_btn", partText("bottom_btn"), m.bottomText);
        expect("top_btn look", std::string(_stateOf("top_btn") == "disabled" ? "disabled" : "on"),
               std::string(m.topEnabled ? "on" : "disabled"));
        expect("bottom_btn look", _stateOf("bottom_btn"), std::string(lookName(m.bottomLook)));
        _compareLaps(expect);
        expect("display lock", displayLockHolders() > 0, m.lock);
        expect("ongoing icon", ongoingIconShown(), m.icon);
        _compareLapView(expect);
        return out.str();
    }

    // Runs the steps on a fresh view; returns the index of the first step after which the view
    // diverged (-1 if none) and the divergence.
    long run(const std::vector<Step>& steps, std::string* why) {
        freshWorld();
        for (size_t i = 0; i < steps.size(); ++i) {
            apply(steps[i]);
            *why = divergence();
            if (!why->empty()) return static_cast<long>(i);
        }
        return -1;
    }

    // Cuts chunks, then single steps, from a failing sequence while it still fails, for at most
    // a minute.
    std::vector<Step> shrink(std::vector<Step> steps) {
        const double end = ecore_time_get() + 60.0;
        std::string why;
        for (size_t chunk = steps.size() / 2; chunk >= 1; chunk /= 2) {
            for (size_t i = 0; i < steps.size() && ecore_time_get() < end;) {
                std::vector<Step> cut(steps.begin(), steps.begin() + i);
                cut.insert(cut.end(), steps.begin() + std::min(i + chunk, steps.size()),
                           steps.end());
                const long at = run(cut, &why);
                if (at >= 0)
                    steps.assign(cut.begin(), cut.begin() + at + 1);
                else
                    i += chunk;
            }
        }
        return steps;
    }

    Model& model() { return *_model; }

private:
    template <typename Expect>
    void _compareTime(Expect& expect) {
        const Model& m = *_model;
        const std::string text = m.shownText();
        expect("running-time text", _vc->getTextTotalTime(), text);
        expect("panel lap_time", panelText("lap_time"), text);
        const Fields f = timeFields(m.shown);
        char field[16];
        const char* suffix = m.analog ? "" : ".digital";
        const struct {
            const char* part;
            long value;
        } parts[] = {{"minute", f.min}, {"second", f.sec}, {"msecond", f.cs}};
        for (const auto& p : parts) {
            snprintf(field, sizeof(field), "%.2ld", p.value);
            expect(p.part, partText((std::string(p.part) + suffix).c_str()), std::string(field));
        }
        const std::string hourPart = std::string("hour") + suffix;
        const bool hourShown = _partVisible(hourPart.c_str());
        if (m.hoursShown()) {
            expect("hour", partText(hourPart.c_str()), std::to_string(f.hour));
        }
        expect("hour digits shown", hourShown, m.hoursShown());
    }

    template <typename Expect>
    void _compareLaps(Expect& expect) {
        const Model& m = *_model;
        expect("lap index", static_cast<size_t>(_vc->getLapIndex()), m.laps.size());
        expect("lap_count", partText("lap_count"), m.lapCount);
        expect("panel lap_title", panelText("lap_title"), m.lapTitle);
        expect("digital.lap.1", partText("digital.lap.1"), m.digitalLap1);
        expect("digital.lap.2", partText("digital.lap.2"), m.digitalLap2);
        const bool listed = m.analog && !m.laps.empty();
        expect("lap rows", elm_genlist_items_count(_vc->getGenlist()),
               listed ? m.laps.size() + 1 : 0u);
        const std::vector<LapItemData>& kept = _vc->getLapItemDataList();
        expect("digital laps kept", kept.size(), m.analog ? 0u : m.laps.size());
        if (m.laps.empty()) return;
        const Lap& last = m.laps.back();
        if (listed) {
            void* row = elm_object_item_data_get(elm_genlist_first_item_get(_vc->getGenlist()));
            expect("newest row index", _rowText(row, "index"), last.index);
            expect("newest row split", _rowText(row, "lap_text"), _rowTime(last.split));
            expect("newest row total", _rowText(row, "lap_text_small"), _rowTime(last.total));
        } else if (!kept.empty()) {
            expect("newest lap index", kept.back().lapIndexString, last.index);
            expect("newest lap split", kept.back().partLapTime, last.split);
            expect("newest lap total", kept.back().totalLapTime, last.total);
        }
    }

    template <typename Expect>
    void _compareLapView(Expect& expect) {
        const Model& m = *_model;
        expect("views", _navi->getViewCount(), m.lapView ? 2u : 1u);
        if (!m.lapView || _navi->getViewCount() != 2) return;
        auto* view = dynamic_cast<StopwatchDigitalLapViewController*>(_navi->getTopView());
        expect("lap view on top", view != nullptr, true);
        if (view == nullptr) return;
        Evas_Object* edje = elm_layout_edje_get(view->getLayout());
        auto text = [&](const char* part) {
            const char* t = edje_object_part_text_get(edje, part);
            return std::string(t ? t : "");
        };
        if (m.lapView->time) expect("lap view lap_time", text("lap_time"), *m.lapView->time);
        expect("lap view lap_title", text("lap_title"), m.lapView->title);
        void* row = elm_object_item_data_get(elm_genlist_first_item_get(view->getGenlist()));
        expect("lap view newest row", _rowText(row, "index"), m.lapView->laps.back().index);
    }

    static std::string _rowText(void* row, const char* part) {
        char* t = row ? StopwatchLapItem::_getLapItemText(row, nullptr, part) : nullptr;
        std::string s = t ? t : "";
        free(t);
        return s;
    }

    // A lap time as a row shows it: behind a left-to-right mark, with ratio signs for colons.
    static std::string _rowTime(const std::string& time) {
        std::string s = "&#x200e;";
        for (char c : time) s += c == ':' ? std::string("\xE2\x88\xB6") : std::string(1, c);
        return s;
    }

    std::string _stateOf(const char* part) {
        const char* state = edje_object_part_state_get(_edje, part, nullptr);
        return state ? state : "";
    }

    // As the screen shows it: the running time lives in groups of its own, whose state changes
    // reach their objects when that group calculates, as it does before the canvas draws.
    bool _partVisible(const char* part) {
        const Evas_Object* o = edje_object_part_object_get(_edje, part);
        if (!o) return false;
        edje_object_calc_force(evas_object_smart_parent_get(o));
        return evas_object_visible_get(o);
    }

    static void _setLanguage(const char* language) {
        setenv("LANGUAGE", language, 1);
        elm_language_set("");
    }

    std::optional<Model> _model;
    long _uptimeCs = kStartUptimeCs;
    long _language = 0;
    long _steps = 0;
};

TEST_F(StopwatchUiModel, ViewAgreesWithTheModelOverRandomSequences) {
    const long seeds = envOr("STOPWATCH_MODEL_SEEDS", 20);
    const long length = envOr("STOPWATCH_MODEL_STEPS", 2000);
    const long first = envOr("STOPWATCH_MODEL_FIRST_SEED", 1);
    struct {
        int caps = 0, fullLaps = 0, hours = 0, lapViews = 0;
    } seen;
    for (long seed = first; seed < first + seeds; ++seed) {
        freshWorld();
        Generator gen(static_cast<unsigned>(seed));
        std::vector<Step> steps;
        std::string why;
        while (static_cast<long>(steps.size()) < length) {
            const size_t from = steps.size();
            gen.next(model(), &steps);
            for (size_t i = from; i < steps.size() && why.empty(); ++i) {
                const bool wasRunning = model().state == State::Start;
                const size_t lapsBefore = model().laps.size();
                apply(steps[i]);
                why = divergence();
                seen.caps += wasRunning && model().state == State::Stop && model().elapsed >= kCap;
                seen.fullLaps += lapsBefore < kMaxLaps && model().laps.size() == kMaxLaps;
                seen.hours += model().hoursShown();
                seen.lapViews += steps[i].kind == Kind::LapText && model().lapView;
                if (!why.empty()) steps.resize(i + 1);
            }
            if (!why.empty()) break;
        }
        if (why.empty()) continue;
        const std::string first_why = why;
        const std::vector<Step> shortest = shrink(steps);
        run(shortest, &why);
        std::ostringstream prefix;
        for (size_t i = 0; i < shortest.size();) {
            size_t same = 1;
            while (i + same < shortest.size() &&
                   describe(shortest[i + same]) == describe(shortest[i]))
                ++same;
            prefix << describe(shortest[i]);
            if (same > 1) prefix << " x" << same;
            prefix << ", ";
            i += same;
        }
        ADD_FAILURE() << "seed " << seed << ", step " << steps.size() << ": " << first_why
                      << "\nshortest failing prefix (" << shortest.size()
                      << " steps): " << prefix.str() << "\nwhich ends in: " << why;
        return;
    }
    printf(
        "%ld seeds x %ld steps: %d stops at the cap, %d times 99 laps, %d steps showing hours, "
        "%d lap views opened\n",
        seeds, length, seen.caps, seen.fullLaps, seen.hours, seen.lapViews);
}
