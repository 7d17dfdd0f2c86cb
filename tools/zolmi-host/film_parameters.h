#pragma once

#include <string>
#include <vector>

#include "tools/zolmi-host/film_matrix.h"
#include "tools/zolmi-host/plugin_options.h"

namespace hostkit {
class PluginInstance;
}  // namespace hostkit

namespace zhost {

// The instance's current film-transform values, read back through its
// host-bound interface as the host reads parameters. Raises a ToolError when
// the plug-in lacks one of the eight parameters or gives one another kind:
// then it is not a film transform and has no matrix.
FilmParameters filmParametersOf(const hostkit::PluginInstance& instance);

// Loads the plug-in at `pluginOption` through the tool's loader, as every
// command does (resolved, probed, one instance, `settings` applied as the
// renderer does) and reads the values back: the parameter set the plug-in would render with,
// defaults included.
FilmParameters filmParametersFor(const std::string& pluginOption,
                                 const std::vector<ParameterSetting>& settings);

}  // namespace zhost
