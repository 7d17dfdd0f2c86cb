/*
 * Joins the Plugin side and the host-bound side of one instance: the interface base keeps the
 * descriptor, and getPluginDesc reads it back from there.
 */
#include "host_binding/zolmi_plugin.h"

#include "host_binding/zolmi_plugin_desc.h"

namespace ZUtils {

ZolmiPlugin::ZolmiPlugin(ZolmiPluginDesc* desc) : Plugin(), ZolmiPluginInterface(desc) {}

ZolmiPlugin::~ZolmiPlugin() = default;

PluginInterface* ZolmiPlugin::getInterface(InterfaceId id) {
    if (id == kZolmiPluginInterfaceId) {
        return static_cast<ZolmiPluginInterface*>(this);
    }
    return Plugin::getInterface(id);
}

PluginDesc* ZolmiPlugin::getPluginDesc() {
    return descriptor();
}

}  // namespace ZUtils
