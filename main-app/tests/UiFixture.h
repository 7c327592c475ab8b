// In-process fixture for the stopwatch UI on the buffer engine: the build tree's package is
// registered in the case's device root, the clock is a fake uptime file, the real main view is
// pushed on a real naviframe, and every signal reaching the main layout is recorded.
#pragma once

#include <Elementary.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "StopwatchViewController.h"
#include "app_assist/WNaviframeController.h"
#include "app_assist/WWindowController.h"

struct UsageRecord {
    std::string feature;
    std::string extra;  // "(null)" when the record had none
    bool operator==(const UsageRecord& o) const { return feature == o.feature && extra == o.extra; }
};
std::ostream& operator<<(std::ostream& os, const UsageRecord& r);

class StopwatchUiTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes the fake uptime file: the stopwatch clock now reads `seconds`.
    void setUptime(double seconds);
    // The buttons as the theme reports them: a click on the receiver part.
    void clickTop();
    void clickBottom();
    void click(const char* source);
    // Calculates the layouts and renders the canvas once.
    void render();
    // Delivers queued edje messages and signals of the main layout.
    void flush();
    // Runs the loop until the next frame of the running stopwatch has drawn `total` seconds.
    bool waitForTimeText(const std::string& text, double timeout = 5.0);

    // Signals of the controller's vocabulary recorded since the last call (source "*").
    std::vector<std::string> takeSignals();
    std::string partText(const char* part) const;
    std::string panelText(const char* part) const;
    std::vector<UsageRecord> usageLog() const;

    // Device state of this process.
    int displayLockHolders() const;
    bool ongoingIconShown() const;
    int deviceEvents(const char* event, const char* detailPrefix) const;

    // The rendered canvas inside a region, one ARGB word a pixel, row by row (call render() first).
    std::vector<uint32_t> pixels(int x, int y, int w, int h) const;

    // The map that turns a hand, or null when it has none.
    static const Evas_Map* handMap(Evas_Object* hand);
    // Angle in degrees (0..360) of a hand's map, or -1 when it has none.
    static double handAngle(Evas_Object* hand);

    // Builds a new main view (the fixture builds one in SetUp).
    void pushMainView();

    app_assist::WWindowController* _window = nullptr;
    app_assist::WNaviframeController* _navi = nullptr;
    StopwatchViewController* _vc = nullptr;
    Evas_Object* _edje = nullptr;
    std::vector<std::pair<std::string, std::string>> _signals;

private:
    static void _onSignal(void* data, Evas_Object* obj, const char* emission, const char* source);
};

// The package of the build tree registered in the case's device root, the application id set,
// English texts, region en_US with the 24-hour clock, the screen reader off and uptime 100 s.
void prepareUiEnvironment();

// Translations of the English message ids, read from the staged catalogue.
std::string tr(const char* msgid);
