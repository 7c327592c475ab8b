/*
 * Ties each object's registration with the EventManager singleton to its construction, copy
 * construction and destruction.
 */
#include "EventListener.h"

#include "EventManager.h"

EventListener::EventListener() { EventManager::getInstance()->addListener(this); }

EventListener::EventListener(const EventListener&) {
    EventManager::getInstance()->addListener(this);
}

EventListener::~EventListener() { EventManager::getInstance()->removeListener(this); }
