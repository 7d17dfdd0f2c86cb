#pragma once

#include "plugin_base/plugin_lib_desc.h"

class UserPluginDesc;

// The library's static plug-in descriptor.
UserPluginDesc& theUserPluginDesc();

// The library's one export, under its plain C name: the library descriptor.
// Every call returns the same pointer.
#if defined(_WIN32)
extern "C" __declspec(dllexport) PluginLibDesc* getLibDesc();
#else
extern "C" __attribute__((visibility("default"))) PluginLibDesc* getLibDesc();
#endif
