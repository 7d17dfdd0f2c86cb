#pragma once

#include <string>
#include <vector>

#include "host_api/zolmi_parameters.h"
#include "host_api/zolmi_plugin_host.h"

class Plugin;
class PluginDesc;

namespace ZUtils {
class ZolmiPluginInterface;
struct ZolmiRenderer;
}  // namespace ZUtils

namespace hostkit {

// A plug-in class registered with a plug-in host for as long as this object
// lives, as the renderer registers the classes it uses.
class RegisteredClass {
public:
    RegisteredClass(ZUtils::ZolmiPluginHost& host, PluginDesc* desc);
    ~RegisteredClass();
    RegisteredClass(const RegisteredClass&) = delete;
    RegisteredClass& operator=(const RegisteredClass&) = delete;

    PluginDesc* desc() const { return desc_; }
    // The schema the class registered with the host, or null.
    const ZUtils::ZolmiParameterListDesc* schema() const;
    // The schema's entries in order, none without one. Raises a HostError
    // when the host's schema cannot give an entry it counts.
    std::vector<const ZUtils::ZolmiParameterInfo*> parameters() const;
    // The class name, or a placeholder when the descriptor gives none.
    std::string name() const;

private:
    ZUtils::ZolmiPluginHost& host_;
    PluginDesc* desc_;
};

// One instance of a plug-in class, from newPlugin to deletePlugin, with its
// host-bound interface. The host knows the interface by its id alone: the id
// promises the type across the library boundary, where nothing else can.
class PluginInstance {
public:
    // Raises a HostError when the class makes no instance or the instance
    // has no host-bound interface.
    explicit PluginInstance(PluginDesc* desc);
    ~PluginInstance();
    PluginInstance(const PluginInstance&) = delete;
    PluginInstance& operator=(const PluginInstance&) = delete;

    Plugin* plugin() const { return plugin_; }
    ZUtils::ZolmiPluginInterface* iface() const { return iface_; }
    // The instance's frameBegin and frameEnd on `renderer`.
    void frameBegin(ZUtils::ZolmiRenderer& renderer) const;
    void frameEnd(ZUtils::ZolmiRenderer& renderer) const;

private:
    PluginDesc* desc_;
    Plugin* plugin_;
    ZUtils::ZolmiPluginInterface* iface_;
};

}  // namespace hostkit
