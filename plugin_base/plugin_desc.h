#pragma once

#include <cstdint>

#include "plugin_base/plugin_base.h"

class Plugin;
namespace ZUtils {
class ZolmiPluginHost;
}

// What a host can ask of one plug-in class: its id and name, instances made
// and destroyed, the interface ids its instances declare, and registration
// with a plug-in host. Derived descriptors keep these slots in this order.
class PluginDesc : public PluginBase {
public:
    PluginDesc() = default;
    ~PluginDesc() override = default;
    // The same id on every call; identifies the plug-in class to the host.
    virtual PluginId getPluginID() = 0;
    // A new instance, owned by the caller until it goes to deletePlugin of
    // this descriptor. `arg` is the caller's and may be ignored.
    virtual Plugin* newPlugin(void* arg) = 0;
    // Destroys an instance made by this descriptor's newPlugin.
    virtual void deletePlugin(Plugin* plugin) = 0;
    // 1 for each interface id the class declares for its instances, else 0.
    virtual std::int32_t supportsInterface(InterfaceId id) = 0;
    // The class name; lives as long as the library.
    virtual const char* getName() = 0;
    // Registration with a plug-in host; nothing to tell the host here.
    virtual void registerDesc(ZUtils::ZolmiPluginHost* host);
    virtual void unregisterDesc(ZUtils::ZolmiPluginHost* host);
    // Nothing here; null.
    virtual void* queryExtra();
};
