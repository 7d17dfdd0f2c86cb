#pragma once

#include <string>
#include <vector>

#include "host_kit/plugin_loader.h"

namespace zhost {

// The tool's loader of plug-ins (host_kit/plugin_loader.h): the project's
// plug-in file, the installed plug-in folder, and the launcher that starts
// this tool again as a child ("validate --run-check ...") for the probe and
// the conformance checks. Every command gets at its plug-in through it.
const hostkit::PluginLoader& pluginLoader();

// The tool's launcher of children, as the loader and validate use it.
hostkit::platform::ChildOutcome launchToolChild(const hostkit::ChildTask& task,
                                                unsigned timeoutSeconds,
                                                hostkit::platform::ChildErrors errors);

// The plug-in library to use: pluginLoader().resolve(pluginOption).
std::string resolvePluginPath(const std::string& pluginOption);

// The plug-in folder of an installed tree, relative to the folder of the
// installed zolmi-host: "../lib/zolmi/plugins".
std::string installedPluginFolder();

// One `--set NAME=VALUE`.
using ParameterSetting = hostkit::ParameterSetting;

// Splits the text of one --set; raises a ToolError without an '=' or a name.
ParameterSetting parseSetting(const std::string& text);

}  // namespace zhost
