#pragma once

#include <cstdint>

#include "plugin_base/plugin_base.h"

namespace ZUtils {
class ZolmiPluginDescReceiver;
}

// What a host can ask of a whole plug-in library: its name, a one-line
// description and its plug-in descriptors.
class PluginLibDesc : public PluginBase {
public:
    PluginLibDesc() = default;
    ~PluginLibDesc() override = default;
    // Texts that live as long as the library.
    virtual const char* getName() = 0;
    virtual const char* getDescription() = 0;
    // Hands each plug-in descriptor of the library to a non-null `receiver`.
    virtual std::int32_t enumPluginDescs(ZUtils::ZolmiPluginDescReceiver* receiver) = 0;
};
