// Registration of application-event handlers (language changed, region format changed ...).
#pragma once

#include <app_event.h>

#include <functional>
#include <vector>

namespace app_assist {

// Handlers run on the main loop, once per event, while the WAppEventHandler object lives; the
// destructor removes them. Several handlers may be added to one object.
class WAppEventHandler {
public:
    using Handler = std::function<void(app_event_info_h eventInfo, void* userData)>;

    WAppEventHandler();
    ~WAppEventHandler();

    // 0, or APP_ERROR_INVALID_PARAMETER for an unknown type or an empty handler.
    int addEventHandler(app_event_type_e eventType, Handler handler, void* userData);
    // Removes every handler of this object.
    void removeEventHandler();

    // Delivers an event to every live handler registered for its type (the framework calls it;
    // tests may too). Returns how many handlers ran.
    static int raise(app_event_type_e eventType, app_event_info_h eventInfo);

    WAppEventHandler(const WAppEventHandler&) = delete;
    WAppEventHandler& operator=(const WAppEventHandler&) = delete;

private:
    struct Entry {
        app_event_type_e type;
        Handler handler;
        void* userData;
        unsigned id;
    };
    std::vector<Entry> _entries;
};

}  // namespace app_assist
