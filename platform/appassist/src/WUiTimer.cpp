/*
 * Wraps Ecore timers and idlers in WUiTimer objects owned by a process-wide registry. Callers hold
 * only weak references, which expire once the timer ends, is destroyed, or destroyAll() clears the
 * registry. _onTick forwards each Ecore callback to the stored callback and removes the entry when
 * that callback returns false.
 */
#include "app_assist/WUiTimer.h"

#include <algorithm>
#include <vector>

#include "app_assist_log.h"

namespace app_assist {

namespace {
// The owners of every live timer; holders only keep weak pointers.
std::vector<std::shared_ptr<WUiTimer>>& registry() {
    static std::vector<std::shared_ptr<WUiTimer>> r;
    return r;
}

std::shared_ptr<WUiTimer> take(WUiTimer* raw) {
    auto& r = registry();
    // Returns the removed owner so the object lives until the caller drops it; an unknown pointer
    // gives null.
    auto it = std::find_if(r.begin(), r.end(), [&](const auto& p) { return p.get() == raw; });
    if (it == r.end()) return nullptr;
    std::shared_ptr<WUiTimer> keep = *it;
    r.erase(it);
    return keep;
}
}  // namespace

WUiTimer::WUiTimer() = default;

WUiTimer::~WUiTimer() {
    if (_timer) ecore_timer_del(_timer);
    if (_idler) ecore_idler_del(_idler);
}

Eina_Bool WUiTimer::_onTick(void* data) {
    auto* raw = static_cast<WUiTimer*>(data);
    std::shared_ptr<WUiTimer> self;
    // The local owner keeps the object alive while the callback runs, even if the callback
    // destroys it.
    for (const auto& p : registry())
        if (p.get() == raw) self = p;
    if (!self) return ECORE_CALLBACK_CANCEL;
    Callback cb = self->_cb;
    bool keep = cb(self->_data);
    if (keep && (self->_timer || self->_idler)) return ECORE_CALLBACK_RENEW;
    // Ended: Ecore drops its side when we return CANCEL.
    if (self->_timer || self->_idler) {
        // Handles are cleared so the destructor leaves alone what Ecore drops on CANCEL. E.g. a
        // callback returning ++ticks < 3 ends on its third tick, and its reference expires.
        self->_timer = nullptr;
        self->_idler = nullptr;
        take(raw);
    }
    return ECORE_CALLBACK_CANCEL;
}

WUiTimerWeakPtr WUiTimer::addTimer(double interval, Callback cb, void* data) {
    // A negative interval or an empty callback gives an already expired reference.
    if (interval < 0 || !cb) {
        AA_LOG_E("addTimer: bad interval or no callback");
        return {};
    }
    std::shared_ptr<WUiTimer> t(new WUiTimer());
    t->_cb = std::move(cb);
    t->_data = data;
    t->_timer = ecore_timer_add(interval, _onTick, t.get());
    if (!t->_timer) {
        AA_LOG_E("addTimer: no timer (is Ecore initialised?)");
        return {};
    }
    registry().push_back(t);
    return t;
}

WUiTimerWeakPtr WUiTimer::addIdler(Callback cb, void* data) {
    if (!cb) return {};
    std::shared_ptr<WUiTimer> t(new WUiTimer());
    // Runs once: the callback's result only decides whether it runs at the next idle again.
    t->_cb = std::move(cb);
    t->_data = data;
    t->_idler = ecore_idler_add(_onTick, t.get());
    if (!t->_idler) return {};
    registry().push_back(t);
    return t;
}

void WUiTimer::destroy(WUiTimerWeakPtr& timer) {
    // The owner returned by take is released at the end of this statement, and the destructor then
    // deletes the Ecore handle unless _onTick still holds the object; an empty reference is only
    // reset.
    if (std::shared_ptr<WUiTimer> t = timer.lock()) take(t.get());
    timer.reset();
}

void WUiTimer::destroyAll() {
    std::vector<std::shared_ptr<WUiTimer>> all;
    // The registry is emptied before the timers are destroyed.
    all.swap(registry());
    all.clear();
}

void WUiTimer::freeze() {
    // Only timers are frozen in Ecore, and repeated calls freeze once; an idler just records the
    // flag.
    if (_timer && !_frozen) ecore_timer_freeze(_timer);
    _frozen = true;
}

void WUiTimer::thaw() {
    if (_timer && _frozen) ecore_timer_thaw(_timer);
    _frozen = false;
}

bool WUiTimer::isFrozen() const { return _frozen; }

}  // namespace app_assist
