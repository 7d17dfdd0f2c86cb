/*
 * Reads the eight film-transform values out of a plug-in instance into a plain FilmParameters,
 * from an instance the caller holds or from one loaded just for the reading. Each value goes
 * through one checked lookup, so a plug-in that lacks a parameter, or has it with another kind,
 * ends in a ToolError and no partly filled set is returned.
 */
#include "tools/zolmi-host/film_parameters.h"

#include <string>

#include "host_api/zolmi_parameters.h"
#include "host_api/zolmi_plugin_interface.h"
#include "host_kit/plugin_instance.h"
#include "tools/zolmi-host/plugin_options.h"
#include "tools/zolmi-host/tool_error.h"

namespace zhost {

namespace {

const ZUtils::ZolmiPluginParameter& parameterOf(const hostkit::PluginInstance& instance,
                                                const char* name, ZUtils::ZolmiParameterKind kind) {
    const ZUtils::ZolmiPluginParameter* p = instance.iface()->getParameter(name);
    // The kind is checked before the caller picks floatValue or boolValue, so a value is read only
    // as the kind it was stored with.
    if (p == nullptr || p->kind() != kind) {
        throw ToolError(std::string("the plug-in has no ") +
                        (kind == ZUtils::ZolmiParameterKind::Float ? "float" : "bool") +
                        " parameter '" + name +
                        "'; the film transform's matrix needs prescale, postscale, transx, "
                        "transy, pivotx, pivoty, rotation and rot_before_trans");
    }
    return *p;
}

}  // namespace

FilmParameters filmParametersOf(const hostkit::PluginInstance& instance) {
    constexpr auto kFloat = ZUtils::ZolmiParameterKind::Float;
    FilmParameters params;
    // Each value is taken out of the returned reference at once, before the next lookup.
    params.prescale = parameterOf(instance, "prescale", kFloat).floatValue();
    params.postscale = parameterOf(instance, "postscale", kFloat).floatValue();
    params.transx = parameterOf(instance, "transx", kFloat).floatValue();
    params.transy = parameterOf(instance, "transy", kFloat).floatValue();
    params.pivotx = parameterOf(instance, "pivotx", kFloat).floatValue();
    params.pivoty = parameterOf(instance, "pivoty", kFloat).floatValue();
    params.rotation = parameterOf(instance, "rotation", kFloat).floatValue();
    params.rotBeforeTrans =
        parameterOf(instance, "rot_before_trans", ZUtils::ZolmiParameterKind::Bool).boolValue();
    return params;
}

FilmParameters filmParametersFor(const std::string& pluginOption,
                                 const std::vector<ParameterSetting>& settings) {
    // `loaded` stays in scope until the values are read, because the instance is reached through
    // it.
    const auto loaded = pluginLoader().load(pluginOption, settings);
    return filmParametersOf(loaded->instance());
}

}  // namespace zhost
