#pragma once

#include "host_api/plugin.h"
#include "host_api/zolmi_plugin_interface.h"

namespace ZUtils {

// An instance base that is a Plugin and a ZolmiPluginInterface at once. It
// answers the host-bound interface id with its own interface side, before the
// interface registry is consulted. Deleting it through either side destroys
// and frees the whole instance once.
class ZolmiPlugin : public Plugin, public ZolmiPluginInterface {
public:
    explicit ZolmiPlugin(ZolmiPluginDesc* desc);
    // The interface side first (the list goes back to the schema), then the
    // Plugin side (name and registry).
    ~ZolmiPlugin() override;
    // The interface side for kZolmiPluginInterfaceId exactly; otherwise the
    // registry lookup.
    PluginInterface* getInterface(InterfaceId id) override;
    // The descriptor that made the instance, or null.
    PluginDesc* getPluginDesc() override;
};

}  // namespace ZUtils
