// DllMain for DLLs that have none of their own (the stand-in host library):
// nothing to do at any notification. A DLL that defines DllMain never links
// this one.

#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE /*instance*/, DWORD /*reason*/, LPVOID /*reserved*/) {
    return TRUE;
}
