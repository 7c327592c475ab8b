// Owners of C handles. Each frees its handle when it goes out of scope, so early returns and
// error paths need no hand-written cleanup. Header only and free of any platform family, so that
// every family, the product code and the tools can share it; a family names the owner of its own
// handle type beside its header (bundle_handle.h, rpc_port_handle.h).
#pragma once

#include <unistd.h>

#include <utility>

namespace watch {

// Owns one handle of type T, released with Free unless it is Null. Move-only.
template <typename T, auto Free, T Null = T{}>
class UniqueHandle {
public:
    UniqueHandle() = default;
    explicit UniqueHandle(T handle) : _h(handle) {}
    ~UniqueHandle() { reset(); }
    UniqueHandle(UniqueHandle&& other) noexcept : _h(other.release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        reset(other.release());
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;

    T get() const { return _h; }
    explicit operator bool() const { return _h != Null; }

    // Gives the handle up without releasing it.
    T release() { return std::exchange(_h, Null); }

    // Releases the handle held, if any, and holds `handle` instead.
    void reset(T handle = Null) {
        T old = std::exchange(_h, handle);
        if (old != Null) Free(old);
    }

    // For C functions that hand out a new handle through a pointer
    // (`rpc_port_parcel_create(parcel.out())`): releases the handle held first.
    T* out() {
        reset();
        return &_h;
    }

private:
    T _h = Null;
};

inline void closeDescriptor(int fd) { ::close(fd); }

// A file descriptor; -1 holds none.
using UniqueFd = UniqueHandle<int, closeDescriptor, -1>;

}  // namespace watch
