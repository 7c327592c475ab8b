/*
 * EventManager: the process-wide, synchronous broadcast of application events to every live
 * EventListener, in registration order. Main loop only; nothing is locked.
 *
 * Listeners may be added or removed while an event is being delivered, including a listener
 * removing or destroying itself from its own onEvent: a listener appended during delivery receives
 * the event being delivered, a listener removed before the walk reaches it does not.
 */
#ifndef STOPWATCH_EVENT_MANAGER_H
#define STOPWATCH_EVENT_MANAGER_H

#include <glib.h>

#include "EventListener.h"

class EventManager {
public:
    // The one instance, created on first use and never destroyed.
    static EventManager* getInstance();

    virtual ~EventManager();

    // Appends the listener; no check for duplicates or null.
    void addListener(EventListener* listener);
    // Removes the first entry holding the listener; an unknown pointer is ignored.
    void removeListener(EventListener* listener);
    // Calls onEvent(type) on every registered listener, in list order.
    void propagateEvent(EventListener::EventType type);

private:
    EventManager();
    EventManager(const EventManager&) = delete;
    EventManager& operator=(const EventManager&) = delete;

    // EventListener pointers in registration order; not owned. While an event is being delivered,
    // a removed entry keeps its node with a null pointer so that the walk never steps from a freed
    // node; such nodes are unlinked when the outermost delivery ends.
    GList* mListenerList;

    static EventManager* __instance;
};

#endif
