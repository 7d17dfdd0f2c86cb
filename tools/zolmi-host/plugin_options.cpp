/*
 * Ties the shared plug-in loader to this tool by giving it a file name, an installed folder and a
 * launcher that turns a check task into this tool's own command-line arguments. Path lookups go
 * through that one loader.
 */
#include "tools/zolmi-host/plugin_options.h"

#include <string>
#include <vector>

#include "host_kit/platform.h"
#include "tools/zolmi-host/tool_error.h"

namespace zhost {

std::string installedPluginFolder() {
    return ZOLMI_PLUGINDIR_FROM_BINDIR;
}

hostkit::platform::ChildOutcome launchToolChild(const hostkit::ChildTask& task,
                                                unsigned timeoutSeconds,
                                                hostkit::platform::ChildErrors errors) {
    // validate's hidden form, which hands the task to runCheckInThisProcess
    // (cmd_validate.cpp).
    std::vector<std::string> args = {"validate", "--run-check", task.check};
    // A negative index leaves --class out; 0 is a valid index and is passed on.
    if (task.classIndex >= 0) {
        args.insert(args.end(), {"--class", std::to_string(task.classIndex)});
    }
    args.insert(args.end(), {"--plugin", task.pluginPath});
    return hostkit::platform::runToolChild(args, timeoutSeconds, errors);
}

const hostkit::PluginLoader& pluginLoader() {
    // Built on the first call, then shared; C++ makes this initialisation safe across threads.
    static const hostkit::PluginLoader loader(hostkit::PluginLoaderSetup{
        ZOLMI_PLUGIN_FILE_NAME, installedPluginFolder(), launchToolChild});
    return loader;
}

std::string resolvePluginPath(const std::string& pluginOption) {
    return pluginLoader().resolve(pluginOption);
}

ParameterSetting parseSetting(const std::string& text) {
    // Only the first '=' splits: "a=b=c" gives "a" and "b=c", and "a=" gives an empty value.
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos || equals == 0) {
        throw ToolError("--set '" + echoed(text) +
                        "': expected NAME=VALUE, e.g. --set rotation=0.5");
    }
    return {text.substr(0, equals), text.substr(equals + 1)};
}

}  // namespace zhost
