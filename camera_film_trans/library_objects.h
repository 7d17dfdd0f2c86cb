#pragma once

#include <type_traits>

#include "host_api/plugin_entry.h"
#include "host_api/plugin_lib_desc.h"

class UserPluginDesc;

// The library's static plug-in descriptor.
UserPluginDesc& theUserPluginDesc();

// The library's one export, under its plain C name: the library descriptor.
// Every call returns the same pointer.
ZOLMI_PLUGIN_EXPORT PluginLibDesc* getLibDesc();
static_assert(std::is_same_v<decltype(&getLibDesc), GetLibDescFunction>,
              "the entry point has the type that hosts call it through");
