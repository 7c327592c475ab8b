/*
 * EventListener: the base through which an object receives the application events of the event
 * bus. Constructing the base registers the object with the EventManager singleton; destroying it
 * unregisters it, so a derived object receives events for exactly its lifetime.
 */
#ifndef STOPWATCH_EVENT_LISTENER_H
#define STOPWATCH_EVENT_LISTENER_H

class EventListener {
public:
    // The application events. The numbers are fixed: listeners may receive any of them.
    enum EventType {
        FONT_CHANGED = 0,
        COLOR_CHANGED = 1,
        TIME_CHANGED = 2,
        LANGUAGE_CHANGED = 3,
        REGION_FORMAT_CHANGED = 4,
        APP_PAUSED = 5,
        APP_RESUMED = 6,
    };

    // Registers this object with the bus.
    EventListener();
    // A copy is a listener of its own and registers itself as well.
    EventListener(const EventListener& other);
    EventListener& operator=(const EventListener& other) = default;
    // Unregisters this object from the bus.
    virtual ~EventListener();

    // Called on the main loop for every event sent while the object is registered.
    virtual void onEvent(EventType type) = 0;
};

#endif
