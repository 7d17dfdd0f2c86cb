// The entry point of a DLL, which the loader calls in place of DllMain: at
// process attach it builds the module's static objects and then calls
// DllMain; at process detach it calls DllMain and then destroys the static
// objects, newest first (exit_list.cpp). Thread attach and detach go to
// DllMain alone (the plug-in switches them off).

#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include "runtime/msvc/startup.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved);

namespace {

bool buildStaticObjects() {
    if (!msvc_startup::initializeExitList()) {
        return false;
    }
    try {
        msvc_startup::runStaticInitializers();
    } catch (...) {
        // A static object that could not be built fails the load: what was
        // built is destroyed again, and LoadLibrary answers null.
        msvc_startup::runExitList();
        return false;
    }
    return true;
}

}  // namespace

extern "C" BOOL WINAPI _DllMainCRTStartup(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH) {
        if (!buildStaticObjects()) {
            return FALSE;
        }
        if (DllMain(instance, reason, reserved) == FALSE) {
            msvc_startup::runExitList();
            return FALSE;
        }
        return TRUE;
    }
    const BOOL result = DllMain(instance, reason, reserved);
    if (reason == DLL_PROCESS_DETACH) {
        msvc_startup::runExitList();
    }
    return result;
}
