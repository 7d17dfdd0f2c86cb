#include "tools/zolmi-host/plugin_options.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "host_api/zolmi_parameters.h"
#include "host_binding/zolmi_plugin_interface.h"
#include "host_kit/platform.h"
#include "host_kit/plugin_instance.h"
#include "tools/zolmi-host/tool_error.h"

namespace zhost {

namespace platform = hostkit::platform;

std::string resolvePluginPath(const std::string& pluginOption) {
    if (!pluginOption.empty()) {
        return pluginOption;
    }
    const char* fromEnvironment = std::getenv("ZOLMI_PLUGIN_PATH");
    if (fromEnvironment != nullptr && *fromEnvironment != '\0') {
        std::error_code ec;
        if (std::filesystem::is_directory(fromEnvironment, ec)) {
            return (std::filesystem::path(fromEnvironment) / platform::defaultPluginFileName())
                .string();
        }
        return fromEnvironment;
    }
    const std::string folder = platform::executableDirectory();
    if (folder.empty()) {
        return platform::defaultPluginFileName();
    }
    return (std::filesystem::path(folder) / platform::defaultPluginFileName()).string();
}

ParameterSetting parseSetting(const std::string& text) {
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos || equals == 0) {
        throw ToolError("--set '" + text + "': expected NAME=VALUE, e.g. --set rotation=0.5");
    }
    return {text.substr(0, equals), text.substr(equals + 1)};
}

std::string parameterNames(const ZUtils::ZolmiParameterListDesc* schema) {
    std::string names;
    const std::int32_t count = schema != nullptr ? schema->parameterCount() : 0;
    for (std::int32_t i = 0; i < count; ++i) {
        const ZUtils::ZolmiParameterInfo* info = schema->parameterAt(i);
        if (info == nullptr || info->name == nullptr) {
            continue;
        }
        if (!names.empty()) {
            names += ", ";
        }
        names += info->name;
    }
    return names;
}

void applySettings(const std::vector<ParameterSetting>& settings,
                   const hostkit::RegisteredClass& cls, const hostkit::PluginInstance& instance) {
    const ZUtils::ZolmiParameterListDesc* schema = cls.schema();
    for (const ParameterSetting& setting : settings) {
        const ZUtils::ZolmiParameterInfo* info =
            schema != nullptr ? schema->findParameter(setting.name.c_str()) : nullptr;
        if (info == nullptr) {
            const std::string known = parameterNames(schema);
            throw ToolError(
                "unknown parameter '" + setting.name + "' (known: " +
                (known.empty() ? "none; '" + cls.name() + "' has no parameters" : known) + ")");
        }
        ZUtils::ZolmiPluginParameter parameter;
        char error[256] = {};
        if (!ZUtils::ZolmiPluginParameter::fromText(info->name, info->kind, setting.value.c_str(),
                                                    parameter, error, sizeof error)) {
            // The host's reader names the parameter, the text and what it expected.
            throw ToolError(std::string("--set: ") + error);
        }
        if (instance.iface()->setParameter(&parameter) != 1) {
            throw ToolError("--set " + setting.name + "=" + setting.value +
                            ": the plug-in refused the value (setParameter answered 0)");
        }
    }
}

}  // namespace zhost
