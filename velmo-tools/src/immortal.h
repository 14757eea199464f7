#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define VELMO_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define VELMO_LEAK_CHECKED 1
#endif
#endif

#ifdef VELMO_LEAK_CHECKED
#include <sanitizer/lsan_interface.h>
#endif

// The one T of the library, built on first use and never destroyed, so that it stays usable
// from static destructors and from threads still running while the process ends. The leak
// checker is told that it lives on by design: once the library that holds the only pointer to it
// is unloaded, it could not tell.
template <class T>
T& Immortal() {
    static T* const object = [] {
        T* const made = new T;
#ifdef VELMO_LEAK_CHECKED
        __lsan_ignore_object(made);
#endif
        return made;
    }();
    return *object;
}
