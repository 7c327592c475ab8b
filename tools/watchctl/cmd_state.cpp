// watchctl state [--json] [--events]: the device state written by the device, feedback and
// reserved-screen families (display state, lock holders, haptic counts, ongoing icons).
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "command.h"
#include "json_text.h"
#include "watch_device_state.h"

namespace {

// The pattern is copied into a std::string, so the record does not keep the callback's pointer.
struct Haptic {
    std::string pattern;
    long long count;
};

// Collects everything first: holders of three locks, haptic counts, ongoing icons and, with
// --events, the event history. It then prints either one JSON line or text lines. Any unknown
// option is a usage error.
int runState(int argc, char** argv) {
    bool json = false, events = false;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--json") == 0)
            json = true;
        else if (strcmp(argv[i], "--events") == 0)
            events = true;
        else
            return watchctl::usageError("state",
                                        (std::string("unknown option ") + argv[i]).c_str());
    }

    const char* locks[] = {"display", "display_dim", "cpu"};
    std::vector<std::vector<watch_device_lock_holder>> holders;
    for (const char* lock : locks) {
        // Called with no buffer and capacity 0, this returns the holder count; a negative count is
        // a failure.
        int n = watch_device_lock_holders(lock, nullptr, 0);
        if (n < 0)
            return watchctl::failure("state", std::string("cannot read the ") + lock + " lock");
        // Four spare slots leave room for holders added between the two calls. The second count is
        // capped at the buffer size. For example, with a first count of 2 the buffer has 6 slots:
        // a second count of 3 keeps 3, and a second count of 9 keeps 6.
        std::vector<watch_device_lock_holder> h(static_cast<size_t>(n) + 4);
        n = watch_device_lock_holders(lock, h.data(), static_cast<int>(h.size()));
        h.resize(static_cast<size_t>(std::min<int>(n, static_cast<int>(h.size()))));
        holders.push_back(h);
    }
    std::vector<Haptic> haptics;
    watch_device_haptic_foreach(
        [](const char* pattern, long long count, void* d) {
            static_cast<std::vector<Haptic>*>(d)->push_back(Haptic{pattern, count});
        },
        &haptics);
    std::vector<watch_device_ongoing> icons;
    watch_device_ongoing_foreach(
        [](const watch_device_ongoing* icon, void* d) {
            static_cast<std::vector<watch_device_ongoing>*>(d)->push_back(*icon);
        },
        &icons);
    std::vector<watch_device_event> history;
    if (events)
        watch_device_events_foreach(
            [](const watch_device_event* ev, void* d) {
                static_cast<std::vector<watch_device_event>*>(d)->push_back(*ev);
            },
            &history);

    // The JSON is built by hand in a fixed key order: display_state, locks, haptic, ongoing, and
    // events only with --events. The (i ? "," : "") prefix puts commas between items only.
    if (json) {
        std::string out =
            "{\"display_state\":" + tooltext::jsonString(watch_device_display_state());
        out += ",\"locks\":{";
        for (size_t i = 0; i < holders.size(); i++) {
            out += (i ? "," : "") + tooltext::jsonString(locks[i]) + ":[";
            for (size_t j = 0; j < holders[i].size(); j++) {
                const auto& h = holders[i][j];
                // The literal is wrapped in std::string because adding two plain string literals
                // would not compile.
                out += (j ? "," : "") + std::string("{\"pid\":") + std::to_string(h.pid) +
                       ",\"since_ms\":" + std::to_string(h.since_ms) +
                       ",\"expires_ms\":" + std::to_string(h.expires_ms) + "}";
            }
            out += "]";
        }
        out += "},\"haptic\":{";
        for (size_t i = 0; i < haptics.size(); i++)
            out += (i ? "," : "") + tooltext::jsonString(haptics[i].pattern.c_str()) + ":" +
                   std::to_string(haptics[i].count);
        out += "},\"ongoing\":[";
        for (size_t i = 0; i < icons.size(); i++) {
            const auto& o = icons[i];
            out += (i ? "," : "") + std::string("{\"app_id\":") + tooltext::jsonString(o.app_id) +
                   ",\"icon\":" + tooltext::jsonString(o.icon) +
                   ",\"pid\":" + std::to_string(o.pid) +
                   ",\"alive\":" + (o.alive ? "true" : "false") + "}";
        }
        out += "]";
        if (events) {
            out += ",\"events\":[";
            for (size_t i = 0; i < history.size(); i++) {
                const auto& e = history[i];
                out += (i ? "," : "") + std::string("{\"time_ms\":") + std::to_string(e.time_ms) +
                       ",\"pid\":" + std::to_string(e.pid) +
                       ",\"event\":" + tooltext::jsonString(e.event) +
                       ",\"detail\":" + tooltext::jsonString(e.detail) + "}";
            }
            out += "]";
        }
        out += "}";
        printf("%s\n", out.c_str());
        return watchctl::kExitOk;
    }

    printf("display state: %s\n", watch_device_display_state());
    // Prints one line per holder. An expires_ms of 0 omits the "until" part, and a lock with no
    // holders prints "released".
    for (size_t i = 0; i < holders.size(); i++) {
        if (holders[i].empty()) {
            printf("%s lock: released\n", locks[i]);
            continue;
        }
        for (const auto& h : holders[i]) {
            if (h.expires_ms)
                printf("%s lock: held by pid %d (until %lld ms)\n", locks[i], (int)h.pid,
                       h.expires_ms);
            else
                printf("%s lock: held by pid %d\n", locks[i], (int)h.pid);
        }
    }
    if (haptics.empty()) printf("haptic: none\n");
    for (const auto& h : haptics) printf("haptic %s: %lld\n", h.pattern.c_str(), h.count);
    if (icons.empty()) printf("ongoing icons: none\n");
    for (const auto& o : icons)
        printf("ongoing icon %s: %s (pid %d%s)\n", o.app_id, o.icon, (int)o.pid,
               o.alive ? "" : ", process ended");
    // history is filled only with --events, so without it no event lines appear.
    for (const auto& e : history)
        printf("event %lld %d %s %s\n", e.time_ms, (int)e.pid, e.event, e.detail);
    return watchctl::kExitOk;
}

const watchctl::CommandRegistrar registrar{
    {"state", "[--json] [--events]",
     "Show the display state and lock, haptic counts and ongoing icons (--events: the history).",
     &runState, false}};

}  // namespace
