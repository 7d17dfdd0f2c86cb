#pragma once

#include <string>
#include <vector>

namespace ZUtils {
class ZolmiParameterListDesc;
}  // namespace ZUtils

namespace hostkit {
class PluginInstance;
class RegisteredClass;
}  // namespace hostkit

namespace zhost {

// The plug-in library to use: `--plugin PATH` when given; else the
// ZOLMI_PLUGIN_PATH environment variable (a library file, or a folder that
// holds the project's plug-in); else the project's plug-in beside the
// executable.
std::string resolvePluginPath(const std::string& pluginOption);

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
void applySettings(const std::vector<ParameterSetting>& settings,
                   const hostkit::RegisteredClass& cls, const hostkit::PluginInstance& instance);

// The names of the schema's parameters, comma-separated, for messages.
std::string parameterNames(const ZUtils::ZolmiParameterListDesc* schema);

}  // namespace zhost
