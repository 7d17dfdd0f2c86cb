// The plug-in DLL's entry point. The C runtime's start-up code has already
// built the library's static objects (and queued their destruction) when it
// calls this for the process attach, and runs the exit list after the
// process detach.
//
// The library starts no threads and keeps nothing per thread, so it asks the
// loader not to call it when threads start or end: a renderer that starts and
// ends worker threads per frame then does not visit the library, under the
// loader lock, for every one of them.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#if defined(__MINGW32__)
// The loader refuses DisableThreadLibraryCalls (ERROR_MOD_NOT_FOUND) for a
// module with a TLS directory, since its TLS callbacks must see every thread.
// MinGW-w64's DLL start-up code gives every DLL one: its only reference into
// the runtime's TLS support is this callback pointer, which it calls when set.
// Defined here as null, the TLS support is not linked and the DLL has no TLS
// directory. Nothing in the library needs it: the compiler uses emulated
// thread-local storage, which works without callbacks. What the C++ runtime
// keeps per thread (its exception state, made on a thread's first exception
// inside the library) is then not reclaimed when that thread ends.
extern "C" const PIMAGE_TLS_CALLBACK __dyn_tls_init_callback = nullptr;
#endif

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
    if (reason == DLL_PROCESS_ATTACH) {
        DisableThreadLibraryCalls(instance);
    }
    return TRUE;
}
