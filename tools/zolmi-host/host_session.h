#pragma once

#include <string>
#include <vector>

#include "host_api/zolmi_plugin_host.h"

class Plugin;
class PluginDesc;

namespace ZUtils {
class ZolmiParameterListDesc;
class ZolmiPluginInterface;
}  // namespace ZUtils

namespace zhost {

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
    // The class name, or a placeholder when the descriptor gives none.
    std::string name() const;

private:
    ZUtils::ZolmiPluginHost& host_;
    PluginDesc* desc_;
};

// One instance of a plug-in class, from newPlugin to deletePlugin, with its
// host-bound interface.
class PluginInstance {
public:
    // Raises a ToolError when the class makes no instance or the instance has
    // no host-bound interface.
    explicit PluginInstance(const RegisteredClass& cls);
    ~PluginInstance();
    PluginInstance(const PluginInstance&) = delete;
    PluginInstance& operator=(const PluginInstance&) = delete;

    ZUtils::ZolmiPluginInterface* iface() const { return iface_; }

private:
    PluginDesc* desc_;
    Plugin* plugin_;
    ZUtils::ZolmiPluginInterface* iface_;
};

// One `--set NAME=VALUE`.
struct ParameterSetting {
    std::string name;
    std::string value;
};

// Splits the text of one --set; raises a ToolError without an '=' or a name.
ParameterSetting parseSetting(const std::string& text);

// Sets each parameter on `instance` in order, as the renderer does: the kind
// from the schema the class registered with the host, the text read by the
// host's parameter reader, the value handed to the instance's setParameter.
// Raises a ToolError for an unknown name (listing the known ones), a value the
// host cannot read as the parameter's kind, and a value the instance refuses.
void applySettings(const std::vector<ParameterSetting>& settings, const RegisteredClass& cls,
                   const PluginInstance& instance);

// The names of the schema's parameters, comma-separated, for messages.
std::string parameterNames(const ZUtils::ZolmiParameterListDesc* schema);

}  // namespace zhost
