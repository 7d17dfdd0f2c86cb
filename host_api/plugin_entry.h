#pragma once

class PluginLibDesc;

// The one function that a plug-in library exports. A host finds it by this
// name alone (no C++ decoration), calls it without arguments and gets the
// library's one library descriptor (host_api/plugin_lib_desc.h). It does
// nothing else: every call while the library is loaded answers the same
// non-null pointer, from any thread. The descriptor belongs to the library.
//
// A library builds its static objects when it is loaded and registers
// nothing with the host then; everything after the load is started by the
// host through this function and the descriptors' tables. A host may load
// the library more than once (each handle finds the same function) and may
// unload it once nothing of it is in use; loaded again, the library builds
// its objects anew and answers as before.
using GetLibDescFunction = PluginLibDesc* (*)();

// The exported name, as a host passes it to dlsym or GetProcAddress.
inline constexpr char kGetLibDescSymbol[] = "getLibDesc";

// What a plug-in library puts before its definition of the entry point:
//     ZOLMI_PLUGIN_EXPORT PluginLibDesc* getLibDesc() { ... }
// The library exports nothing else.
#if defined(_WIN32)
#define ZOLMI_PLUGIN_EXPORT extern "C" __declspec(dllexport)
#else
#define ZOLMI_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))
#endif
