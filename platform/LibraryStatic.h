// Process-wide state kept in the library's own storage rather than on the
// heap. The object is built on first use and never destroyed, so it is still
// there for calls that arrive while a host shuts down; its owner empties it
// from an AtUnload hook, so a host that unloads the library gets every heap
// block back.
#pragma once

#include <new>

namespace platform {

template <typename T>
T& LibraryStatic() {
    alignas(T) static unsigned char bytes[sizeof(T)];
    static T* const object = new (bytes) T();
    return *object;
}

// Calls its hook when the library is unloaded (or the process ends). A
// namespace-scope object, so every platform's loader runs it.
class AtUnload {
public:
    explicit AtUnload(void (*hook)()) : hook(hook) {}
    ~AtUnload() { hook(); }
    AtUnload(const AtUnload&) = delete;
    AtUnload& operator=(const AtUnload&) = delete;

private:
    void (*hook)();
};

}  // namespace platform
