// A stopped face through the relayouts a watch meets: a language change, a window resize and a
// theme reload must leave every pixel of the face where the reading put it.
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <utility>

#include "EventManager.h"
#include "UiFixture.h"
#include "watch_test.h"

namespace {

// The face below the current-time text, which a language change may rewrite at a minute tick.
const int kFaceX = 0, kFaceY = 100, kFaceW = 360, kFaceH = 260;

void changeLanguage(const char* language) {
    setenv("LANGUAGE", language, 1);
    elm_language_set("");
    EventManager::getInstance()->propagateEvent(EventListener::LANGUAGE_CHANGED);
}

int differingPixels(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    if (a.size() != b.size()) return static_cast<int>(std::max(a.size(), b.size()));
    int n = 0;
    for (size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
    return n;
}

}  // namespace

class StopwatchUiRelayout : public StopwatchUiTest {
protected:
    std::vector<uint32_t> face() { return pixels(kFaceX, kFaceY, kFaceW, kFaceH); }
    // Renders until two frames 50 ms apart agree (the buttons fade between their colours).
    void settle() {
        render();
        std::vector<uint32_t> last = face();
        watch::test::runLoopUntil(
            [&] {
                watch::test::runLoopFor(0.05);
                render();
                std::vector<uint32_t> now = face();
                const bool same = now == last;
                last = std::move(now);
                return same;
            },
            3.0);
    }
    // Replaces the view by a new one, reset at uptime 100.
    void renewView() {
        _navi->popTop();
        setUptime(100.0);
        pushMainView();
    }
};

TEST_F(StopwatchUiRelayout, StoppedFaceKeepsItsHandsThroughEveryRelayout) {
    Evas_Object* win = _window->getWindowObj();
    const struct {
        const char* name;
        std::function<void()> relayout;
    } cases[] = {
        {"language change and back",
         [] {
             changeLanguage("de");
             changeLanguage("en");
         }},
        {"window resize and back",
         [&] {
             evas_object_resize(win, 300, 300);
             settle();
             evas_object_resize(win, 360, 360);
         }},
        {"theme reload", [] { elm_theme_flush(nullptr); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        renewView();
        clickTop();  // start at 100 s
        setUptime(105.0);
        ASSERT_TRUE(waitForTimeText("00:05.00"));
        clickBottom();  // lap at 5 s: the mark hand shows and counts from 30 degrees
        setUptime(121.5);
        ASSERT_TRUE(waitForTimeText("00:21.50"));
        clickTop();  // stop: second hand at 129 degrees, mark hand at 99
        settle();
        ASSERT_NEAR(handAngle(_vc->getSecondAnimator()), 129.0, 0.5);
        ASSERT_NEAR(handAngle(_vc->getMarkAnimator()), 99.0, 0.5);
        const std::vector<uint32_t> stopped = face();
        ASSERT_EQ(stopped.size(), static_cast<size_t>(kFaceW * kFaceH));

        c.relayout();
        settle();
        EXPECT_EQ(differingPixels(face(), stopped), 0);
        EXPECT_NEAR(handAngle(_vc->getSecondAnimator()), 129.0, 0.5);
        EXPECT_NEAR(handAngle(_vc->getMarkAnimator()), 99.0, 0.5);
        EXPECT_EQ(_vc->getTextTotalTime(), "00:21.50");
    }
}
