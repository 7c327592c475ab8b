#include "EventManager.h"

EventManager* EventManager::__instance = nullptr;

namespace {
// Nesting depth of propagateEvent (a listener may itself send an event from onEvent).
int g_deliveryDepth = 0;
// Set when a node was emptied during delivery and waits to be unlinked.
bool g_hasRemoved = false;
}  // namespace

EventManager* EventManager::getInstance() {
    if (__instance == nullptr) __instance = new EventManager();
    return __instance;
}

EventManager::EventManager() : mListenerList(nullptr) {}

EventManager::~EventManager() { g_list_free(mListenerList); }

void EventManager::addListener(EventListener* listener) {
    mListenerList = g_list_append(mListenerList, listener);
}

void EventManager::removeListener(EventListener* listener) {
    // Emptied nodes (null data) never match a listener, so "the first entry" stays the first live
    // one.
    if (listener == nullptr) return;
    GList* node = g_list_find(mListenerList, listener);
    if (node == nullptr) return;
    if (g_deliveryDepth > 0) {
        // A walk may be standing on this node or about to step onto it: keep the node, drop the
        // listener.
        node->data = nullptr;
        g_hasRemoved = true;
        return;
    }
    mListenerList = g_list_delete_link(mListenerList, node);
}

void EventManager::propagateEvent(EventListener::EventType type) {
    ++g_deliveryDepth;
    for (GList* node = mListenerList; node != nullptr; node = node->next) {
        // The successor is read only after the call, so a listener appended during delivery
        // receives this event too.
        auto* listener = static_cast<EventListener*>(node->data);
        if (listener != nullptr) listener->onEvent(type);
    }
    if (--g_deliveryDepth == 0 && g_hasRemoved) {
        g_hasRemoved = false;
        mListenerList = g_list_remove_all(mListenerList, nullptr);
    }
}
