/*
 * Keeps per-object lists of event callbacks plus one process-wide list of registration ids.
 * raise() delivers an event to every registration that is still listed when its turn comes.
 * addEventHandler appends to both lists under a fresh id. removeEventHandler, which the destructor
 * also runs, drops the object's ids from the global list.
 */
#include "app_assist/WAppEventHandler.h"

#include <algorithm>

#include "app_assist_log.h"

namespace app_assist {

namespace {
// Every live registration, by id (ids are never reused, so a handler removed during delivery is
// skipped).
struct Registration {
    unsigned id;
    WAppEventHandler* owner;
};
std::vector<Registration> g_registrations;
unsigned g_nextId = 1;
}  // namespace

WAppEventHandler::WAppEventHandler() = default;

WAppEventHandler::~WAppEventHandler() { removeEventHandler(); }

int WAppEventHandler::addEventHandler(app_event_type_e eventType, Handler handler, void* userData) {
    // Valid types run from APP_EVENT_LOW_MEMORY up to but not including APP_EVENT_MAX, so
    // APP_EVENT_MAX itself is refused.
    if (eventType < APP_EVENT_LOW_MEMORY || eventType >= APP_EVENT_MAX || !handler) {
        AA_LOG_E("addEventHandler: bad event type %d or empty handler", (int)eventType);
        return APP_ERROR_INVALID_PARAMETER;
    }
    unsigned id = g_nextId++;
    _entries.push_back(Entry{eventType, std::move(handler), userData, id});
    g_registrations.push_back(Registration{id, this});
    return APP_ERROR_NONE;
}

void WAppEventHandler::removeEventHandler() {
    for (const Entry& e : _entries)
        g_registrations.erase(std::remove_if(g_registrations.begin(), g_registrations.end(),
                                             [&](const Registration& r) { return r.id == e.id; }),
                              g_registrations.end());
    _entries.clear();
}

int WAppEventHandler::raise(app_event_type_e eventType, app_event_info_h eventInfo) {
    // Iterates a copy: registrations added by a running handler wait for the next raise, while
    // removals are caught by the live check below.
    std::vector<Registration> snapshot = g_registrations;
    int ran = 0;
    for (const Registration& r : snapshot) {
        // Still registered?
        auto live = std::find_if(g_registrations.begin(), g_registrations.end(),
                                 [&](const Registration& x) { return x.id == r.id; });
        if (live == g_registrations.end()) continue;
        for (const Entry& e : r.owner->_entries) {
            if (e.id != r.id || e.type != eventType) continue;
            Handler h = e.handler;  // the handler may remove itself while it runs
            void* ud = e.userData;
            // Runs from local copies because removeEventHandler inside the callback clears
            // _entries; the break right after keeps the loop from touching that cleared vector.
            h(eventInfo, ud);
            ran++;
            break;
        }
    }
    // The number of callbacks that ran, e.g. 0 when none is registered for the type.
    return ran;
}

}  // namespace app_assist
