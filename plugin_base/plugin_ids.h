#pragma once

#include <cstdint>

// Interface ids and plug-in ids are compared for equality over all 64 bits
// and mean nothing else.
using InterfaceId = std::uint64_t;
using PluginId = std::uint64_t;
