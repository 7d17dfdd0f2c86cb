#include "tools/zolmi-host/plugin_options.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "host_api/zolmi_parameters.h"
#include "host_api/zolmi_plugin_interface.h"
#include "host_kit/platform.h"
#include "host_kit/plugin_instance.h"
#include "tools/zolmi-host/tool_error.h"

namespace zhost {

namespace platform = hostkit::platform;

std::string installedPluginFolder() {
    return ZOLMI_PLUGINDIR_FROM_BINDIR;
}

namespace {

bool isPresent(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

// `entry` itself, or the project's plug-in in it when it is a folder.
std::filesystem::path pluginIn(const std::string& entry) {
    std::error_code ec;
    if (std::filesystem::is_directory(entry, ec)) {
        return std::filesystem::path(entry) / platform::defaultPluginFileName();
    }
    return entry;
}

std::string quotedList(const std::vector<std::filesystem::path>& paths) {
    std::string text;
    for (const std::filesystem::path& p : paths) {
        text += (text.empty() ? "'" : ", '") + p.string() + "'";
    }
    return text;
}

std::string fromSearchPath(const std::string& searchPath) {
    std::vector<std::filesystem::path> searched;
    std::size_t begin = 0;
    while (begin <= searchPath.size()) {
        std::size_t end = searchPath.find(platform::pathListSeparator(), begin);
        if (end == std::string::npos) {
            end = searchPath.size();
        }
        const std::string entry = searchPath.substr(begin, end - begin);
        begin = end + 1;
        if (entry.empty()) {
            continue;
        }
        searched.push_back(pluginIn(entry));
        if (isPresent(searched.back())) {
            return searched.back().string();
        }
    }
    if (searched.size() == 1) {
        return searched.front().string();
    }
    throw ToolError("cannot read plug-in: no entry of ZOLMI_PLUGIN_PATH holds one (searched " +
                    (searched.empty() ? std::string("nothing") : quotedList(searched)) + ")");
}

}  // namespace

std::string resolvePluginPath(const std::string& pluginOption) {
    if (!pluginOption.empty()) {
        return pluginOption;
    }
    const char* fromEnvironment = std::getenv("ZOLMI_PLUGIN_PATH");
    if (fromEnvironment != nullptr && *fromEnvironment != '\0') {
        return fromSearchPath(fromEnvironment);
    }
    const std::string folder = platform::executableDirectory();
    if (folder.empty()) {
        return platform::defaultPluginFileName();
    }
    const std::filesystem::path beside =
        std::filesystem::path(folder) / platform::defaultPluginFileName();
    const std::filesystem::path installed =
        (std::filesystem::path(folder) / installedPluginFolder() /
         platform::defaultPluginFileName())
            .lexically_normal();
    for (const std::filesystem::path& candidate : {beside, installed}) {
        if (isPresent(candidate)) {
            return candidate.string();
        }
    }
    throw ToolError(
        "cannot read plug-in: none beside zolmi-host or in its plug-in folder (searched " +
        quotedList({beside, installed}) + "); give --plugin PATH or set ZOLMI_PLUGIN_PATH");
}

ParameterSetting parseSetting(const std::string& text) {
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos || equals == 0) {
        throw ToolError("--set '" + echoed(text) +
                        "': expected NAME=VALUE, e.g. --set rotation=0.5");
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
                "unknown parameter '" + echoed(setting.name) + "' (known: " +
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
            throw ToolError("--set " + echoed(setting.name + "=" + setting.value) +
                            ": the plug-in refused the value (setParameter answered 0)");
        }
    }
}

}  // namespace zhost
