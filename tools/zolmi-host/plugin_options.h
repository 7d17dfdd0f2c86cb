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

// The plug-in library to use:
// - `--plugin PATH` when given;
// - else, when ZOLMI_PLUGIN_PATH is set, the first of its entries (separated
//   by platform::pathListSeparator()) that is a file, or a folder holding the
//   project's plug-in; an entry that is neither is skipped, and when none
//   matches a ToolError names what was searched (a single entry is returned
//   as it is, for the loader to report);
// - else the project's plug-in beside the executable, as in a build tree,
//   or in installedPluginFolder() relative to it, as in an installed tree.
std::string resolvePluginPath(const std::string& pluginOption);

// The plug-in folder of an installed tree, relative to the folder of the
// installed zolmi-host: "../lib/zolmi/plugins".
std::string installedPluginFolder();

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
