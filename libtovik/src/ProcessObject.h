// The library's process-wide objects: each is created on first use by a once-only initialiser
// with a non-throwing allocation and never destroyed. An allocation (or constructor) failure
// leaves the object absent for the life of the process; every access then sees nullptr.
#pragma once

#include <pthread.h>

#include <new>

namespace tovik {

template <class T>
class ProcessObject {
public:
    static T* get() {
        pthread_once(&_once, &ProcessObject::_create);
        return _instance;
    }

private:
    static void _create() {
        try {
            _instance = new (std::nothrow) T();
        } catch (...) {
            _instance = nullptr;
        }
    }
    static inline pthread_once_t _once = PTHREAD_ONCE_INIT;
    static inline T* _instance = nullptr;
};

}  // namespace tovik
