/*
 * Tests the `EventManager` singleton with `Recorder` listeners that log each delivery as
 * "name:number". The tests show that a listener joins the bus on construction and leaves on
 * destruction. They expect delivery in registration order, one delivery per duplicate entry,
 * delivery of the current event to listeners created during it, and no delivery to listeners
 * destroyed during a pass, nested passes included. All cases share one bus, so any listener left
 * registered would show up in later logs.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "EventListener.h"
#include "EventManager.h"

namespace {

using Log = std::vector<std::string>;

// Records "<name>:<event>" for every event and runs an optional action from inside onEvent.
class Recorder : public EventListener {
public:
    // The log is held by reference and must outlive the recorder.
    Recorder(std::string name, Log& log) : _name(std::move(name)), _log(log) {}
    void onEvent(EventType type) override {
        _log.push_back(_name + ":" + std::to_string(type));
        // The action runs after the entry is logged, so a recorder that destroys another still
        // appears in the log first.
        if (onEventAction) onEventAction(type);
    }
    std::function<void(EventType)> onEventAction;

private:
    std::string _name;
    Log& _log;
};

// The expected logs spell events as numbers, for example `APP_PAUSED` as 5, so these values are
// fixed here.
static_assert(EventListener::FONT_CHANGED == 0 && EventListener::COLOR_CHANGED == 1 &&
                  EventListener::TIME_CHANGED == 2 && EventListener::LANGUAGE_CHANGED == 3 &&
                  EventListener::REGION_FORMAT_CHANGED == 4 && EventListener::APP_PAUSED == 5 &&
                  EventListener::APP_RESUMED == 6,
              "event numbers are fixed");

EventManager* bus() { return EventManager::getInstance(); }

TEST(EventManagerTest, SingletonIsStable) {
    EXPECT_NE(bus(), nullptr);
    EXPECT_EQ(bus(), EventManager::getInstance());
}

TEST(EventManagerTest, NoListenersAndUnknownRemovalDoNothing) {
    Log log;
    bus()->propagateEvent(EventListener::APP_PAUSED);
    Recorder stranger("x", log);
    // The first removal undoes the registration made by construction. The second call and the
    // `nullptr` call find no entry and must change nothing.
    bus()->removeListener(&stranger);  // now unregistered
    bus()->removeListener(&stranger);  // not in the list: ignored
    bus()->removeListener(nullptr);
    bus()->propagateEvent(EventListener::APP_RESUMED);
    EXPECT_TRUE(log.empty());
}

TEST(EventManagerTest, DeliversInConstructionOrderForItsLifetime) {
    Log log;
    auto first = std::make_unique<Recorder>("first", log);
    auto second = std::make_unique<Recorder>("second", log);
    bus()->propagateEvent(EventListener::APP_PAUSED);
    // No `addListener` call is made: construction alone registered both recorders, in creation
    // order.
    EXPECT_EQ(log, (Log{"first:5", "second:5"}));

    log.clear();
    first.reset();
    bus()->propagateEvent(EventListener::APP_RESUMED);
    EXPECT_EQ(log, (Log{"second:6"}));

    log.clear();
    second.reset();
    bus()->propagateEvent(EventListener::LANGUAGE_CHANGED);
    EXPECT_TRUE(log.empty());
}

TEST(EventManagerTest, VocabularyWithoutProducerStillReachesListeners) {
    Log log;
    Recorder r("r", log);
    for (auto type : {EventListener::FONT_CHANGED, EventListener::COLOR_CHANGED,
                      EventListener::TIME_CHANGED, EventListener::REGION_FORMAT_CHANGED})
        bus()->propagateEvent(type);
    // Events in this list are delivered in call order. 3 is absent only because `LANGUAGE_CHANGED`
    // was not sent.
    EXPECT_EQ(log, (Log{"r:0", "r:1", "r:2", "r:4"}));
}

TEST(EventManagerTest, RegisteredTwiceReceivesTwiceUntilOneRemoval) {
    Log log;
    Recorder a("a", log);
    Recorder b("b", log);
    // `a` is already registered by its constructor, so this call adds a second entry at the end.
    bus()->addListener(&a);  // a, b, a
    bus()->propagateEvent(EventListener::APP_PAUSED);
    EXPECT_EQ(log, (Log{"a:5", "b:5", "a:5"}));

    log.clear();
    // Only the earliest matching entry goes. The order becomes b, a, and `a`'s destructor later
    // removes the remaining entry.
    bus()->removeListener(&a);  // removes the first entry only: b, a
    bus()->propagateEvent(EventListener::APP_PAUSED);
    EXPECT_EQ(log, (Log{"b:5", "a:5"}));
}

TEST(EventManagerTest, ListenerCreatedDuringDeliveryReceivesTheSameEvent) {
    Log log;
    Recorder creator("creator", log);
    std::unique_ptr<Recorder> created;
    creator.onEventAction = [&](EventListener::EventType) {
        // The guard creates one listener only. It registers during the pass and must still receive
        // `LANGUAGE_CHANGED` from that same pass.
        if (!created) created = std::make_unique<Recorder>("created", log);
    };
    bus()->propagateEvent(EventListener::LANGUAGE_CHANGED);
    EXPECT_EQ(log, (Log{"creator:3", "created:3"}));

    log.clear();
    bus()->propagateEvent(EventListener::APP_RESUMED);
    EXPECT_EQ(log, (Log{"creator:6", "created:6"}));
}

// Removal during delivery must neither step from a freed node nor reach a destroyed listener.
TEST(EventManagerTest, ListenersDestroyedDuringDelivery) {
    struct Case {
        const char* what;
        // Index of the listener whose onEvent destroys, and the index it destroys.
        int actor;
        int victim;
        Log expected;
    };
    // Example: in "destroys the next one", l0 resets l1 before l1 is reached, so only l0 and l2
    // log. In "destroys an earlier one", l2 removes l0 after l0 has already logged.
    const Case cases[] = {
        {"destroys itself", 1, 1, {"l0:5", "l1:5", "l2:5"}},
        {"destroys the next one", 0, 1, {"l0:5", "l2:5"}},
        {"destroys the last one from the middle", 1, 2, {"l0:5", "l1:5"}},
        {"destroys an earlier one", 2, 0, {"l0:5", "l1:5", "l2:5"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Log log;
        std::unique_ptr<Recorder> l[3];
        for (int i = 0; i < 3; ++i) l[i] = std::make_unique<Recorder>("l" + std::to_string(i), log);
        // The lambda captures by reference; `c` stays valid because the loop variable lives across
        // the whole event.
        l[c.actor]->onEventAction = [&l, &c](EventListener::EventType) { l[c.victim].reset(); };
        bus()->propagateEvent(EventListener::APP_PAUSED);
        EXPECT_EQ(log, c.expected);

        // The bus holds exactly the survivors afterwards.
        log.clear();
        for (auto& p : l)
            if (p) p->onEventAction = nullptr;
        bus()->propagateEvent(EventListener::APP_RESUMED);
        Log survivors;
        for (int i = 0; i < 3; ++i)
            if (l[i]) survivors.push_back("l" + std::to_string(i) + ":6");
        EXPECT_EQ(log, survivors);
    }
}

TEST(EventManagerTest, NestedDeliveryWithRemoval) {
    Log log;
    Recorder sender("sender", log);
    auto victim = std::make_unique<Recorder>("victim", log);
    Recorder tail("tail", log);
    bool nested = false;
    // The sender sends another event from inside delivery; during that one the victim goes away.
    sender.onEventAction = [&](EventListener::EventType) {
        // The sender also receives the inner `TIME_CHANGED`; the flag stops it from sending again.
        if (nested) return;
        nested = true;
        bus()->propagateEvent(EventListener::TIME_CHANGED);
    };
    tail.onEventAction = [&](EventListener::EventType type) {
        if (type == EventListener::TIME_CHANGED) victim.reset();
    };
    bus()->propagateEvent(EventListener::APP_PAUSED);
    // Trace: sender gets 5 and sends 2. The inner pass reaches sender, victim and tail, and tail
    // destroys victim. The outer pass then skips victim and reaches tail with 5.
    EXPECT_EQ(log, (Log{"sender:5", "sender:2", "victim:2", "tail:2", "tail:5"}));

    log.clear();
    bus()->propagateEvent(EventListener::APP_RESUMED);
    EXPECT_EQ(log, (Log{"sender:6", "tail:6"}));
}

TEST(EventManagerTest, CopiedListenerIsRegisteredOnItsOwn) {
    Log log;
    Recorder a("a", log);
    {
        // The implicit copy shares the name and log, so two "a:5" entries appear. Leaving the
        // block removes only the copy's entry.
        Recorder copy(a);
        bus()->propagateEvent(EventListener::APP_PAUSED);
        EXPECT_EQ(log, (Log{"a:5", "a:5"}));
    }
    log.clear();
    bus()->propagateEvent(EventListener::APP_PAUSED);
    EXPECT_EQ(log, (Log{"a:5"}));
}

}  // namespace
