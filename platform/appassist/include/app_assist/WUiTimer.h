// Framework timers reached through weak pointers, so holders never touch a dead timer.
#pragma once

#include <Ecore.h>

#include <functional>
#include <memory>

namespace app_assist {

class WUiTimer;
// A weak reference to a framework timer: empty until a timer is assigned, expired once the timer
// ended (its callback returned false, it was destroyed, or the main loop shut down).
using WUiTimerWeakPtr = std::weak_ptr<WUiTimer>;

class WUiTimer {
public:
    // Return true to keep the timer, false to end it.
    using Callback = std::function<bool(void* data)>;

    // A timer calling cb every `interval` seconds on the main loop (Ecore must be initialised).
    // An expired pointer when the interval is negative or cb is empty.
    static WUiTimerWeakPtr addTimer(double interval, Callback cb, void* data);
    // A callback run when the main loop is idle, again at each idle while it returns true.
    static WUiTimerWeakPtr addIdler(Callback cb, void* data);
    // Ends the timer if it is alive and resets the pointer.
    static void destroy(WUiTimerWeakPtr& timer);
    // Ends every timer (the application framework calls it at shutdown).
    static void destroyAll();

    void freeze();
    void thaw();
    bool isFrozen() const;

    ~WUiTimer();
    WUiTimer(const WUiTimer&) = delete;
    WUiTimer& operator=(const WUiTimer&) = delete;

private:
    WUiTimer();
    static Eina_Bool _onTick(void* data);
    Ecore_Timer* _timer = nullptr;
    Ecore_Idler* _idler = nullptr;
    Callback _cb;
    void* _data = nullptr;
    bool _frozen = false;
};

}  // namespace app_assist
