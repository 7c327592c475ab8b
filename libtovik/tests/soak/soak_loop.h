// Waiting on the Ecore main loop without polling: the loop sleeps until a socket or a timer wakes
// it, and every event handler of the soak calls wake() so that the wait ends as soon as its
// condition holds.
#pragma once

#include <Ecore.h>

#include <functional>

namespace soak {

namespace detail {
inline const std::function<bool()>*& waitingFor() {
    static const std::function<bool()>* done = nullptr;
    return done;
}
}  // namespace detail

// Ends the current wait when its condition holds. Called by every handler that changes state.
inline void wake() {
    const std::function<bool()>* done = detail::waitingFor();
    if (done && (*done)()) ecore_main_loop_quit();
}

// Runs the loop until done() holds or `timeout` seconds have passed. Returns done(). Not to be
// called from inside an event handler.
inline bool runUntil(const std::function<bool()>& done, double timeout) {
    if (done()) return true;
    bool expired = false;
    Ecore_Timer* timer = ecore_timer_add(
        timeout,
        [](void* flag) -> Eina_Bool {
            *static_cast<bool*>(flag) = true;
            ecore_main_loop_quit();
            return ECORE_CALLBACK_CANCEL;
        },
        &expired);
    detail::waitingFor() = &done;
    ecore_main_loop_begin();
    detail::waitingFor() = nullptr;
    if (!expired) ecore_timer_del(timer);
    return done();
}

}  // namespace soak
